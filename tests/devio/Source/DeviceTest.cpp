// devio::Device outside its request engine: construction, report classification, unsequenced
// writes, connection events, input diversion, its jobs, and sensitive requests.

#include <string>

#include "devio/Source/DeviceManager.h"
#include "devio/Source/IAccessoryBus.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/ReceiverStub.h"
#include "devio/Source/Logging/xLog.h"
#include "support/DevioTraceCapture.h"
#include "support/NamingExecutor.h"
#include "support/SimulatedReceiver.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace device_test {

using devio::Cached;
using devio::ErrorCode;
using devio::IIDevice;
using devio::RequestOptions;
using testsupport::SimFault;

// Adds nothing to DeviceFixture; make(), sim, clock, manager, sendOne, protocolRequest and outcome
// all come from it.
class DeviceTest : public DeviceFixture {};

// The software id starts at 1. A report that looks like a feature response carrying our id (byte 3
// low nibble 1) counts as a clash. That happens on HID++ 2.0 and on Verrin++ alike, while a
// protocol check (byte 2 0x00), another id (5) and notifications with matching bits do not clash.
// A clash changes nothing until the next request, which is preceded by a ping under the new id 15.
TEST_F(DeviceTest, ClassifiesReportsAndChangesTheSoftwareIdOnlyOnAClash) {
    struct Case {
        const char* name;
        // 1 selects the simulated HID++ 1.0 personality, 2 HID++ 2.0 and 3 Verrin++.
        int protocol;
        Bytes report;
        IIDevice::ReportType type;
        bool clash; // another program answered with our software id (1)
    };
    const Case cases[] = {
        {"HID++ 1.0 notification on a HID++ 2.0 device, with our software id's bits",
         2,
         {0x10, 0xFF, 0x41, 0x01},
         IIDevice::ReportType::Notification,
         false},
        {"HID++ 1.0 notification for another index",
         2,
         {0x10, 0x03, 0x4B, 0x01},
         IIDevice::ReportType::Notification,
         false},
        {"traffic of another device index",
         2,
         {0x10, 0x03, 0x10, 0x21},
         IIDevice::ReportType::OtherIndex,
         false},
        {"unexpected HID++ 1.0 response",
         1,
         {0x10, 0xFF, 0x81, 0x01},
         IIDevice::ReportType::Unexpected,
         false},
        {"notification of an unknown feature",
         2,
         {0x11, 0xFF, 0x07, 0x00},
         IIDevice::ReportType::Unexpected,
         false},
        {"another program's protocol check, with our software id",
         2,
         {0x11, 0xFF, 0x00, 0x11, 0x04, 0x00, 0x00},
         IIDevice::ReportType::Unexpected,
         false},
        {"another program's response on Verrin++",
         3,
         {0x11, 0xFF, 0x05, 0x25},
         IIDevice::ReportType::Unexpected,
         false},
        {"another program's response with our software id",
         2,
         {0x11, 0xFF, 0x05, 0x21},
         IIDevice::ReportType::Unexpected,
         true},
        {"another program's response with our software id on Verrin++",
         3,
         {0x11, 0xFF, 0x05, 0x21},
         IIDevice::ReportType::Unexpected,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SimConfig config;
        config.personality = c.protocol == 1 ? testsupport::SimPersonality::Hidpp10
                                             : testsupport::SimPersonality::FeatureBased;
        config.feature_protocol = c.protocol == 1 ? 2 : c.protocol;
        make(config);
        ASSERT_EQ(device->swid(), 1u);
        // The report goes straight into the read handler with index 0; its return value is the
        // classification checked here.
        EXPECT_EQ(device->onReadHandler(c.report, 0), c.type);

        // A clash shows at the next request: a ping with a new software id goes first.
        Bytes next = protocolRequest();
        // The HID++ 1.0 personality gets a short register read of register 0x02, preloaded with
        // one byte, as its follow-up request.
        if (c.protocol == 1) {
            sim->setShortRegister(0x02, {0x01});
            next = {0x10, 0xFF, 0x81, 0x02, 0x00, 0x00, 0x00};
        }
        EXPECT_EQ(outcome(sendOne(next)), ErrorCode::Success);
        // A clash adds the ping, so two requests reach the device instead of one.
        EXPECT_EQ(sim->requests().size(), c.clash ? 2u : 1u);
        EXPECT_EQ(device->swid(), c.clash ? 15u : 1u);
    }
}

// A request times out after a single attempt. Its held answer is then released, and the Device
// hands it to report subscribers as Unexpected, identified by marker 0x01 in byte 6. Because it
// answers our own last command, it is not taken as a clash: the next ping and request still carry
// byte 3 0x11.
TEST_F(DeviceTest, LateAnswerToOurLastCommandIsPassedOnAndKeepsTheSoftwareId) {
    make();
    ReportRecorder reports;
    reports.subscribe(device, inlineExecutor());
    // No retries, so the one held attempt ends the request once its wait expires.
    device->set_retries(0, 0, 0); // one silent attempt ends the request
    sim->injectNext(SimFault::hold());
    auto timed_out = sendOne(protocolRequest(0x01));
    ASSERT_TRUE(clock->expireRunningWait());
    ASSERT_EQ(outcome(std::move(timed_out)), ErrorCode::NoResponse);

    // releaseHeld returns how many held answers it let through.
    ASSERT_EQ(sim->releaseHeld(), 1u); // its answer, with our software id, too late
    ASSERT_TRUE(reports.waitForCount(1));
    EXPECT_EQ(reports.seen()[0].second, IIDevice::ReportType::Unexpected);
    EXPECT_EQ(reports.seen()[0].first.at(6), 0x01);

    // Not a clash: the next request's ping and the request itself keep our id.
    ASSERT_EQ(outcome(sendOne(protocolRequest(0x02))), ErrorCode::Success);
    EXPECT_EQ(device->swid(), 1u);
    for (const auto& request : sim->requests()) {
        EXPECT_EQ(request[3], 0x11);
    }
    // Keeps the local recorder alive until no report is still travelling towards it.
    ASSERT_TRUE(sim->waitUntilIdle()); // no report still on its way to the recorder
}

// For each of these sub ids, an input report that repeats the command's header is not taken as its
// answer, and the request still ends with NoResponse.
TEST_F(DeviceTest, Hidpp10NotificationSubIdNeverAnswersThePendingRequest) {
    const Byte sub_ids[] = {0x40, 0x41, 0x49, 0x4B};
    for (const Byte sub_id : sub_ids) {
        SCOPED_TRACE(static_cast<int>(sub_id));
        make();
        device->set_retries(0, 0, 0);
        sim->injectNext(SimFault::silence());
        // A request to feature index `sub_id`, and a report that repeats its header.
        const auto waits_before = clock->waits("command").size();
        auto pending = sendOne({0x10, 0xFF, sub_id, 0x11, 0x00, 0x00, 0x00});
        // Waits until the request is actually waiting for its answer, so the input report cannot
        // arrive before it is sent.
        ASSERT_TRUE(eventually([&] { return clock->waits("command").size() > waits_before; }));
        sim->sendInput({0x11, 0xFF, sub_id, 0x11, 0x00, 0x00, 0x00});
        ASSERT_TRUE(sim->waitUntilIdle());
        // Ends the pending wait only after the simulated input has been delivered and handled.
        ASSERT_TRUE(clock->expireRunningWait());
        EXPECT_EQ(outcome(std::move(pending)), ErrorCode::NoResponse);
    }
}

// A 7-byte register answer reaches the request padded to 20 bytes, while report subscribers see
// the 7 bytes as received.
TEST_F(DeviceTest, ShortResponseReachesTheRequestPaddedAndTheReportEventAsReceived) {
    testsupport::SimConfig config;
    config.personality = testsupport::SimPersonality::Hidpp10;
    make(config);
    ReportRecorder reports;
    reports.subscribe(device, inlineExecutor());
    sim->setShortRegister(0x02, {0x01, 0x02, 0x03});

    Bytes response;
    ASSERT_EQ(outcome(sendOne({0x10, 0xFF, 0x81, 0x02, 0x00, 0x00, 0x00}), &response), ErrorCode::Success);
    EXPECT_EQ(response.size(), 20u);
    ASSERT_TRUE(reports.waitForCount(1));
    EXPECT_EQ(reports.seen()[0].first.size(), 7u);
    EXPECT_EQ(reports.seen()[0].second, IIDevice::ReportType::Response);
}

// In each state the unsequenced write fails at once with the state's own code, and no request
// reaches the simulated device.
TEST_F(DeviceTest, UnsequencedWriteIsRefusedWhenTheDeviceCannotTakeIt) {
    struct Case {
        const char* name;
        std::function<void(devio::Device&, testsupport::SimulatedHidppDevice&)> setup;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"abandoned", [](devio::Device& d, testsupport::SimulatedHidppDevice&) { d.abandon(); },
         ErrorCode::Abandoned},
        {"removed", [](devio::Device& d, testsupport::SimulatedHidppDevice&) { d.uninitDevice(); },
         ErrorCode::DeviceRemoved},
        {"fast disconnected",
         [](devio::Device& d, testsupport::SimulatedHidppDevice&) { d.onFastDisconnect(); },
         ErrorCode::NotConnected},
        {"handle cannot be opened",
         [](devio::Device&, testsupport::SimulatedHidppDevice& s) { s.setOpenFails(true); },
         ErrorCode::CannotOpenHandleToDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        c.setup(*device, *sim);
        EXPECT_FALSE(devio::get_and_catch(device->unsequenced_write(protocolRequest(), true)));
        EXPECT_EQ(devio::errcode, c.expected);
        EXPECT_TRUE(sim->requests().empty());
    }
}

// Every command wait ends at once, so the count of waits is the count of silent attempts: 3 under
// HID++ 2.0 and 8 under Verrin++.
TEST_F(DeviceTest, VerrinDevicesTolerateMoreSilence) {
    struct Case {
        int protocol;
        std::size_t silent_attempts;
    };
    for (const auto& c : {Case{2, 3}, Case{3, 8}}) {
        SCOPED_TRACE(c.protocol);
        testsupport::SimConfig config;
        config.feature_protocol = c.protocol;
        make(config);
        clock->expireAtOnce("command");
        sim->injectFromNowOn(SimFault::silence());
        EXPECT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::NoResponse);
        EXPECT_EQ(clock->waits("command").size(), c.silent_attempts);
        // expireAtOnce stays in force on a clock, so a new clock is installed for the next case.
        clock = testsupport::FakeDeviceClock::install();
    }
}

