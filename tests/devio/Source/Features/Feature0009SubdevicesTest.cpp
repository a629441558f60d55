// Sub-devices, feature 0x0009: every announcement of the hub becomes an event; in hub mode the
// accessories at indices 1 to 254 also reach the hub's accessory bus.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0009Subdevices.h"
#include "support/DevioTraceCapture.h"
#include "support/FakeManagedDevice.h"
#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature0009_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Flags = devio::IIFeature0009Subdevices::SubdeviceFlags;
using testsupport::IndexState;
using testsupport::ScriptedAnswer;

constexpr std::uint16_t kId = 0x0009;
constexpr int kHubPid = 0xC0DE; // the scripted device's product id
// Job name posted once for each announcement, counted by jobsNamed.
constexpr const char* kChangedJob = "Feature0009Subdevices::Event::SubDeviceChanged";

// "index bit4 bit5 known on", e.g. "2 0011".
std::string eventText(int index, Flags flags) {
    // Flags are printed in the order bit4, bit5, known, on; index 2 with known and on set gives "2
    // 0011".
    return std::to_string(index) + " " + (flags.bit4 ? "1" : "0") + (flags.bit5 ? "1" : "0") +
           (flags.known ? "1" : "0") + (flags.on ? "1" : "0");
}

// Keeps each event's text in order for comparison.
class ChangeRecorder : public devio::IIFeature0009Subdevices::Event {
public:
    void SubDeviceChanged(int index, Flags flags) override { events.add(eventText(index, flags)); }
    testsupport::Recorded<std::string> events;
};

// The engine hands notifications over padded to 16 bytes.
Bytes padded(Bytes payload) {
    // Fills shorter payloads with zeros up to 16 bytes; a longer one would be cut to 16.
    payload.resize(16, 0);
    return payload;
}

class Feature0009SubdevicesTest : public testsupport::FeatureFixture {
protected:
    // The feature over the scripted device, which hosts `bus` as its accessory bus.
    void makeHub() {
        subdevices = scripted<devio::Feature0009Subdevices>(kId);
        scriptedDevice->hostAccessoryBus(bus);
        // Subscribes through the interface type with the fixture's executor, so each event is
        // posted as a job.
        static_cast<devio::IFeature0009Subdevices&>(*subdevices).manual_subscribe(&recorder, executor());
    }
    devio::ErrorCode enableHub() {
        // Queues an empty success answer for the discovery that enable_hub sends, then waits for
        // its outcome.
        scriptedDevice->answerNext(ScriptedAnswer::payload({}));
        return outcome(subdevices->enable_hub());
    }
    std::size_t discoverRequests() const {
        std::size_t count = 0;
        for (const auto& request : scriptedDevice->requests()) {
            // Byte 3 carries the function number in its high nibble; function 2 is what discover
            // sends, as InfoRepliesAreReadBitByBit checks.
            count += request.command[3] >> 4 == 2 ? 1 : 0;
        }
        return count;
    }

    // The bus's reenumeration producer.
    devio::IAccessoryBus& reenumerator() { return *bus; }

    std::shared_ptr<devio::Feature0009Subdevices> subdevices;
    std::shared_ptr<testsupport::FakeAccessoryBus> bus = std::make_shared<testsupport::FakeAccessoryBus>();
    ChangeRecorder recorder;
};

