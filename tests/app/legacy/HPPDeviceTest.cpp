/*
 * Tests CHPPDevice, the HID++ transport, through a subclass that records spontaneous reports. The
 * fixture puts a simulated legacy receiver node in world and builds a transport on it. start()
 * registers the short collection (report 0x10), and the long one (0x11) unless told not to, then
 * calls HPPStart. The simulated clock in world records every named wait and can expire those waits
 * at once, so retries and timeouts run without real time. Faults injected into sim make the device
 * silent, busy or answer with errors.
 */
#include "app/legacy/HPPDevice.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "LegacyFixture.h"
#include "support/Eventually.h"

namespace hpp_device_test {

using namespace legacy;
using testsupport::Report;
using testsupport::SimFault;
using testsupport::SimReply;
using testsupport::SimulatedReceiver;

// The transport with its notifications recorded; a closed gate holds the first one in the handler.
class RecordingTransport : public CHPPDevice {
public:
    using CHPPDevice::CHPPDevice;
    // Stopping in the subclass's destructor ends the transport while this class's gate and
    // records, which ProcessSpontaneous uses, still exist.
    ~RecordingTransport() override { HPPStop(); }

    void closeGate() { m_gateOpen = false; }
    // The flag is set under the mutex before notifying, so a handler that is between checking the
    // predicate and waiting cannot miss the change.
    void openGate() {
        {
            std::lock_guard lock(m_mutex);
            m_gateOpen = true;
        }
        m_changed.notify_all();
    }
    std::vector<Report> notifications() const {
        std::lock_guard lock(m_mutex);
        return m_notifications;
    }
    bool inHandler() const { return m_inHandler; }

protected:
    // m_inHandler is set before blocking. With the gate closed, the first notification stays here,
    // and later ones must queue inside the transport.
    void ProcessSpontaneous(const std::uint8_t* report, std::size_t length) override {
        m_inHandler = true;
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_gateOpen; });
        m_notifications.emplace_back(report, report + length);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gateOpen = true;
    std::vector<Report> m_notifications;
    std::atomic<bool> m_inHandler{false};
};

class HppTransport : public testing::Test {
protected:
    // Members are built in declaration order, so world exists before addReceiver uses it.
    HppTransport() : sim(SimulatedReceiver::legacy()), node(world.addReceiver(sim)) {
        transport = std::make_unique<RecordingTransport>(node);
    }
    ~HppTransport() override { transport.reset(); }

    void addCollections(bool withLong = true) {
        const HID_CollectionInfo shortCollection{1, 1, kHidppUsagePage, 20, 20, 0};
        const HID_CollectionInfo longCollection{2, 2, kHidppUsagePage, 20, 20, 0};
        ASSERT_TRUE(transport->InitCollection(&shortCollection, 0x10));
        if (withLong) {
            ASSERT_TRUE(transport->InitCollection(&longCollection, 0x11));
        }
    }
    void start(bool withLong = true) {
        addCollections(withLong);
        ASSERT_EQ(1, transport->HPPStart());
    }
    // Reads register 0x02 at index 0xFF into 3 bytes; status 0 means success.
    HPP_STATUS readConnections(unsigned timeoutMs = 3000) {
        std::uint8_t buffer[3] = {};
        return transport->GetRegister(0xFF, 0x02, 3, buffer, timeoutMs);
    }

    legacytest::LegacySurroundings world;
    std::shared_ptr<testsupport::SimulatedHidppDevice> sim;
    devio::IOHIDDeviceRef node;
    std::unique_ptr<RecordingTransport> transport;
};

// A 60001 ms read against a silent device is tried four times (4 writes), and each try waits only
// 3000 ms before it ends with -2.
TEST_F(HppTransport, SilenceIsAskedFourTimesAndLongTimeOutsWaitThreeSeconds) {
    start();
    world.clock->expireAtOnce("event");
    sim->injectFromNowOn(SimFault::silence());
    EXPECT_EQ(-2, readConnections(60001));
    EXPECT_EQ(4u, sim->counts().writes);
    EXPECT_EQ((std::vector<std::int64_t>{3000, 3000, 3000, 3000}), world.clock->waits("event"));
}