// The simulated identity changes after construction, yet the Device keeps reporting the pid, path,
// bus type and port it read when it was built.
TEST_F(DeviceTest, IdentityIsReadOnceAtConstruction) {
    make();
    sim->setIdentity(0xBEEF, "sim://hidpp/elsewhere", 3);
    sim->setBusType(1);
    EXPECT_EQ(device->pid(), 0xC0DE);
    EXPECT_EQ(device->path(), "sim://hidpp/0");
    EXPECT_EQ(device->bus_type(), devio::BusType::Usb);
    EXPECT_EQ(device->bus_port(), 0);
}

// In both settings of ResetPolicy2, a disconnect and reconnect yield exactly "disconnect",
// "connect" and "connect(settings=false)", in that order, and requests succeed afterwards.
TEST_F(DeviceTest, ReconnectionProducesDisconnectThenBothConnectSlotsInOrder) {
    struct Case {
        bool reset_policy2;
        const char* settings_event;
    };
    // With the settings check on, a device nobody configured has no settings to keep: false too.
    for (const auto& c : {Case{false, "connect(settings=false)"}, Case{true, "connect(settings=false)"}}) {
        SCOPED_TRACE(c.reset_policy2);
        // Set before make(), so the new Device is built under this setting.
        manager->config()->set(devio::ConfigItem::ResetPolicy2, c.reset_policy2);
        make();
        ConnectRecorder events;
        events.subscribe(device, inlineExecutor());
        // connected() is true here although no event has been produced yet.
        ASSERT_TRUE(device->connected()); // connection handling has started; nothing reported yet

        sim->disconnect(true);
        ASSERT_TRUE(events.waitForCount(1));
        sim->reconnect();
        ASSERT_TRUE(events.waitForCount(3));
        EXPECT_EQ(events.events(), (std::vector<std::string>{"disconnect", "connect", c.settings_event}));
        EXPECT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::Success);
    }
}

