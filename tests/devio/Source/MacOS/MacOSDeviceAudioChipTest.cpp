// The audio chip of a Verrin++ dongle: its commands and replies over the 0xF0 feature report, the
// event-notification switch, link state from the chip and from its 0x64 events, and the reset.

#include <thread>

#include <gtest/gtest.h>

#include "MacOSDeviceFixture.h"
#include "support/DevioTraceCapture.h"
#include "support/Eventually.h"

namespace macos_device_audio_chip_test {

using namespace devio;
using testsupport::eventually;
using testsupport::InMemoryHidLayer;
using testsupport::SimulatedAudioChip;
using testsupport::SimulatedHidppDevice;
using Reply = SimulatedAudioChip::Reply;

// Product id, usage page and usage go into both the Verrin++ configuration entry and the node's
// properties, so the two describe the same interface.
constexpr long kDonglePid = 0x0AB5;
constexpr long kVerrinPage = 0xFFA0;
constexpr long kVerrinUsage = 1;
// Arguments for avnera_send_command in these tests; the report that a link read produces is
// compared with kReadLink.
constexpr std::uint8_t kLinkCommand = 0x1A;
constexpr std::uint8_t kMemoryCommand = 0x40;
constexpr std::uint8_t kRead = 4;
constexpr std::uint32_t kLinkAddress = 0x2D;
// The exact reports the chip must receive, compared byte for byte: the link read, the write that
// switches events on, the read of that switch, and the reset.
const std::vector<std::uint8_t> kReadLink{0xF0, 0x00, 0x08, 0x1A, 0x04, 0x40, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> kSwitchOn{0xF0, 0x00, 0x08, 0x40, 0x03, 0x40, 0x00, 0x00, 0x00, 0x30, 0x01, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> kReadSwitch{0xF0, 0x00, 0x08, 0x40, 0x04, 0x40, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> kReset{0xF0, 0x00, 0x08, 0x40, 0x03, 0x40, 0x00, 0x00, 0x00, 0x20, 0x14, 0x00, 0x00, 0x00};

// Fixture whose simulator plays the audio chip; chip() reaches the simulated chip, whose recorded
// commands, get count, reply mode and failure switches the tests read and set.
class AudioChipTest : public testsupport::MacOSDeviceFixture {
protected:
    // Replaces the fixture's default simulator before any node exists, so every dongle added later
    // talks to the audio-chip personality with feature protocol 3.
    AudioChipTest() {
        testsupport::SimConfig config;
        config.personality = testsupport::SimPersonality::AudioChip;
        config.feature_protocol = 3;
        sim = std::make_shared<SimulatedHidppDevice>(config);
    }

    // A dongle whose Verrin++ entry names the audio chip (or not).
    std::shared_ptr<MacOSDevice> addDongle(int chipset = 1) {
        // The entry is added and awaited before the node appears, so the bus knows the dongle when
        // it matches it; the chipset field decides whether the device gets a chip channel (see
        // DongleWithoutTheChipHasNoChannel).
        VerrinDevice entry;
        entry.bus_type = BusType::Usb;
        entry.vendor_id = 0x1234;
        entry.pid = static_cast<int>(kDonglePid);
        entry.usage_page = static_cast<int>(kVerrinPage);
        entry.usage = static_cast<int>(kVerrinUsage);
        entry.chipset = chipset;
        manager->config_add_verrin_device(entry).get();
        auto properties = InMemoryHidLayer::hidpp_properties(kDonglePid);
        properties[kIOHIDVendorIDKey] = 0x1234L;
        properties[kIOHIDDeviceUsagePairsKey] = HidUsagePairs{{kVerrinPage, kVerrinUsage}};
        // Arrival only, so that one connection check has run when the dongle is handed out.
        startBus();
        // Listening on the bus starts it, so the node added next arrives through matching and is
        // recorded as a plug.
        testsupport::HidEventRecorder plugs;
        plugs.listen(std::static_pointer_cast<IHardwareBus>(bus));
        node = layer.add_node("/usb/1-1", std::move(properties), sim);
        // Null when the plug never comes; the caller's ASSERT_TRUE then stops the test.
        if (!eventually([&] { return plugs.count("onPlug") == 1; })) {
            return nullptr;
        }
        // The dongle handed out is also kept in made, so the fixture closes it before the recorder
        // goes.
        for (const auto& device : bus->devices()) {
            if (auto own = std::dynamic_pointer_cast<MacOSDevice>(device); own && own->isRef(node)) {
                made.push_back(own);
                return own;
            }
        }
        return nullptr;
    }

    SimulatedAudioChip& chip() { return sim->audioChip(); }
};

// Each row sets the chip's reply mode and failures, sends one link read and checks the result.
// Late with notYet 3 answers on the fourth get, so 4 gets; Never gives up after 10; a failing set
// makes no get at all.
TEST_F(AudioChipTest, CommandsAndReplies) {
    const struct {
        const char* name;
        Reply reply;
        std::size_t notYet;
        bool failSet;
        bool failGet;
        bool ok;
        std::size_t gets;
        std::vector<std::string> traffic; // the Write events of the command
    } cases[] = {
        {"AtOnce", Reply::AtOnce, 0, false, false, true, 1,
         {"onWrite f0 00 08 1a 04 40 2d 00 00 00 00 00 00 00 Success 0",
          "onTrafficRead f0 01 08 1a 04 40 2d 00 00 00 01 00 00 00"}},
        {"Late", Reply::Late, 3, false, false, true, 4, {}},
        {"Never", Reply::Never, 0, false, false, false, 10, {}},
        {"SetFails", Reply::AtOnce, 0, true, false, false, 0,
         {"onWrite f0 00 08 1a 04 40 2d 00 00 00 00 00 00 00 WriteError E0000020"}},
        {"GetFails", Reply::AtOnce, 0, false, true, false, 1,
         {"onWrite f0 00 08 1a 04 40 2d 00 00 00 00 00 00 00 Success 0", "onTrafficRead "}},
    };
    const auto device = addDongle();
    ASSERT_TRUE(device);
    recorder->listen(device);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        chip().setReply(row.reply, row.notYet);
        chip().failSets(row.failSet);
        chip().failGets(row.failGet);
        // With the link up the chip answers 1, the value a successful read must store.
        chip().setLinked(true);
        recorder->clear();
        const auto getsBefore = chip().gets();
        const auto setsBefore = chip().commands().size();

        // 0xDEAD marks an untouched output: each failing row must leave it as it was.
        std::uint32_t value = 0xDEAD;
        EXPECT_EQ(device->avnera_send_command(kLinkCommand, kRead, kLinkAddress, 0, &value), row.ok);
        // One command per call in every row, including SetFails: it is recorded before the failure
        // decides the result.
        ASSERT_EQ(chip().commands().size(), setsBefore + 1);
        EXPECT_EQ(chip().commands().back(), kReadLink);
        EXPECT_EQ(chip().gets() - getsBefore, row.gets);
        EXPECT_EQ(value, row.ok ? 1u : 0xDEADu);
        // Only rows with short, fixed traffic compare the whole sequence; every row checks one
        // traffic read per get.
        if (!row.traffic.empty()) {
            EXPECT_EQ(recorder->events(), row.traffic);
        }
        EXPECT_EQ(recorder->count("onTrafficRead"), row.gets);
    }
}

// A chip that never answers: the trace must show retries numbered 0 to 9, none numbered 10, then
// the failure, so ten gets in all, as in the Never row above.
TEST_F(AudioChipTest, UnansweredCommandRetriesTenTimesThenFails) {
    testsupport::DevioTraceCapture trace;
    const auto device = addDongle();
    ASSERT_TRUE(device);
    chip().setReply(Reply::Never);
    EXPECT_FALSE(device->avnera_send_command(kMemoryCommand, kRead, 0x30000000, 0, nullptr));
    const std::string text = trace.text();
    for (int i = 0; i < 10; ++i) {
        EXPECT_NE(text.find("Retry #" + std::to_string(i)), std::string::npos) << i;
    }
    EXPECT_EQ(text.find("Retry #10"), std::string::npos);
    EXPECT_NE(text.find("failing"), std::string::npos);
}

TEST_F(AudioChipTest, ConnectionFollowsTheChip) {
    chip().setLinked(true);
    const auto device = addDongle();
    ASSERT_TRUE(device);
    // The bus's check opened the dongle and switched the chip's events on before reading the link.
    EXPECT_TRUE(device->connected());
    EXPECT_TRUE(chip().notificationsOn());
    ASSERT_GE(chip().commands().size(), 2u);
    EXPECT_EQ(chip().commands()[0], kSwitchOn);
    EXPECT_EQ(chip().commands()[1], kReadLink);

    // Later checks verify the switch by a read and leave it alone while it is on.
    const auto before = chip().commands().size();
    // connected_hw asks the chip again: a read of the switch, then the link read, and no write
    // since the switch is already on.
    EXPECT_TRUE(device->connected_hw());
    const auto commands = chip().commands();
    ASSERT_EQ(commands.size(), before + 2);
    EXPECT_EQ(commands[before], kReadSwitch);
    EXPECT_EQ(commands[before + 1], kReadLink);

    // Switched off behind our back: read, then written again.
    chip().setNotificationsOn(false);
    chip().setLinked(false);
    EXPECT_FALSE(device->connected_hw());
    EXPECT_TRUE(chip().notificationsOn());
}

// Reads are recorded as well, so the test can show chip events are withheld from readers yet seen
// as traffic.
TEST_F(AudioChipTest, EventsAnnounceTheLink) {
    const auto device = addDongle();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());
    recorder->listen(device, true);
    const auto count = [&](const char* what) { return recorder->count(what); };

    const auto before = chip().commands().size();
    sim->sendChipEvent(true);
    ASSERT_TRUE(eventually([&] { return count("onConnect") == 1; }));
    EXPECT_EQ(chip().commands().size(), before) << "the event's link state is used, not asked for";
    // Lets jobs queued by the connect event finish, so reads counts every command they caused and
    // only later ones raise it.
    drainJobs();
    const auto reads = chip().commands().size();

    sim->sendChipEvent(false);
    ASSERT_TRUE(eventually([&] { return count("onDisconnect") == 1; }));

    // The lone 0x64 byte must arrive as onRead 64, unlike the two events before it.
    sim->sendInput({0x64}); // too short to be an event: an ordinary report
    ASSERT_TRUE(eventually([&] { return count("onRead 64") == 1; }));
    drainJobs();
    EXPECT_EQ(count("onConnect"), 1u);
    EXPECT_EQ(count("onDisconnect"), 1u);
    EXPECT_EQ(count("onRead 64 01"), 0u) << "events never reach the readers";
    EXPECT_EQ(count("onTrafficRead 64 01"), 1u) << "traffic monitors see them";
    EXPECT_GT(chip().commands().size(), reads) << "no event: the disconnection was asked of the chip";
}

// Each new subscriber causes one kSwitchOn write with no kReadSwitch before it, although the chip
// already has events on; the second round shows it is not just the first subscriber.
TEST_F(AudioChipTest, EveryConnectSubscriberSwitchesEventsOnWithoutAsking) {
    const auto device = addDongle();
    ASSERT_TRUE(device);
    drainJobs();
    for (int subscriber = 0; subscriber < 2; ++subscriber) {
        SCOPED_TRACE(subscriber);
        // Already on: only a write made without asking first shows up.
        chip().setNotificationsOn(true);
        const auto before = chip().commands().size();
        testsupport::HidEventRecorder another;
        another.listen(device);
        const auto commands = chip().commands();
        ASSERT_EQ(commands.size(), before + 1);
        EXPECT_EQ(commands.back(), kSwitchOn);
    }
}

// The reset limit counts the attempt, so a failed reset answers true as well.
TEST_F(AudioChipTest, ResetIsSentToTheChipAndCountsAsDone) {
    const auto device = addDongle();
    ASSERT_TRUE(device);
    for (const bool failSet : {false, true}) {
        SCOPED_TRACE(failSet);
        chip().failSets(failSet);
        const auto resets = chip().resets();
        EXPECT_TRUE(device->hardware_reset());
        EXPECT_EQ(chip().commands().back(), kReset);
        EXPECT_EQ(chip().resets(), resets + (failSet ? 0 : 1));
    }
}

// With chipset 0 there is no chip channel: reset fails, and neither it nor the connection check at
// arrival sends the chip anything.
TEST_F(AudioChipTest, DongleWithoutTheChipHasNoChannel) {
    const auto device = addDongle(0);
    ASSERT_TRUE(device);
    recorder->listen(device);
    EXPECT_FALSE(device->hardware_reset());
    EXPECT_TRUE(chip().commands().empty());
}

// Late replies with two not-yet answers keep each command open over several gets, widening the
// window in which the other thread could slip its own in; the simulated chip counts any overlap.
TEST_F(AudioChipTest, TwoThreadsCommandsNeverInterleave) {
    const auto device = addDongle();
    ASSERT_TRUE(device);
    chip().setReply(Reply::Late, 2);
    constexpr int kCommandsEach = 200;
    const auto run = [&] {
        for (int i = 0; i < kCommandsEach; ++i) {
            device->avnera_check_connected();
        }
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
    EXPECT_EQ(chip().overlaps(), 0u);
}

} // namespace macos_device_audio_chip_test