// Each row gives the number of busy answers, the expected status and the number of writes. With 3
// busy answers the fourth try succeeds. With 4 the read stops at status 7 after 4 writes. With 1,
// two writes are enough. Pauses are min(busy, 3) at 500 ms each, so no pause follows the last busy
// answer.
TEST_F(HppTransport, BusyAnswersPauseAndShareTheRetries) {
    struct Row {
        std::size_t busy;
        HPP_STATUS status;
        std::size_t writes;
    };
    const Row rows[] = {{3, 0, 4}, {4, 7, 4}, {1, 0, 2}};
    start();
    world.clock->expireAtOnce("busy pause");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.busy);
        const auto writesBefore = sim->counts().writes;
        const auto pausesBefore = world.clock->waits("busy pause").size();
        sim->clearFaults();
        sim->injectNext(SimFault::busy(), row.busy);
        EXPECT_EQ(row.status, readConnections());
        EXPECT_EQ(row.writes, sim->counts().writes - writesBefore);
        const auto pauses = world.clock->waits("busy pause");
        EXPECT_EQ(std::min<std::size_t>(row.busy, 3), pauses.size() - pausesBefore);
        EXPECT_EQ(500, pauses.back());
    }
}

TEST_F(HppTransport, ErrorReportCountsOnlyForTheRegisterAsked) {
    start();
    // An error report for the register asked for ends the read with its error code as the status,
    // here 2.
    sim->injectNext(SimFault::errorReport(2));
    EXPECT_EQ(2, readConnections());

    // A weak pointer is used because the handler is stored inside sim, and a shared one would keep
    // sim alive.
    std::weak_ptr<testsupport::SimulatedHidppDevice> weak = sim;
    sim->onRegister(0x81, 0x02, [weak](const Report&) {
        weak.lock()->sendInput({0x10, 0xFF, 0x8F, 0x81, 0x05, 0x02, 0x00}); // names register 0x05
        return SimReply::ok({0x00, 0x02, 0x00});
    });
    std::uint8_t buffer[3] = {};
    EXPECT_EQ(0, transport->GetRegister(0xFF, 0x02, 3, buffer, 3000));
    EXPECT_EQ(2, buffer[1]);
}

// The first parameter byte is always sent and is matched against the answer, which here begins
// with 0x02. Rows with 0 and 0x02 succeed; the row with 0x01 gets no match and times out with -2.
TEST_F(HppTransport, LeadingParametersJoinTheMatch) {
    // The device answers item 2 whatever it is asked for.
    sim->onRegister(0x81, 0xF1, [](const Report&) { return SimReply::ok({0x02, 0x00, 0x30}); });
    start();
    struct Row {
        std::uint8_t first;
        HPP_STATUS status;
    };
    // The unanswered row comes last: from then on waits end at their deadline.
    for (const Row row : {Row{0x00, 0}, Row{0x02, 0}, Row{0x01, -2}}) {
        SCOPED_TRACE(int(row.first));
        if (row.status != 0) {
            world.clock->expireAtOnce("event");
        }
        std::uint8_t buffer[3] = {row.first, 0x00, 0x00};
        EXPECT_EQ(row.status, transport->GetRegister(0xFF, 0xF1, 3, buffer, 100));
        EXPECT_EQ((Report{0x10, 0xFF, 0x81, 0xF1, row.first, 0x00, 0x00}), sim->requests().back());
    }
}

// -8 before start, and -7 for a register that needs the missing long collection; neither sends
// anything. A failing SetReport gives -4 after 3 calls. A link loss event set for index 1 ends
// that index's wait with -9.
TEST_F(HppTransport, FailuresBeforeAnyAnswer) {
    std::uint8_t buffer[16] = {};
    addCollections(false);
    EXPECT_EQ(-8, readConnections()) << "never started";
    ASSERT_EQ(1, transport->HPPStart());
    EXPECT_EQ(-7, transport->GetRegister(0xFF, 0xB5, 16, buffer, 3000)) << "no long collection";
    EXPECT_EQ(-7, transport->SetRegister(0xFF, 0xB5, 16, buffer, 3000));
    EXPECT_EQ(0u, sim->counts().writes);

    world.layer.fail_set_report(node, platform::iokit::kIOReturnError);
    const int before = world.layer.calls("IOHIDDeviceSetReport");
    EXPECT_EQ(-4, readConnections());
    EXPECT_EQ(3, world.layer.calls("IOHIDDeviceSetReport") - before);
    world.layer.fail_set_report(node, platform::iokit::kIOReturnSuccess);

    const auto linkLoss = neosmart::CreateEvent(true, true);
    transport->SetLinkLossEvent(1, linkLoss);
    // Nothing answers for the device at index 1 (the receiver would report it unknown, and an answer
    // that comes before the wait begins is taken before the link loss).
    sim->routeOtherIndices([](const auto&) {});
    EXPECT_EQ(-9, transport->GetRegister(1, 0x02, 3, buffer, 3000));
}