// Diverting input away produces a disconnect (the fourth event). Switching the diverted flags from
// keyboard to mouse produces no event. Ending the diversion produces the connect pair, bringing
// the total to six.
TEST_F(DeviceTest, InputDivertedToAnotherComputerDisconnectsUntilItComesBack) {
    make();
    ConnectRecorder events;
    events.subscribe(device, inlineExecutor());
    ASSERT_TRUE(device->connected()); // connection handling has started
    sim->disconnect(true);
    sim->reconnect();
    ASSERT_TRUE(events.waitForCount(3));

    diversion->set(true, false);
    diversion->fire();
    ASSERT_TRUE(events.waitForCount(4));
    diversion->set(false, true); // keyboard to mouse: only the flags change
    diversion->fire();
    diversion->set(false, false);
    diversion->fire();
    ASSERT_TRUE(events.waitForCount(6));
    EXPECT_EQ(events.events(),
              (std::vector<std::string>{"disconnect", "connect", "connect(settings=false)", "disconnect",
                                        "connect", "connect(settings=false)"}));
}

// Deactivating the session produces a disconnect. The link's drop and return while inactive add
// nothing. Reactivating produces the connect pair, and the deactivate timer never starts because
// it is not configured.
TEST_F(DeviceTest, InactiveSessionReportsNothingUntilItIsActiveAgain) {
    make();
    ConnectRecorder events;
    events.subscribe(device, inlineExecutor());
    ASSERT_TRUE(device->connected());
    manager->set_active_now(false);
    ASSERT_TRUE(events.waitForCount(1));
    sim->disconnect(true);
    sim->reconnect(); // ignored while inactive
    ASSERT_TRUE(sim->waitUntilIdle());
    manager->set_active_now(true);
    ASSERT_TRUE(events.waitForCount(3));
    EXPECT_EQ(events.events(),
              (std::vector<std::string>{"disconnect", "connect", "connect(settings=false)"}));
    EXPECT_FALSE(clock->timer(devio::Device::kDeactivateTimer)->active()); // not configured
}

