/*
 * Exercises SimulatedHardwareDevice, the devio hardware-device wrapper around a
 * SimulatedHidppDevice, by checking what a test observes. A write's result is read either through
 * writeOutcome, which turns a failed future into its error code, or through HardwareEvents, which
 * subscribes to the wrapper's read, write, traffic and link events and logs them in order. Each
 * test builds its own simulator and wrapper. The tests arrange the simulator (faults, disconnects,
 * settings, feature handlers) and compare codes, logged events or the requests the simulator saw.
 * They call waitUntilIdle before reading the log, so the simulator's read thread has delivered
 * everything.
 */
#include "support/SimulatedHardwareDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devio/Source/DevioException.h"
#include "support/EventLog.h"

namespace simulated_hardware_device_test {

using namespace testsupport;

// The request every test but the last writes. Its seven bytes appear as "write 7 Success" in the
// expected events of the second test.
const Report kPing{0x10, 0xFF, 0x00, 0x1B, 0x00, 0x00, 0xA7};

// Records the hardware events in the order they are produced.
class HardwareEvents : public devio::Subscriber<devio::IIHardwareDevice::Read>,
                       public devio::Subscriber<devio::IIHardwareDevice::Write>,
                       public devio::Subscriber<devio::IIHardwareDevice::Connect>,
                       public devio::Subscriber<devio::IIHardwareDevice::FastDisconnect> {
public:
    // Subscribes to all four event streams through one executor taken from devio::immediate(), so
    // each handler runs when the device raises the event and the shared log keeps that order. The
    // second test relies on subscribing to open the simulator.
    void attach(const std::shared_ptr<SimulatedHardwareDevice>& device) {
        const devio::safe_executor inline_executor(devio::immediate().get_executor_impl());
        devio::Subscriber<devio::IIHardwareDevice::Read>::subscribe(device, inline_executor);
        devio::Subscriber<devio::IIHardwareDevice::Write>::subscribe(device, inline_executor);
        devio::Subscriber<devio::IIHardwareDevice::Connect>::subscribe(device, inline_executor);
        devio::Subscriber<devio::IIHardwareDevice::FastDisconnect>::subscribe(device, inline_executor);
    }
    std::vector<std::string> events() const { return m_log.events(); }

    // Logs the report size and both numbers as they come; the expected lines compare all three.
    void onRead(std::vector<devio::Byte> report, unsigned int a, unsigned int b) override {
        add("read " + std::to_string(report.size()) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    // The error code goes in by name, so a failed write shows, for example, as "write 0
    // NotConnected".
    void onWrite(std::vector<devio::Byte> report, devio::ErrorCode code, unsigned int) override {
        add("write " + std::to_string(report.size()) + " " + devio::error_code_name(code));
    }
    void onTrafficRead(std::vector<devio::Byte> report, devio::ErrorCode, unsigned int) override {
        add("traffic " + std::to_string(report.size()));
    }
    void onConnect(std::shared_ptr<devio::IHardwareDevice> device) override {
        add(device ? "connect" : "connect without device");
    }
    void onDisconnect(std::shared_ptr<devio::IHardwareDevice> device) override {
        add(device ? "disconnect" : "disconnect without device");
    }
    void onFastDisconnect() override { add("fast disconnect"); }

private:
    // All handlers log through this one helper, so every event lands in the same EventLog in
    // arrival order.
    void add(std::string event) { m_log.add(std::move(event)); }
    testsupport::EventLog m_log;
};

// Blocks on the write's future. Success is reported as a code too, so each case compares one
// value. An exception other than DevioException is not caught and fails the test.
devio::ErrorCode writeOutcome(SimulatedHardwareDevice& device, const Report& report) {
    try {
        device.write(report, true).get();
        return devio::ErrorCode::Success;
    } catch (const devio::DevioException& failure) {
        return failure.status().code();
    }
}

// Each soft or hard write failure, a dropped link and a closed handle must each come back as their
// own transport error code.
TEST(SimulatedHardwareDevice, WriteFailuresBecomeTheTransportsErrorCodes) {
    struct Case {
        const char* what;
        // Runs after open() and before the write, so "handle closed" closes a handle that was open
        // and "link down" acts on a working link.
        std::function<void(SimulatedHidppDevice&)> arrange;
        devio::ErrorCode code;
    };
    const Case cases[] = {
        {"written", [](SimulatedHidppDevice&) {}, devio::ErrorCode::Success},
        {"soft failure", [](SimulatedHidppDevice& sim) { sim.injectNext(SimFault::spuriousWriteError()); },
         devio::ErrorCode::SpuriousWriteError},
        {"hard failure", [](SimulatedHidppDevice& sim) { sim.injectNext(SimFault::writeError()); },
         devio::ErrorCode::WriteError},
        {"link down", [](SimulatedHidppDevice& sim) { sim.disconnect(); }, devio::ErrorCode::NotConnected},
        {"handle closed", [](SimulatedHidppDevice& sim) { sim.close(); },
         devio::ErrorCode::CannotOpenHandleToDevice},
    };
    // Every case gets a fresh simulator and wrapper, so a fault injected in one case cannot reach
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = SimulatedHardwareDevice::create(std::make_shared<SimulatedHidppDevice>());
        ASSERT_TRUE(device->open());
        c.arrange(device->sim());
        EXPECT_EQ(writeOutcome(*device, kPing), c.code);
        if (c.code != devio::ErrorCode::Success) {
            EXPECT_EQ(devio::errcode, c.code); // the last-error record holds it too
        }
    }
}

// Drives a write, a disconnect, a write while disconnected and a reconnect, and checks the exact
// order of the events the wrapper raises.
TEST(SimulatedHardwareDevice, ProducesTheHardwareEventsOfTheSimulator) {
    auto device = SimulatedHardwareDevice::create(std::make_shared<SimulatedHidppDevice>());
    HardwareEvents log;
    log.attach(device);
    EXPECT_TRUE(device->sim().isOpen()); // opened for its reader

    EXPECT_EQ(writeOutcome(*device, kPing), devio::ErrorCode::Success);
    // Each waitUntilIdle lets the read thread deliver every queued event before the next step, so
    // the log order does not depend on thread timing.
    ASSERT_TRUE(device->sim().waitUntilIdle());
    device->sim().disconnect();
    ASSERT_TRUE(device->sim().waitUntilIdle());
    EXPECT_EQ(writeOutcome(*device, kPing), devio::ErrorCode::NotConnected);
    device->sim().reconnect();
    ASSERT_TRUE(device->sim().waitUntilIdle());

    // A write to a device known to be disconnected fails before anything goes out.
    const std::vector<std::string> expected{
        "write 7 Success", "traffic 20",           "read 20 0 20", "fast disconnect",
        "disconnect",      "write 0 NotConnected", "connect",
    };
    EXPECT_EQ(log.events(), expected);
}

// The wrapper reports the simulator's configuration, and it reads it at each call: settings
// changed after create() show in the next answer.
TEST(SimulatedHardwareDevice, ReportsTheSimulatorsSettings) {
    SimConfig config;
    config.feature_protocol = 3;
    config.bus_type = 1;
    config.bus_port = 2;
    config.pid = 0xB023;
    auto sim = std::make_shared<SimulatedHidppDevice>(config);
    auto device = SimulatedHardwareDevice::create(sim);
    EXPECT_EQ(device->feature_protocol(), devio::FeatureProtocol::Verpp);
    EXPECT_EQ(device->bus_type(), devio::BusType::Ombrix);
    EXPECT_EQ(device->bus_port(), 2);
    EXPECT_EQ(device->pid(), 0xB023);
    EXPECT_EQ(device->path(), config.path);

    // Changed after the wrapper exists; the next query must show protocol 2, not the value from
    // construction.
    sim->setFeatureProtocol(2);
    EXPECT_EQ(device->feature_protocol(), devio::FeatureProtocol::Hpp20);
    sim->setVerifyConnectionAnswer(false);
    EXPECT_FALSE(device->verify_connection_following_timeout());
    sim->setHardwareResetResult(true);
    EXPECT_TRUE(device->hardware_reset());
    EXPECT_EQ(sim->counts().hardware_resets, 1u);
}

// Commands larger than a long report must reach the simulator padded to a very long report, and a
// command beyond a very long report must fail with nothing sent.
TEST(SimulatedHardwareDevice, CommandsAndAnswersBeyondALongReportGoInVeryLongReports) {
    struct Case {
        std::size_t command_size;
        devio::ErrorCode code;
        std::size_t sent_size; // as the simulator saw it
        devio::Byte sent_id;
    };
    const Case cases[] = {
        {7, devio::ErrorCode::Success, 7, 0x10},
        {20, devio::ErrorCode::Success, 20, 0x11},
        {21, devio::ErrorCode::Success, kVeryLongReportSize, 0x12},
        {kVeryLongReportSize, devio::ErrorCode::Success, kVeryLongReportSize, 0x12},
        {kVeryLongReportSize + 1, devio::ErrorCode::Failure, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_size);
        auto device = SimulatedHardwareDevice::create(std::make_shared<SimulatedHidppDevice>());
        ASSERT_TRUE(device->open());
        // addFeature returns the new feature's index, which goes into byte 2 of the command; byte
        // 3, 0x2A, shifted right by four gives function 2, the one the handler answers.
        const auto index = device->sim().addFeature(0x8080);
        device->sim().onFeature(0x8080, 2, [](const Report&) { return SimReply::ok(Report(60, 0xAB)); });
        HardwareEvents log;
        log.attach(device);
        Report command(c.command_size, 0x01);
        // The test picks the short or long report id by size; in the cases of 21 bytes or more the
        // simulator must see the very long id 0x12, so the wrapper changes it.
        command[0] = c.command_size > 7 ? 0x11 : 0x10;
        command[1] = 0xFF;
        command[2] = index;
        command[3] = 0x2A;
        EXPECT_EQ(writeOutcome(*device, command), c.code);
        ASSERT_TRUE(device->sim().waitUntilIdle());
        // Only requests whose answer is already in place are listed, so after waitUntilIdle the
        // single write is there.
        const auto sent = device->sim().requests();
        if (c.code != devio::ErrorCode::Success) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].size(), c.sent_size);
        EXPECT_EQ(sent[0][0], c.sent_id);
        // An unpadded command keeps its fill byte 0x01 at the end; a padded one ends in a zero the
        // wrapper added.
        EXPECT_EQ(sent[0].back(), c.command_size == c.sent_size ? 0x01 : 0x00); // padded with zeros
        // The 60-byte answer comes back whole, in a very long report.
        EXPECT_EQ(log.events().back(), "read 64 0 64");
    }
}

} // namespace simulated_hardware_device_test