// HPPStop ends a request waiting for an answer with -3. It ends a caller waiting for the command
// lock with -8, and any later request also gets -8.
TEST_F(HppTransport, StopEndsAWaitingRequestWithRemoval) {
    start();
    sim->injectFromNowOn(SimFault::silence());
    auto waiting = std::async(std::launch::async, [this] { return readConnections(); });
    ASSERT_TRUE(sim->waitForRequests(1));
    // A second caller polls for the command lock on a clock that does not move.
    auto polling = std::async(std::launch::async, [this] { return readConnections(); });
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto waits = world.clock->waits("command lock");
        return !waits.empty();
    }));
    transport->HPPStop();
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(testsupport::kEventBound));
    EXPECT_EQ(-3, waiting.get());
    ASSERT_EQ(std::future_status::ready, polling.wait_for(testsupport::kEventBound));
    EXPECT_EQ(-8, polling.get()) << "a stop ends the wait for the command lock";
    EXPECT_EQ(-8, readConnections()) << "a stopped transport takes no request";
}

// While one read holds the command lock, each further caller gives up with -5. Its limit grows by
// 2000 ms from 4000 up to 10000, where it stays; the measured wait is that limit plus 5 ms.
TEST_F(HppTransport, ContentionLimitGrowsToTenSeconds) {
    start();
    sim->injectFromNowOn(SimFault::silence());
    auto holder = std::async(std::launch::async, [this] { return readConnections(60000); });
    ASSERT_TRUE(sim->waitForRequests(1));
    world.clock->expireAtOnce("command lock");
    for (const std::int64_t limit : {4000, 6000, 8000, 10000, 10000}) {
        SCOPED_TRACE(limit);
        const auto started = world.clock->now();
        EXPECT_EQ(-5, readConnections());
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(world.clock->now() - started);
        EXPECT_EQ(limit + 5, waited.count());
    }
    transport->HPPStop();
    EXPECT_EQ(-3, holder.get());
}

// The first notification is held in the handler, and 101 more are sent behind it. 101 come
// through, numbered 0 to 100 in order, so of the 101 queued only the first 100 were kept.
TEST_F(HppTransport, FullRingDropsTheNotificationAfterItsHundredth) {
    start();
    transport->closeGate();
    sim->sendInput(SimulatedReceiver::legacyNotification(1, 0x41, 0, 0));
    ASSERT_TRUE(testsupport::eventually([&] { return transport->inHandler(); }));
    for (int i = 1; i <= 101; ++i) {
        sim->sendInput(SimulatedReceiver::legacyNotification(1, 0x41, static_cast<std::uint8_t>(i & 0xFF),
                                                              static_cast<std::uint8_t>(i >> 8)));
    }
    // Reports are read in order: once this answer is in, every notification before it was sorted.
    ASSERT_EQ(0, readConnections());
    transport->openGate();
    ASSERT_TRUE(testsupport::eventually([&] { return transport->notifications().size() == 101; }));
    const auto received = transport->notifications();
    for (int i = 0; i <= 100; ++i) {
        EXPECT_EQ(i, received[i][3] | received[i][4] << 8);
    }
    EXPECT_EQ(0, readConnections());
    EXPECT_EQ(101u, transport->notifications().size()) << "the 101st waiting one was dropped";
}

// A one-byte input report is handed on as one byte. A 20-byte answer on the long report is cut to
// the 7-byte response buffer, which the leading 0x11 shows.
TEST_F(HppTransport, ShortAndOverlongReportsStayInTheirBuffers) {
    // A long answer to a short request: 20 bytes for a buffer of 7.
    sim->onRegister(0x81, 0x07, [](const Report&) { return SimReply::ok(std::vector<std::uint8_t>(16, 0xAB)); });
    start();
    sim->sendInput({0x10});
    ASSERT_TRUE(testsupport::eventually([&] { return transport->notifications().size() == 1; }));
    EXPECT_EQ(1u, transport->notifications()[0].size());

    const CHPPCol shortCollection{1, 0x10, 7, 7, 0x80, 0x81};
    std::uint8_t request[7] = {0x10, 0xFF, 0x81, 0x07, 0, 0, 0};
    std::vector<std::uint8_t> response(7, 0);
    EXPECT_EQ(0, transport->SendCommand(&shortCollection, request, response.data(), response.size(), 3000, 2));
    EXPECT_EQ((std::vector<std::uint8_t>{0x11, 0xFF, 0x81, 0x07, 0xAB, 0xAB, 0xAB}), response);
}

} // namespace hpp_device_test