// While the session is inactive, the read copy marked 0x01 is dropped, and so is the answer to the
// write, since no second 0x02 appears. The write copy 0x02 is still delivered, and after
// reactivation the read copy 0x03 is delivered.
TEST_F(DeviceTest, InactiveSessionDropsReadCopiesButNotWriteCopies) {
    make();
    // Records the kind of each copy and its byte 6 marker. The copies are guarded by a mutex
    // because the Device calls in on its own threads.
    class Traffic : public devio::Subscriber<IIDevice::WriteReport> {
    public:
        void onWriteReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override {
            add("write", report);
        }
        void onReadReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override {
            add("read", report);
        }
        std::vector<std::pair<std::string, Byte>> seen() {
            std::lock_guard lock(mutex);
            return copies;
        }

    private:
        void add(const char* kind, const Bytes& report) {
            std::lock_guard lock(mutex);
            copies.emplace_back(kind, report.at(6));
        }
        std::mutex mutex;
        std::vector<std::pair<std::string, Byte>> copies; // guarded by mutex
    } traffic;
    traffic.subscribe(device, inlineExecutor());
    ASSERT_TRUE(device->connected()); // reading has started
    const auto report = [](Byte marker) { return Bytes{0x11, 0xFF, 0x07, 0x00, 0x00, 0x00, marker}; };

    manager->set_active_now(false);
    // Waiting on a Device job makes sure the Device has taken the change before input is sent.
    device->paths_async().get(); // the Device has taken the change
    sim->sendInput(report(0x01));
    ASSERT_TRUE(sim->waitUntilIdle());
    EXPECT_TRUE(devio::get_and_catch(device->unsequenced_write(protocolRequest(0x02), false)));
    ASSERT_TRUE(sim->waitUntilIdle()); // its answer too
    manager->set_active_now(true);
    device->paths_async().get();
    sim->sendInput(report(0x03));
    ASSERT_TRUE(sim->waitUntilIdle());

    EXPECT_EQ(traffic.seen(), (std::vector<std::pair<std::string, Byte>>{{"write", 0x02}, {"read", 0x03}}));
}

// After reconnection, one more link-up while connected only arms the firmware check timer for 1000
// ms, and a further link-up does not restart it. The first firing comes less than a second after
// the last input report, so it re-arms the timer for 1000 ms. After the clock advances by a
// second, the check runs, the timer stays off and no connect events are added.
TEST_F(DeviceTest, LinkUpWhileConnectedChecksTheFirmwareOnceReportsPauseForASecond) {
    make();
    ConnectRecorder events;
    events.subscribe(device, inlineExecutor());
    ASSERT_TRUE(device->connected());
    sim->disconnect(true);
    sim->reconnect();
    ASSERT_TRUE(events.waitForCount(3));
    // The answer to this request is the input report that makes the first firing too early.
    ASSERT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::Success); // an input report, now

    // A second link-up only arms the firmware check.
    auto link_up = [this] {
        std::shared_ptr<devio::IHardwareDevice> self = hardware;
        hardware->devio::Producer<devio::IIHardwareDevice::Connect>::produce(
            [self](devio::IIHardwareDevice::Connect* target) { target->onConnect(self); }, "test link-up");
    };
    link_up();
    auto timer = clock->timer(devio::Device::kFwcheckTimer);
    ASSERT_TRUE(eventually([&] { return timer->active(); }));
    link_up(); // already armed: not restarted
    device->paths_async().get();
    EXPECT_EQ(timer->starts(), std::vector<int>{1000});

    ASSERT_TRUE(timer->fire()); // a report came less than a second ago: postponed
    ASSERT_TRUE(eventually([&] { return timer->active(); }));
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(timer->fire());
    device->paths_async().get();
    EXPECT_FALSE(timer->active());
    EXPECT_EQ(timer->starts(), (std::vector<int>{1000, 1000}));
    EXPECT_EQ(events.events().size(), 3u);
}

// A link-down from the transport produces a disconnect. The next input report from this USB device
// is enough to produce the connect pair again.
TEST_F(DeviceTest, ReportFromAUsbDeviceBelievedDisconnectedRestoresTheConnection) {
    make();
    ConnectRecorder events;
    events.subscribe(device, inlineExecutor());
    ASSERT_TRUE(device->connected());
    // The transport reports a disconnection that the link does not confirm.
    std::shared_ptr<devio::IHardwareDevice> self = hardware;
    hardware->devio::Producer<devio::IIHardwareDevice::Connect>::produce(
        [self](devio::IIHardwareDevice::Connect* target) { target->onDisconnect(self); }, "test link-down");
    ASSERT_TRUE(events.waitForCount(1));

    sim->sendInput({0x11, 0xFF, 0x07, 0x00}); // any report will do
    ASSERT_TRUE(events.waitForCount(3));
    EXPECT_EQ(events.events(),
              (std::vector<std::string>{"disconnect", "connect", "connect(settings=false)"}));
}

