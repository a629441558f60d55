/*
 * Tests of AccessoryDevice, the device that AccessoryBus hands out for one index behind a hub.
 * They use AccessoryFixture's FakeHub, bus and plug(). Each test plugs accessories by index, then
 * drives writes, connection changes, reads and hub traffic. It checks what reaches the hub, what
 * lands in the last-error record and which events a HidEventRecorder sees. Some cases drop the hub
 * or the bus first, to show how the accessory behaves once its owners are gone.
 */
#include "devio/Source/AccessoryDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "devio/Source/AccessoryFixture.h"
#include "devio/Source/Device.h"

namespace devio::test {
namespace accessory_device_test {

using AccessoryDeviceTest = AccessoryFixture;

TEST_F(AccessoryDeviceTest, WritesGoThroughTheHubAddressedToTheAccessoryOrFail) {
    enum class Situation { Connected, Disconnected, BusGone, HubGone, HubWriteFails };
    // One row per situation: the write's size and need_read flag, then the failure expected from
    // the future, the expected error record, and whether the hub logs the write.
    struct Case {
        const char* name;
        Situation situation;
        std::size_t size;
        bool need_read;
        std::optional<ErrorCode> failure;  // none: the write succeeds
        std::optional<ErrorCode> recorded; // the last-error record afterwards; none: left as it was
        bool reaches_hub;
    };
    // In "no device index" a 1-byte report has no byte at position 1 to carry the accessory's
    // index, so the write fails with WriteTooShort before the hub. "hub gone" fails with
    // DeviceRemoved yet leaves the stale record, while "bus gone" writes it.
    const Case cases[] = {
        {"connected", Situation::Connected, 20, true, std::nullopt, std::nullopt, true},
        {"connected, no read", Situation::Connected, 7, false, std::nullopt, std::nullopt, true},
        {"not connected", Situation::Disconnected, 20, true, ErrorCode::NotConnected, ErrorCode::NotConnected, false},
        {"bus gone", Situation::BusGone, 20, true, ErrorCode::DeviceRemoved, ErrorCode::DeviceRemoved, false},
        {"hub gone", Situation::HubGone, 20, true, ErrorCode::DeviceRemoved, std::nullopt, false},
        {"hub write fails", Situation::HubWriteFails, 20, true, ErrorCode::WriteError, std::nullopt, true},
        {"no device index", Situation::Connected, 1, true, ErrorCode::WriteTooShort, ErrorCode::WriteTooShort, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds manager, hub and bus, so a reset bus or failing hub from one case
        // cannot reach the next.
        manager = std::make_shared<testsupport::FakeDeviceManager>();
        hub = std::make_shared<FakeHub>(manager, hub_hardware());
        bus = AccessoryBus::Create(manager, hub);
        const auto accessory = plug(3, c.situation != Situation::Disconnected);
        ASSERT_TRUE(accessory);
        // A second reference to the hub keeps its write log readable after the bus is dropped; in
        // HubGone both references are released.
        std::shared_ptr<FakeHub> kept_hub = hub;
        if (c.situation == Situation::BusGone) {
            bus.reset();
        } else if (c.situation == Situation::HubGone) {
            kept_hub.reset();
            hub.reset();
        } else if (c.situation == Situation::HubWriteFails) {
            hub->setFailing(true);
        }

        ErrorStatus(ErrorCode::NoResponse).extract(); // a stale record, to see who writes it
        // The accessory sends report(20, 0xFF), but the hub must log report(20, 3): byte 1 is
        // replaced by the accessory's index 3.
        auto written = accessory->write(report(c.size, 0xFF), c.need_read);
        // The record is checked before get(), so a recorded error has to be set by write() itself,
        // not when the future is read.
        EXPECT_EQ(errcode, c.recorded.value_or(ErrorCode::NoResponse));
        ErrorCode outcome = ErrorCode::Success;
        // Failures come back through the future: get() throws a DevioException whose status holds
        // the code.
        try {
            written.get();
        } catch (const DevioException& error) {
            outcome = error.status().code();
        }
        EXPECT_EQ(outcome, c.failure.value_or(ErrorCode::Success));
        if (kept_hub) {
            auto sent = report(c.size, 3);
            const std::vector<std::string> expected{hex(sent) + (c.need_read ? " need_read" : "")};
            EXPECT_EQ(kept_hub->writes(), c.reaches_hub ? expected : std::vector<std::string>{});
        }
    }
}

// After a time-out the Device asks whether the link held: an accessory that went away since its
// last write says no even once it is back, until it has written again while connected.
TEST_F(AccessoryDeviceTest, ConnectionCheckRemembersADisconnectUntilTheNextWrite) {
    const auto accessory = plug(3);
    struct Step {
        const char* action;
        bool verified;
    };
    const Step steps[] = {
        {"start", true},     {"disconnect", false}, {"write", false},   {"connect", false},
        {"connect", false},  {"write", true},       {"write", true},    {"disconnect", false},
    };
    // Trace: a disconnect makes the check fail. A write while disconnected does not clear that,
    // nor do two connects. The first write after reconnecting makes it pass again, and a new
    // disconnect fails it again.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        const std::string action = step.action;
        if (action == "disconnect") {
            accessory->processDisconnect();
        } else if (action == "connect") {
            accessory->processConnect();
        } else if (action == "write") {
            // The write's future is dropped; only its effect on the connection check matters.
            accessory->write(report(20, 0xFF), false).ignore();
        }
        EXPECT_EQ(accessory->verify_connection_following_timeout(), step.verified);
    }
}

TEST_F(AccessoryDeviceTest, EventsShowTheAccessoryAsADirectlyAttachedDevice) {
    testsupport::HidEventRecorder events;
    const auto accessory = plug(3, true, &events);
    const auto read = report(7, 3);
    const auto traffic = report(20, 3);

    // The read is given with index 3 but is seen with 0xFF in byte 1, as a directly attached
    // device would report it; write and traffic reports pass unchanged.
    accessory->processRead(read, 1, 7);
    accessory->processWrite(traffic, ErrorCode::Success, 2);
    accessory->processTrafficRead(traffic, ErrorCode::Success, 2);
    // Connect events are not deduplicated: both reach the recorder.
    accessory->processConnect();
    accessory->processConnect();
    // One disconnect yields onFastDisconnect and then onDisconnect.
    accessory->processDisconnect();

    EXPECT_EQ(events.events(), (std::vector<std::string>{
                                   "onRead " + hex(report(7, 0xFF)) + " 7",
                                   "onWrite " + hex(traffic) + " Success 2",
                                   "onTrafficRead " + hex(traffic),
                                   "onConnect",
                                   "onConnect",
                                   "onFastDisconnect",
                                   "onDisconnect",
                               }));
    EXPECT_FALSE(accessory->connected());
}

TEST_F(AccessoryDeviceTest, IdentityComesFromTheHubAndTheIndex) {
    const auto accessory = plug(12);
    // The path is the hub's path "hub/1", a colon and the index; bus_port is the index too.
    EXPECT_EQ(accessory->path(), "hub/1:12");
    EXPECT_EQ(accessory->bus_port(), 12);
    EXPECT_EQ(accessory->bus_type(), BusType::Accessory);
    EXPECT_EQ(accessory->pid(), pid_at(12));
    EXPECT_EQ(accessory->name_async().get(), "accessory");
    EXPECT_EQ(accessory->bus(), std::static_pointer_cast<IHardwareBus>(bus));

    struct Case {
        int pid;
        std::string name;
        unsigned int packet_size;
        bool same;
    };
    // is_same needs pid, name and packet size all equal; the name compares exactly, so a capital
    // letter or trailing space is a mismatch.
    const Case cases[] = {
        {pid_at(12), "accessory", kPacketSize, true},
        {pid_at(12), "accessory", kPacketSize + 1, false},
        {pid_at(12), "Accessory", kPacketSize, false},
        {pid_at(12), "accessory ", kPacketSize, false},
        {pid_at(13), "accessory", kPacketSize, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.pid) + " " + std::to_string(c.packet_size));
        EXPECT_EQ(accessory->is_same(c.pid, c.name, c.packet_size), c.same);
    }
}

// The Device of an accessory asks for its handle on the job thread, where the hub's own handle()
// could not wait for its answer.
TEST_F(AccessoryDeviceTest, HandleIsTheHubsHardwareHandleReadOnTheCallingThread) {
    const auto accessory = plug(3);
    void* const expected = hub->hardware_handle();
    ASSERT_NE(expected, nullptr);
    // Run on the manager's job queue, handle() must still return the hub's hardware handle.
    EXPECT_EQ(manager->internal_job_queue().run_impl([accessory] { return accessory->handle(); }).get(), expected);

    hub.reset();
    EXPECT_EQ(accessory->handle(), nullptr);
    // With the hub released, the bus announces no accessory at index 4, so plug() returns null.
    const auto other = AccessoryFixture::plug(4);
    EXPECT_EQ(other, nullptr); // no hub, no arrival
    bus.reset();
    EXPECT_EQ(accessory->handle(), nullptr);
}

// A traffic monitor of one accessory starts the hub's traffic once; the bus hands each report to
// the accessory it is addressed to.
TEST_F(AccessoryDeviceTest, TrafficMonitorsFollowTheHubsTrafficForTheirIndex) {
    testsupport::HidEventRecorder three;
    testsupport::HidEventRecorder four;
    // No accessory yet, so the bus has not subscribed to the hub's traffic; two accessories with
    // monitors share one subscription.
    EXPECT_EQ(hub->Producer<IIDevice::WriteReport>::subscriptions_total(), 0);
    plug(3, true, &three);
    plug(4, true, &four);
    EXPECT_EQ(hub->Producer<IIDevice::WriteReport>::subscriptions_total(), 1);

    // A write for index 3 reaches three as onWrite, a read for 4 reaches four as onTrafficRead,
    // and a report for 0xFF reaches neither. The 6-byte read for index 3 is not delivered, so
    // three sees only the write.
    hub->traffic(report(20, 3), false);
    hub->traffic(report(20, 4), true);
    hub->traffic(report(20, 0xFF), true);
    hub->traffic(report(6, 3), true);

    EXPECT_EQ(three.events(), (std::vector<std::string>{"onWrite " + hex(report(20, 3)) + " Success 7"}));
    EXPECT_EQ(four.events(), (std::vector<std::string>{"onTrafficRead " + hex(report(20, 4))}));
}

} // namespace accessory_device_test
} // namespace devio::test