TEST_F(Feature0009SubdevicesTest, HubModeTellsTheBusOfAccessoriesOneTo254AndEveryAnnouncementIsAnEvent) {
    makeHub();
    ASSERT_EQ(enableHub(), ErrorCode::Success);
    struct Case {
        const char* label;
        Bytes payload;
        std::vector<IndexState> states; // what the bus is told
        std::string event;
    };
    // In the second byte, bit 7 sets "on" and both IndexState flags, bit 6 sets "known", bits 4
    // and 5 their own flags; the third byte is the packet size. So 02 C0 40 gives "2 0011" and
    // accessory 2 with size 64. Indices 0 and 0xFF reach only the event, and a two-byte payload
    // gives size 0.
    const Case cases[] = {
        {"known and on", padded({0x02, 0xC0, 0x40}), {{2, true, true, kHubPid, "Accessory #2", 64}}, "2 0011"},
        {"known, not on", padded({0x03, 0x40, 0x20}), {{3, false, false, kHubPid, "Accessory #3", 32}}, "3 0010"},
        {"bits 4 and 5 only, low bits ignored", padded({0x05, 0x3F, 0x08}), {{5, false, false, kHubPid, "Accessory #5", 8}},
         "5 1100"},
        {"index 254", padded({0xFE, 0x80, 0x10}), {{254, true, true, kHubPid, "Accessory #254", 16}}, "254 0001"},
        {"index 0 is the hub", padded({0x00, 0xC0, 0x40}), {}, "0 0011"},
        {"index 0xFF is the hub", padded({0xFF, 0xC0, 0x40}), {}, "255 0011"},
        {"two bytes: no maximum packet size", {0x07, 0x80}, {{7, true, true, kHubPid, "Accessory #7", 0}}, "7 0001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = bus->indexStates().size();
        const auto events = recorder.events.all().size();
        subdevices->processFeatureReport(0, c.payload);
        const auto states = bus->indexStates();
        // Only the states added by this announcement are compared.
        EXPECT_EQ(std::vector<IndexState>(states.begin() + static_cast<std::ptrdiff_t>(before), states.end()), c.states);
        const auto seen = recorder.events.all();
        ASSERT_EQ(seen.size(), events + 1);
        EXPECT_EQ(seen.back(), c.event);
    }
    // One posted job per announcement, the hub's own indices included.
    EXPECT_EQ(jobsNamed(kChangedJob), std::size(cases));
}

TEST_F(Feature0009SubdevicesTest, OutsideHubModeOrForOtherEventsTheBusIsNotTold) {
    makeHub();
    // Hub mode off: the event only.
    subdevices->processFeatureReport(0, padded({0x02, 0xC0, 0x40}));
    EXPECT_EQ(recorder.events.all(), std::vector<std::string>{"2 0011"});

    ASSERT_EQ(enableHub(), ErrorCode::Success);
    // Another event number, or fewer than two bytes: nothing at all.
    subdevices->processFeatureReport(1, padded({0x02, 0xC0, 0x40}));
    subdevices->onFeatureReport(0, {0x02});
    EXPECT_EQ(recorder.events.all().size(), 1u);
    EXPECT_TRUE(bus->indexStates().empty());

    // Hub mode off again: the device drops its bus, announcements are events only.
    subdevices->disable_hub();
    // disable_hub makes the device drop its bus exactly once.
    EXPECT_EQ(scriptedDevice->accessoryBusDisables(), 1);
    subdevices->processFeatureReport(0, padded({0x02, 0xC0, 0x40}));
    EXPECT_EQ(recorder.events.all().size(), 2u);
    EXPECT_TRUE(bus->indexStates().empty());
}

TEST_F(Feature0009SubdevicesTest, EnableHubSubscribesOnceDiscoversEachTimeAndReenumerationDiscoversAgain) {
    makeHub();
    ASSERT_EQ(enableHub(), ErrorCode::Success);
    ASSERT_EQ(enableHub(), ErrorCode::Success);
    // Two enables subscribe to reenumeration once but discover twice; every request is
    // asynchronous and uncached.
    EXPECT_EQ(reenumerator().subscriptions_total(), 1);
    EXPECT_EQ(discoverRequests(), 2u);
    for (const auto& request : scriptedDevice->requests()) {
        EXPECT_FALSE(request.synchronous);
        EXPECT_EQ(request.cached, devio::Cached::No);
    }

    // The bus asks again; a failed discovery is dropped. After disable_hub the subscription stays.
    reenumerator().produce([](devio::IIAccessoryBus::Reenumerate* target) { target->onReenumerate(); }, "reenumerate");
    EXPECT_EQ(discoverRequests(), 3u);
    subdevices->disable_hub();
    // After disable_hub, a reenumeration still sends a discovery, so the subscription outlives hub
    // mode.
    scriptedDevice->answerNext(ScriptedAnswer::payload({}));
    reenumerator().produce([](devio::IIAccessoryBus::Reenumerate* target) { target->onReenumerate(); }, "reenumerate");
    EXPECT_EQ(discoverRequests(), 4u);

    // A discovery the device refuses fails enable_hub's future with the device's error.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20Busy));
    EXPECT_EQ(outcome(subdevices->enable_hub()), ErrorCode::Hpp20Busy);

    // The feature's end ends its subscription.
    subdevices.reset();
    EXPECT_EQ(reenumerator().subscriptions_total(), 0);
}

TEST_F(Feature0009SubdevicesTest, EnableHubWithoutABusOrDeviceChangesNothing) {
    makeHub();
    // With the bus refused, enable_hub fails with the device's error and sends no discovery.
    scriptedDevice->refuseAccessoryBus(devio::ErrorStatus(ErrorCode::ShuttingDown));
    EXPECT_EQ(outcome(subdevices->enable_hub()), ErrorCode::ShuttingDown);
    EXPECT_EQ(discoverRequests(), 0u);

    // Still off: a bus that comes later is not told.
    scriptedDevice->hostAccessoryBus(bus);
    subdevices->processFeatureReport(0, padded({0x02, 0xC0, 0x40}));
    EXPECT_TRUE(bus->indexStates().empty());
    EXPECT_EQ(reenumerator().subscriptions_total(), 0);

    // The weak pointer proves the device is really gone, so DeviceRemoved comes from its absence.
    const std::weak_ptr<testsupport::ScriptedDevice> gone = scriptedDevice;
    scriptedDevice.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(outcome(subdevices->enable_hub()), ErrorCode::DeviceRemoved);
    EXPECT_EQ(reenumerator().subscriptions_total(), 0);
}

TEST_F(Feature0009SubdevicesTest, DeviceGoneAnnouncementsStillBecomeEvents) {
    // Captures trace text for the log checks at the end.
    testsupport::DevioTraceCapture capture(2);
    makeHub();
    ASSERT_EQ(enableHub(), ErrorCode::Success);
    // The device is released after hub mode is on, so later announcements find no device.
    scriptedDevice.reset();

    subdevices->processFeatureReport(0, padded({0x02, 0xC0, 0x40}));
    subdevices->disable_hub();
    subdevices->processFeatureReport(0, padded({0x03, 0x80, 0x40}));
    EXPECT_EQ(recorder.events.all(), (std::vector<std::string>{"2 0011", "3 0001"}));
    EXPECT_TRUE(bus->indexStates().empty());
    const std::string log = capture.text();
    // The first announcement logs "not an accessory bus" and the one after disable_hub logs "hub
    // not enabled", once each.
    EXPECT_EQ(occurrences(log, "not an accessory bus"), 1u);
    EXPECT_EQ(occurrences(log, "hub not enabled"), 1u);
}

TEST_F(Feature0009SubdevicesTest, InfoRepliesAreReadBitByBit) {
    auto scriptedHub = scripted<devio::Feature0009Subdevices>(kId);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x03, 0x80, 0x00}));
    unsigned char byte0 = 0;
    // Starts with values that differ from the reply so both fields are proven written: 0x80 sets
    // bit7 and clears bit6.
    devio::IIFeature0009Subdevices::DeviceFlags deviceFlags{true, false};
    ASSERT_TRUE(scriptedHub->getInfo(&byte0, &deviceFlags));
    EXPECT_EQ(byte0, 3);
    EXPECT_FALSE(deviceFlags.bit6);
    EXPECT_TRUE(deviceFlags.bit7);
    EXPECT_EQ(lastScriptedFunction(), 0);

    // 0xF0 sets all four flags ("5 1111"); the second byte comes back as is, and the request
    // carries the index as its only parameter.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0xF0, 0x20, 0x00}));
    Flags flags;
    unsigned char byte1 = 0;
    ASSERT_TRUE(scriptedHub->getSubdeviceInfo(5, &flags, &byte1));
    EXPECT_EQ(eventText(5, flags), "5 1111");
    EXPECT_EQ(byte1, 0x20);
    EXPECT_EQ(lastScriptedParams(), Bytes{0x05});
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);

    // Failures are passed on with null outputs too, and discover is sent as function 2.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(scriptedHub->getSubdeviceInfo(5, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, ErrorCode::NoResponse);
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(scriptedHub->discover());
    EXPECT_EQ(lastScriptedFunction(), 2);
}