// After removal, the handle is closed and new requests fail with DeviceRemoved, while identity and
// name still answer from what the Device already holds.
TEST_F(DeviceTest, RemovedDeviceClosesItsHardwareAndStillAnswersWhatItKnows) {
    make();
    ASSERT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::Success);
    EXPECT_FALSE(device->isRemoved());
    device->uninitDevice();
    EXPECT_TRUE(device->isRemoved());
    EXPECT_FALSE(sim->isOpen());
    EXPECT_EQ(device->pid(), 0xC0DE);
    EXPECT_EQ(device->path(), "sim://hidpp/0");
    EXPECT_EQ(device->name(), "Simulated HID++ device");
    EXPECT_EQ(outcome(sendOne(protocolRequest(0x22))), ErrorCode::DeviceRemoved);
}

// A job holding the test's locked gate blocks the queue, so connected_async waits behind it. Both
// the Device and its hardware are released before the gate opens, and the job then fails with
// CaptureExpired. With the queue stopped, each synchronous getter instead records JobQueueStopped
// and returns an empty value.
TEST_F(DeviceTest, JobOfAReleasedDeviceFailsWithCaptureExpiredAndAStoppedQueueWithJobQueueStopped) {
    make();
    std::mutex gate;
    std::unique_lock closed(gate);
    devio::executor queue = manager->internal_job_queue();
    queue.run_impl([&gate] { std::lock_guard wait(gate); }, "hold the queue").ignore();
    auto pending = device->connected_async();
    device.reset();
    hardware.reset();
    closed.unlock();
    EXPECT_FALSE(devio::get_and_catch(std::move(pending)));
    EXPECT_EQ(devio::errcode, ErrorCode::CaptureExpired);

    make();
    manager->queue().stop();
    EXPECT_FALSE(device->connected());
    EXPECT_EQ(devio::errcode, ErrorCode::JobQueueStopped);
    EXPECT_TRUE(device->name().empty());
    EXPECT_EQ(devio::errcode, ErrorCode::JobQueueStopped);
}

// For a sensitive request, every copy sent to command and report monitors is cut to at most the 4
// header bytes. The traces contain the header but no parameter pair, in either spacing or case.
TEST_F(DeviceTest, SensitiveRequestShowsOnlyItsHeaderInTracesAndMonitorCopies) {
    testsupport::DevioTraceCapture capture;
    make();
    class Monitor : public devio::Subscriber<IIDevice::CommandMonitor>,
                    public devio::Subscriber<IIDevice::WriteReport> {
    public:
        void onCommandSent(const std::vector<Byte>& command) override { add(command); }
        void onWriteReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override { add(report); }
        void onReadReport(const std::vector<Byte>& report, ErrorCode, unsigned int) override { add(report); }
        void add(const Bytes& bytes) {
            std::lock_guard lock(mutex);
            copies.push_back(bytes);
        }
        std::mutex mutex;
        std::vector<Bytes> copies;
    } monitor;
    // Both bases declare subscribe, so each subscription names its base explicitly.
    monitor.devio::Subscriber<IIDevice::CommandMonitor>::subscribe(device, inlineExecutor());
    monitor.devio::Subscriber<IIDevice::WriteReport>::subscribe(device, inlineExecutor());

    // Root function 1 echoes parameter byte 2 (0xC9) in its answer.
    const Bytes secret{0x10, 0xFF, 0x00, 0x10, 0xA7, 0xB8, 0xC9};
    ASSERT_EQ(outcome(sendOne(secret, Cached::Yes, RequestOptions::Sensitive)), ErrorCode::Success);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(monitor.mutex);
        // One copy each for the command sent, the report written and the report read.
        return monitor.copies.size() >= 3; // sent, written, read
    }));
    {
        std::lock_guard lock(monitor.mutex);
        for (const auto& copy : monitor.copies) {
            EXPECT_LE(copy.size(), 4u);
        }
    }
    const std::string traces = capture.text();
    EXPECT_NE(traces.find("10 ff 00 10"), std::string::npos); // the header is traced
    for (const char* secret_text : {"a7 b8", "b8 c9", "A7B8", "B8C9"}) {
        EXPECT_EQ(traces.find(secret_text), std::string::npos) << secret_text;
    }
}

// A Device that is itself a receiver of the given pairing method.
class ReceiverDevice : public devio::Device, public devio::ReceiverStub {
public:
    // Passes everything but the method on to Device; the pairing method is fixed for the object's
    // life.
    ReceiverDevice(std::shared_ptr<devio::IDeviceManager> manager,
                   std::shared_ptr<devio::IHardwareDevice> hwdev,
                   std::shared_ptr<devio::Configuration> config, int method)
        : Device(std::move(manager), std::move(hwdev), std::move(config)), m_method(method) {}
    int pairing_method() override { return m_method; }
    // shared_from_this requires the object to be owned by a shared_ptr, as the make_shared call in
    // the test below ensures.
    std::shared_ptr<devio::IDevice> device() override { return shared_from_this(); }

private:
    const int m_method;
};

// A plain Device is not a receiver. As a receiver, method 0 counts as BLE Pro, 1 as Ombrix, 2 as
// Ombrix-ready and 3 as none of them. as_receiver is whatever a dynamic cast to IReceiver gives,
// which is null for the plain Device, and the handle is always the hardware's.
TEST_F(DeviceTest, ReceiverFamilyPredicatesFollowTheReceiversOwnPairingMethod) {
    struct Case {
        int method; // -1: not a receiver
        bool ble_pro, ombrix, ombrix_ready;
    };
    const Case cases[] = {
        {-1, false, false, false}, {0, true, false, false}, {1, false, true, false},
        {2, false, false, true},   {3, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        make();
        if (c.method >= 0) {
            device = std::make_shared<ReceiverDevice>(manager, hardware, manager->config(), c.method);
        }
        EXPECT_EQ(device->is_receiver(), c.method >= 0);
        EXPECT_EQ(device->is_ble_pro_receiver(), c.ble_pro);
        EXPECT_EQ(device->is_ombrix_receiver(), c.ombrix);
        EXPECT_EQ(device->is_ombrix_ready_receiver(), c.ombrix_ready);
        // On USB it is paired to nothing, whatever it is.
        EXPECT_FALSE(device->is_ble_pro_device() || device->is_ombrix_device() || device->is_ombrix_ready_device());
        const auto as_receiver = device->as_receiver();
        EXPECT_EQ(as_receiver.get(), std::dynamic_pointer_cast<devio::IReceiver>(device).get());
        EXPECT_EQ(device->hardware_handle(), hardware->handle());
    }
}

// Once the naming executor is shared as the internal queue, a new Device's handle_async runs
// exactly one job, and that job's name is empty.
TEST_F(DeviceTest, NativeHandleIsAskedForInAnUnnamedJob) {
    make();
    auto naming = std::make_shared<testsupport::NamingExecutor>();
    manager->share_internal_job_queue(devio::executor(naming));
    auto named = devio::Device::CreateDevice(manager, hardware, manager->config());

    EXPECT_EQ(named->handle_async().get(), hardware->handle());
    EXPECT_EQ(naming->names(), std::vector<std::string>{""});
}

// A hub's accessory bus as the Device sees it: a bus with a neutral receiver face.
class FakeAccessoryBus : public devio::IAccessoryBus, public devio::IHardwareBus, public devio::ReceiverStub {
public:
    // Reports no device behind the bus and accepts index changes without doing anything.
    std::shared_ptr<devio::IDevice> device() override { return {}; }
    std::vector<std::shared_ptr<devio::IHardwareDevice>> devices() override { return {}; }
    void set_index_state(unsigned int, bool, bool, int, const std::string&, unsigned int) override {}
};

// A Device over a slot of a simulated receiver.
class PairedDeviceTest : public DeviceFixture {
protected:
    // The simulated device is paired into a slot of a simulated receiver, and the hardware
    // returned for that slot backs the new Device.
    void makePaired() {
        sim = std::make_shared<testsupport::SimulatedHidppDevice>();
        receiver = std::make_shared<testsupport::SimulatedReceiver>();
        hardware = receiver->pair(sim, manager->internal_job_queue());
        device = devio::Device::CreateDevice(manager, hardware, manager->config());
        device->initDevice(manager);
    }

    // Waits for the result, discards any value and returns the errcode that get_and_catch left.
    template <typename T>
    static ErrorCode failure(devio::future<T> result) {
        devio::get_and_catch(std::move(result));
        return devio::errcode;
    }

    std::shared_ptr<testsupport::SimulatedReceiver> receiver;
    // Keeps the fake hub bus alive, since the hardware holds its bus only through a weak_ptr.
    std::shared_ptr<devio::IAccessoryBus> accessory_bus;
};

// Pairing and BLE Pro records come from slot 0. A failed read passes its code through and keeps
// nothing. The first successful read of each record is kept, so clearing the slot's records leaves
// later calls unchanged. The receiver therefore sees 4 reads: two that failed and one of each
// record.
TEST_F(PairedDeviceTest, PairingRecordsComeFromTheSlotWhichKeepsTheFirstItObtains) {
    makePaired();
    testsupport::SimulatedReceiver::PairingRecords records;
    records.pairing = {0x11223344, 0x55667788, 0x4082};
    records.ble_pro.byte_14 = 7;
    records.ble_pro.byte_15 = 0xCAFE;
    records.ble_pro.byte_16_zero = true;
    receiver->setPairingRecords(0, records);

    // A failed register read passes through and keeps nothing.
    receiver->failPairingReads(ErrorCode::Hpp10Busy);
    EXPECT_EQ(failure(device->pairing_info()), ErrorCode::Hpp10Busy);
    EXPECT_EQ(failure(device->ble_pro_pairing_info()), ErrorCode::Hpp10Busy);
    receiver->failPairingReads(std::nullopt);

    const auto first = device->pairing_info().get();
    const auto ble_pro = device->ble_pro_pairing_info().get();
    receiver->setPairingRecords(0, {});
    const auto second = device->pairing_info().get();
    for (const auto& record : {first, second}) {
        EXPECT_EQ(record.byte_11, 0x11223344);
        EXPECT_EQ(record.byte_9, 0x55667788);
        EXPECT_EQ(record.pid, 0x4082);
    }
    EXPECT_EQ(ble_pro.byte_14, 7);
    EXPECT_EQ(ble_pro.byte_15, 0xCAFE);
    EXPECT_TRUE(ble_pro.byte_16_zero);
    EXPECT_EQ(device->ble_pro_pairing_info().get().byte_15, 0xCAFE);
    EXPECT_EQ(receiver->pairingReads(), 4); // two failed, one of each record
}

// Once the receiver is gone, both reads fail with DeviceRemoved. A Device that is not on a
// receiver slot gets futures that are already failed while the queue is still blocked, so no job
// was needed to produce WrongType.
TEST_F(PairedDeviceTest, PairingRecordsOfAGoneReceiverOrAnUnpairedDeviceFail) {
    makePaired();
    receiver.reset();
    EXPECT_EQ(failure(device->pairing_info()), ErrorCode::DeviceRemoved);
    EXPECT_EQ(failure(device->ble_pro_pairing_info()), ErrorCode::DeviceRemoved);

    // Not a receiver slot: failed already when the call returns, with no job.
    make();
    std::mutex gate;
    std::unique_lock closed(gate);
    auto held = manager->internal_job_queue().run_impl([&gate] { std::lock_guard wait(gate); }, "hold the queue");
    auto pairing = device->pairing_info();
    auto ble_pro = device->ble_pro_pairing_info();
    EXPECT_TRUE(pairing.get_shared_state()->is_ready());
    EXPECT_TRUE(ble_pro.get_shared_state()->is_ready());
    closed.unlock();
    // Waits for the blocking job to finish before the gate it waits on is destroyed.
    held.get(); // the gate outlives the job that waits on it
    EXPECT_EQ(failure(std::move(pairing)), ErrorCode::WrongType);
    EXPECT_EQ(failure(std::move(ble_pro)), ErrorCode::WrongType);
}

// A paired Device finds the simulated receiver, and a Device on the Accessory bus type finds the
// hub's bus. In both cases has_receiver is true and is_receiver false. The device predicates
// follow the receiver's pairing method, and the accessory matches none of them.
TEST_F(PairedDeviceTest, DevicePredicatesFollowThePairingMethodOfTheReceiverFound) {
    struct Case {
        const char* name;
        int method; // -1: an accessory behind a hub's bus
        bool ble_pro, ombrix, ombrix_ready;
    };
    const Case cases[] = {
        {"BLE Pro receiver", 0, true, false, false},
        {"Ombrix receiver", 1, false, true, false},
        {"Ombrix-ready receiver", 2, false, false, true},
        {"accessory", -1, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<devio::IReceiver> expected;
        if (c.method >= 0) {
            makePaired();
            receiver->setPairingMethod(c.method);
            expected = receiver;
        } else {
            auto hub_bus = std::make_shared<FakeAccessoryBus>();
            testsupport::SimConfig config;
            config.bus_type = static_cast<int>(devio::BusType::Accessory);
            make(config);
            // Only a weak_ptr is handed over, so accessory_bus keeps the bus alive for the rest of
            // the case.
            hardware->setBus(std::weak_ptr<devio::IHardwareBus>(hub_bus));
            expected = hub_bus;
            accessory_bus = hub_bus;
        }
        EXPECT_EQ(device->receiver(), expected);
        EXPECT_TRUE(device->has_receiver());
        EXPECT_FALSE(device->is_receiver());
        EXPECT_EQ(device->is_ble_pro_device(), c.ble_pro);
        EXPECT_EQ(device->is_ombrix_device(), c.ombrix);
        EXPECT_EQ(device->is_ombrix_ready_device(), c.ombrix_ready);
    }
}

// Records a Device's AttributeChange events as they are produced.
class AttributeRecorder : public devio::Subscriber<IIDevice::AttributeChange>, public testsupport::EventLog {
public:
    // Each callback adds a fixed string to the event log, which the tests compare in order.
    void onBecomeAccessoryBus(std::shared_ptr<devio::IDevice>) override { add("become hub"); }
    void onRemoveAccessoryBus(std::shared_ptr<devio::IDevice>) override { add("remove hub"); }
};

class HubDeviceTest : public DeviceFixture {
protected:
    // Releases the Device and then its own manager before the fixture's teardown runs.
    void TearDown() override {
        device.reset();
        hub_manager.reset();
        DeviceFixture::TearDown();
    }

    // A Device whose manager makes its accessory buses with a fake factory; itself a receiver of
    // the given pairing method, or not (-1).
    void makeHub(int receiver_method = -1) {
        // Uses the library's own DeviceManager, because only it offers an accessory bus factory.
        hub_manager = devio::DeviceManager::create();
        // The factory checks that it was called by this manager for this Device, and it records
        // every bus it makes, so tests can count them.
        hub_manager->set_accessory_bus_factory(
            [this](std::shared_ptr<devio::IDeviceManager> by, std::shared_ptr<devio::IDevice> hub) {
                EXPECT_EQ(by, hub_manager);
                EXPECT_EQ(hub, device);
                buses_made.push_back(std::make_shared<FakeAccessoryBus>());
                return buses_made.back();
            });
        sim = std::make_shared<testsupport::SimulatedHidppDevice>();
        // The hardware runs on the hub manager's queue, not on the fixture's queue.
        hardware = testsupport::SimulatedHardwareDevice::create(sim, hub_manager->internal_job_queue());
        auto config = std::make_shared<devio::Configuration>();
        device = receiver_method < 0
                     ? devio::Device::CreateDevice(hub_manager, hardware, config)
                     : std::make_shared<ReceiverDevice>(hub_manager, hardware, config, receiver_method);
        attributes.subscribe(device, inlineExecutor());
    }

    std::shared_ptr<devio::DeviceManager> hub_manager;
    std::vector<std::shared_ptr<FakeAccessoryBus>> buses_made;
    AttributeRecorder attributes;
};

// For both a plain Device and a receiver of method 1, disabling before any bus exists announces
// nothing. The first enable makes a single bus, and later enables return it. as_receiver then
// prefers the bus's neutral face, with kPairingNone, over the Device's own. Disabling announces
// "remove hub" but keeps the bus, and enabling again neither builds a new one nor announces again.
TEST_F(HubDeviceTest, OneBusAndOneAnnouncementKeptAfterRemovalAndPreferredAsTheReceiver) {
    for (const int receiver_method : {-1, 1}) {
        SCOPED_TRACE(receiver_method);
        buses_made.clear();
        attributes.clear();
        makeHub(receiver_method);
        device->disable_accessory_bus(); // not a hub: nothing to announce
        EXPECT_EQ(device->as_receiver(), std::dynamic_pointer_cast<devio::IReceiver>(device));

        const auto bus = device->enable_accessory_bus();
        ASSERT_TRUE(bus);
        EXPECT_EQ(device->enable_accessory_bus(), bus);
        EXPECT_EQ(device->is_accessory_bus(), bus);
        const auto face = device->as_receiver();
        ASSERT_TRUE(face);
        EXPECT_EQ(face, std::dynamic_pointer_cast<devio::IReceiver>(bus));
        EXPECT_EQ(face->pairing_method(), devio::IIReceiver::kPairingNone);

        device->disable_accessory_bus();
        EXPECT_EQ(device->is_accessory_bus(), bus);
        EXPECT_EQ(device->as_receiver(), face);
        EXPECT_EQ(device->enable_accessory_bus(), bus);
        EXPECT_EQ(buses_made.size(), 1u);
        EXPECT_EQ(attributes.events(), (std::vector<std::string>{"become hub", "remove hub"}));
    }
}

// When no bus can be made, enable returns empty and records why: ShuttingDown with the manager
// gone, Failure with text when there is no factory, and the thrown exception's code when the
// factory throws. "become hub" is announced each time anyway.
TEST_F(HubDeviceTest, WithoutABusTheReasonIsRecordedAndTheAnnouncementStillMade) {
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<devio::DeviceManager>&)> arrange;
        ErrorCode code;
        std::string text;
    };
    const Case cases[] = {
        {"manager gone", [](auto& owner) { owner.reset(); }, ErrorCode::ShuttingDown, ""},
        {"manager without a factory", [](auto& owner) { owner->set_accessory_bus_factory(nullptr); },
         ErrorCode::Failure, "no accessory bus factory"},
        {"factory failing",
         [](auto& owner) {
             owner->set_accessory_bus_factory([](auto, auto) -> std::shared_ptr<devio::IAccessoryBus> {
                 throw devio::DevioExceptionNotConnected(nullptr, 0);
             });
         },
         ErrorCode::NotConnected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        attributes.clear();
        makeHub();
        // The Device was built with hub_manager before arrange changes or drops it.
        c.arrange(hub_manager);
        EXPECT_FALSE(device->enable_accessory_bus());
        EXPECT_EQ(devio::errcode, c.code);
        // errcode_str's text is compared as "" when c_str gives null.
        const char* text = devio::errcode_str.c_str();
        EXPECT_EQ(std::string(text ? text : ""), c.text);
        EXPECT_FALSE(device->is_accessory_bus());
        EXPECT_EQ(attributes.events(), std::vector<std::string>{"become hub"});
    }
    // A device manager that is not the library's own has no factory either.
    attributes.clear();
    // The fixture's make() builds the Device on the fixture's manager, which has no accessory bus
    // factory.
    make();
    attributes.subscribe(device, inlineExecutor());
    EXPECT_FALSE(device->enable_accessory_bus());
    EXPECT_EQ(devio::errcode, ErrorCode::Failure);
    EXPECT_EQ(attributes.events(), std::vector<std::string>{"become hub"});
}

} // namespace device_test
} // namespace devicetest