TEST_F(Feature0009SubdevicesTest, DiscoveryOverTheWireAnnouncesEachAccessory) {
    listFeature(kId);
    sim->coreFeatures().setAccessories({{2, 0xC0, 64}, {3, 0x40, 32}});
    auto hub = feature<devio::IFeature0009Subdevices>();
    ASSERT_NE(hub, nullptr) << devio::errstring();
    unsigned char count = 0;
    ASSERT_TRUE(hub->getInfo(&count, nullptr));
    EXPECT_EQ(count, 2);
    Flags flags;
    unsigned char maxPacket = 0;
    ASSERT_TRUE(hub->getSubdeviceInfo(2, &flags, &maxPacket));
    EXPECT_EQ(eventText(2, flags), "2 0011");
    EXPECT_EQ(maxPacket, 64);

    // Subscribed only now: the synchronous and the asynchronous discover each announce both
    // accessories, giving four events, and the notification numbered 1 adds none.
    hub->manual_subscribe(&recorder, executor());
    ASSERT_TRUE(hub->discover());
    ASSERT_EQ(outcome(hub->discover_async()), ErrorCode::Success);
    notify(kId, 1, {0x02, 0xC0, 0x40});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.events.all(), (std::vector<std::string>{"2 0011", "3 0010", "2 0011", "3 0010"}));
}

} // namespace feature0009_test
