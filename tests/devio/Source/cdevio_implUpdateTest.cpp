// A firmware update through the library facade, as the application's update core drives it: the
// device arrives through the manager's HID bus (on USB, or paired to a receiver on USB), its battery
// is read, it is switched into its bootloader, which appears anew, takes a 4 KiB image and restarts
// into the application with the new version; and the ways such an update stops early.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature00c1DFUControl.h"
#include "devio/Source/Features/Feature00c3DFUControl.h"
#include "devio/Source/Features/Feature00d0DFU.h"
#include "devio/Source/Features/Feature1000BatteryUnifiedLeveStatus.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/cdevio_impl.h"
#include "support/DfuTransferDriver.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/InMemoryHidLayer.h"
#include "support/SimulatedReceiver.h"

namespace cdevio_impl_update_test {

using devio::IDevice;
using devio::IIDevice;
using devio::IIDeviceManager;
using testsupport::DfuTransferDriver;
using testsupport::eventually;
using testsupport::InMemoryHidLayer;
using testsupport::SimDfuSettings;
using testsupport::SimDfuStep;
using testsupport::SimulatedHidppDevice;
using testsupport::SimulatedReceiver;
using Kind = DfuTransferDriver::Result::Kind;

constexpr int kPid = 0xC0DE;
constexpr std::uint32_t kUnitId = 0x5EED1234;
constexpr std::uint16_t kVersion = 0x0100;
constexpr std::uint16_t kUpdatedVersion = 0x0305;
constexpr int kReceiverPid = 0xFF02; // its simulator lists it in the library's receiver table
constexpr int kReceiverSlots = 6;
constexpr int kSlot = 0;
constexpr std::size_t kImageSize = 4096;
constexpr std::size_t kBlockSize = 16;
constexpr std::chrono::milliseconds kWaitBound{5000};
constexpr std::uint8_t kBatteryLevel = 70;
constexpr std::uint8_t kCriticalLevel = 10;
const std::string kUsbPath = "/usb/1-2";
const std::string kReceiverPath = "/usb/1-3";

enum class Link { Usb, Receiver };

std::vector<std::uint8_t> image() {
    std::vector<std::uint8_t> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 8));
    }
    return bytes;
}

devio::safe_executor inline_executor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

class ArrivalLog : public devio::Subscriber<IIDeviceManager::ArrivalRemoval> {
public:
    void onDeviceArrival(std::shared_ptr<IDevice> device) override {
        log.add(testsupport::marked('+', device->path()));
    }
    void onDeviceRemoval(std::shared_ptr<IDevice> device) override {
        log.add(testsupport::marked('-', device->path()));
    }
    std::size_t count(const std::string& event) const {
        const auto events = log.events();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    testsupport::EventLog log;
};

class ConnectLog : public devio::Subscriber<IIDevice::Connect> {
public:
    void onConnect(std::shared_ptr<IDevice>) override { log.add("connect"); }
    void onDisconnect(std::shared_ptr<IDevice>) override { log.add("disconnect"); }
    void onFirmwareChanged(std::shared_ptr<IDevice>) override { log.add("firmware changed"); }
    std::size_t count(const std::string& event) const {
        const auto events = log.events();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    testsupport::EventLog log;
};

class TimeoutLog : public devio::IIFeature00c3DFUControl::Events {
public:
    void onDfuTimeoutEvent() override { log.add("time-out"); }
    testsupport::EventLog log;
};

// One device with an update side, plugged in where the row says, and a facade of its own whose
// manager finds it through the in-memory HID stack.
class PluggedDevice {
public:
    PluggedDevice(Link link, SimDfuSettings settings) {
        if (link == Link::Usb) {
            testsupport::SimConfig config;
            config.pid = kPid;
            config.path = kUsbPath;
            m_sim = std::make_shared<SimulatedHidppDevice>(config);
            equip(settings);
            m_node = m_layer.add_node(kUsbPath, InMemoryHidLayer::hidpp_properties(kPid), m_sim);
            // A restart leaves the bus and comes back on the same port as a new arrival.
            m_sim->setRestartHook([this](bool) { replug(); });
        } else {
            m_receiver = std::make_shared<SimulatedReceiver>(
                testsupport::SimReceiverConfig{kReceiverPid, kReceiverPath, kReceiverSlots});
            m_sim = m_receiver->place(kSlot, kPid);
            equip(settings);
            const std::shared_ptr<SimulatedHidppDevice> wire(m_receiver, &m_receiver->wire());
            m_node = m_layer.add_node(kReceiverPath, InMemoryHidLayer::hidpp_properties(kReceiverPid), wire);
        }
        // The switches first, so that the buses come up once, when the arrivals are subscribed.
        m_facade.config_set(devio::ConfigItem::Usb, true);
        m_facade.config_set(devio::ConfigItem::Ombrix, true);
        std::shared_ptr<devio::Producer<IIDeviceManager::ArrivalRemoval>> producer = m_facade;
        m_arrivals.subscribe(producer, inline_executor());
    }

    ~PluggedDevice() {
        // A restart on its way finishes before what its hook uses goes.
        m_sim->setRestartHook([](bool) {});
        m_sim->waitUntilIdle();
        {
            // The producer shares the manager's ownership: held over the shutdown, it would keep the
            // manager from ending there.
            std::shared_ptr<devio::Producer<IIDeviceManager::ArrivalRemoval>> producer = m_facade;
            m_arrivals.unsubscribe(producer);
        }
        const std::weak_ptr<devio::IDeviceManager> manager = m_facade.get_existing_impl();
        m_facade.shutdown();
        // Nothing of the update (its devices, the bootloader's arrival, a restart) keeps the manager
        // past the shutdown, which otherwise waits out its bound for every row.
        EXPECT_TRUE(manager.expired()) << "the manager outlived its shutdown";
        std::lock_guard lock(m_mutex);
        m_layer.remove_node(m_node);
    }

    PluggedDevice(const PluggedDevice&) = delete;
    PluggedDevice& operator=(const PluggedDevice&) = delete;

    // The device as the manager lists it, once it is not `other` and answers for `T`.
    template <typename T>
    std::pair<std::shared_ptr<IDevice>, std::shared_ptr<T>> await(const std::shared_ptr<IDevice>& other = {}) {
        std::pair<std::shared_ptr<IDevice>, std::shared_ptr<T>> found;
        const bool seen = eventually([&] {
            for (const auto& device : m_facade.devices()) {
                if (device->pid() != kPid || device == other) {
                    continue;
                }
                if (auto feature = device->feature<T>()) {
                    found = {device, std::move(feature)};
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(seen) << "no device answering for " << typeid(T).name() << ": " << devio::errstring();
        return found;
    }

    // Behind the receiver: the slot's link goes down and up again, as the receiver announces a
    // restart. The test calls it once the host has taken the answer to the command that restarted
    // the device: a real device's restart takes longer than its answer's way to the host, while the
    // simulator's takes no time.
    void relink() {
        m_receiver->link(kSlot, false);
        m_receiver->link(kSlot, true);
    }

    SimulatedHidppDevice& sim() { return *m_sim; }
    const ArrivalLog& arrivals() const { return m_arrivals; }

private:
    void equip(SimDfuSettings settings) {
        m_sim->addFeature(0x1000);
        testsupport::SimBattery battery;
        battery.level = kBatteryLevel;
        battery.critical_level = kCriticalLevel;
        m_sim->setBattery(battery);
        testsupport::SimFirmware firmware;
        firmware.entities.push_back({0, "MPM", kVersion, 0, true});
        firmware.unit_id = kUnitId;
        m_sim->setFirmware(firmware);
        settings.image_size = kImageSize;
        settings.updated_version = kUpdatedVersion;
        m_sim->enableDfu(settings);
    }

    // On the simulator's read thread, after the restart's link events.
    void replug() {
        std::lock_guard lock(m_mutex);
        m_layer.remove_node(m_node);
        m_node = m_layer.add_node(kUsbPath, InMemoryHidLayer::hidpp_properties(kPid), m_sim);
    }

    InMemoryHidLayer& m_layer = InMemoryHidLayer::installed();
    std::shared_ptr<SimulatedReceiver> m_receiver;
    std::shared_ptr<SimulatedHidppDevice> m_sim;
    std::mutex m_mutex;
    devio::IOHIDDeviceRef m_node; // m_mutex
    devio::CDevio m_facade;
    ArrivalLog m_arrivals;
};

// The version of the application entity and the unit id, as the device reports them now.
struct Identity {
    int version = -1;
    unsigned int unit_id = 0;
};

Identity identity(IDevice& device) {
    Identity read;
    const auto firmware = device.feature<devio::IFeature0003FirmwareInfo>();
    if (!firmware) {
        return read;
    }
    unsigned short version = 0;
    int type = -1;
    if (!firmware->GetEntityCount(nullptr, &read.unit_id, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  devio::Cached::No) ||
        !firmware->GetFwInfo(0, &type, nullptr, &version, nullptr, nullptr, nullptr, devio::Cached::No)) {
        return read;
    }
    read.version = version;
    return read;
}

class CDevioUpdateTest : public ::testing::Test {
protected:
    ~CDevioUpdateTest() override { testsupport::FakeDeviceClock::uninstall(); }

    // Switches the application into its bootloader through the row's DFU-control generation.
    static bool switchToBootloader(IDevice& device, std::uint16_t control_id) {
        if (control_id == 0x00C1) {
            const auto control = device.feature<devio::IFeature00c1DFUControl>();
            return control && control->SetDFUControl(true, 0, 0, 0);
        }
        const auto control = device.feature<devio::IFeature00c3DFUControl>();
        return control && control->setDfuControl(true, 0);
    }

    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
};

TEST_F(CDevioUpdateTest, AnImageReachesTheBootloaderAndTheDeviceComesBackUpdated) {
    struct Row {
        const char* what;
        Link link;
        std::uint16_t control_id;
    };
    const Row rows[] = {
        {"on USB, a switch that restarts unanswered", Link::Usb, 0x00C3},
        {"behind a receiver, a switch that answers first", Link::Receiver, 0x00C1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PluggedDevice plugged(row.link, {.control_id = row.control_id});
        auto [application, battery] = plugged.await<devio::IFeature1000BatteryUnifiedLevelStatus>();
        ASSERT_NE(battery, nullptr);
        short level = 0;
        unsigned int critical = 0;
        ASSERT_TRUE(battery->GetBatteryCapability(nullptr, nullptr, nullptr, &critical)) << devio::errstring();
        ASSERT_TRUE(battery->GetBatteryLevelStatus(&level, nullptr, nullptr)) << devio::errstring();
        EXPECT_EQ(level, kBatteryLevel);
        EXPECT_EQ(critical, kCriticalLevel);
        battery.reset();

        ConnectLog connections;
        connections.subscribe(application, inline_executor());
        ASSERT_TRUE(switchToBootloader(*application, row.control_id)) << devio::errstring();
        ASSERT_TRUE(plugged.sim().waitFor([](const auto& counts) { return counts.restarts == 1; }));
        // On USB the bootloader is a new arrival; behind the receiver the same device, once its link
        // came back and it found its firmware changed (and forgot what it knew, which a lookup must
        // not overlap).
        const auto before = row.link == Link::Usb ? application : nullptr;
        if (row.link == Link::Receiver) {
            plugged.relink();
            ASSERT_TRUE(eventually([&] { return connections.count("firmware changed") == 1; }));
            EXPECT_EQ(connections.count("disconnect"), 1u);
        }
        auto [bootloader, dfu] = plugged.await<devio::IFeature00d0DFU>(before);
        ASSERT_NE(dfu, nullptr);
        EXPECT_EQ(bootloader->pid(), kPid);
        EXPECT_EQ(identity(*bootloader).unit_id, kUnitId);
        if (row.link == Link::Receiver) {
            EXPECT_EQ(bootloader, application);
        }

        DfuTransferDriver driver(dfu, image(), kWaitBound);
        const auto result = driver.run();
        EXPECT_EQ(result.kind, Kind::Done);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(driver.packetsSent(), kImageSize / kBlockSize - 1);
        EXPECT_EQ(plugged.sim().dfuImage(), image());
        dfu.reset();

        ASSERT_TRUE(plugged.sim().waitFor([](const auto& counts) { return counts.restarts == 2; }));
        if (row.link == Link::Receiver) {
            plugged.relink();
            ASSERT_TRUE(eventually([&] { return connections.count("firmware changed") == 2; }));
        }
        const auto from = row.link == Link::Usb ? bootloader : nullptr;
        std::shared_ptr<IDevice> updated;
        ASSERT_TRUE(eventually([&] {
            auto [device, level_status] = plugged.await<devio::IFeature1000BatteryUnifiedLevelStatus>(from);
            updated = device;
            return device && identity(*device).version == kUpdatedVersion;
        }));
        EXPECT_EQ(identity(*updated).unit_id, kUnitId);
        EXPECT_EQ(plugged.sim().dfuImage(), image()) << "kept over the restart";
        if (row.link == Link::Usb) {
            EXPECT_EQ(plugged.arrivals().count("+" + kUsbPath), 3u);
            EXPECT_EQ(plugged.arrivals().count("-" + kUsbPath), 2u);
        } else {
            EXPECT_EQ(updated, application);
        }
        connections.unsubscribe(application);
    }
}

TEST_F(CDevioUpdateTest, ATransferStopsWhereTheBootloaderSaysOrAtTheDriversBound) {
    enum class Nudge { None, Engine, Driver };
    struct Row {
        const char* what;
        SimDfuStep step; // at packet 5
        Kind kind;
        std::uint8_t status;
        devio::ErrorCode error;
        Nudge nudge;
    };
    const Row rows[] = {
        {"error status", SimDfuStep::answer(0x0F), Kind::DeviceStatus, 0x0F, devio::ErrorCode::Success, Nudge::None},
        {"silence", SimDfuStep::silence(), Kind::CommandFailed, 0, devio::ErrorCode::NoResponse, Nudge::Engine},
        {"wait, then a notification", SimDfuStep::wait(3, 1), Kind::Done, 2, devio::ErrorCode::Success, Nudge::None},
        {"wait, then nothing", SimDfuStep::wait(3, std::nullopt), Kind::TimedOut, 0, devio::ErrorCode::Success,
         Nudge::Driver},
    };
    clock->expireAtOnce("back-off");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PluggedDevice plugged(Link::Usb, {.control_id = 0x00C3});
        const auto application = plugged.await<devio::IFeature00c3DFUControl>().first;
        ASSERT_NE(application, nullptr);
        ASSERT_TRUE(switchToBootloader(*application, 0x00C3)) << devio::errstring();
        auto dfu = plugged.await<devio::IFeature00d0DFU>(application).second;
        ASSERT_NE(dfu, nullptr);
        auto& sim = plugged.sim();
        sim.setDfuStep(5, row.step);
        const auto sent_before = sim.requests().size();
        const auto packet5 = [dfu_call = sim.featureCall(0x00D0, 5 & 3), data = image()](const testsupport::Report& r) {
            return dfu_call(r) && r.size() >= 4 + kBlockSize &&
                   std::equal(data.begin() + 5 * kBlockSize, data.begin() + 6 * kBlockSize, r.begin() + 4);
        };

        DfuTransferDriver driver(dfu, image(), kWaitBound);
        auto running = std::async(std::launch::async, [&driver] { return driver.run(); });
        if (row.nudge == Nudge::Engine) {
            ASSERT_TRUE(testsupport::expireEachWaitFor(*clock, sim, packet5, [&running] {
                return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }));
        } else if (row.nudge == Nudge::Driver) {
            ASSERT_TRUE(eventually([&] { return driver.waiting(); }));
            ASSERT_TRUE(clock->expireRunningWait());
        }
        const auto result = running.get();
        EXPECT_EQ(result.kind, row.kind);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.error, row.error) << devio::error_code_name(result.error);
        if (row.kind == Kind::Done) {
            EXPECT_EQ(sim.dfuImage(), image());
            continue;
        }
        // Nothing follows packet 5: no later packet and no restart.
        const auto requests = sim.requests();
        const auto dfu_call = sim.featureCall(0x00D0);
        const auto after = std::count_if(requests.begin() + static_cast<long>(sent_before), requests.end(),
                                         [&](const testsupport::Report& r) { return dfu_call(r) && !packet5(r); });
        EXPECT_EQ(after, 5) << "the start and packets 1 to 4 only, besides packet 5";
        EXPECT_EQ(driver.packetsSent(), 5u);
        EXPECT_EQ(sim.counts().restarts, 1u);
        if (row.nudge == Nudge::Driver) {
            EXPECT_EQ(clock->waits("dfu status wait").back(), kWaitBound.count());
        }
    }
}

TEST_F(CDevioUpdateTest, ASwitchThatWaitsForAPowerCycleGoesOnWithOneAndTimesOutWithout) {
    struct Row {
        const char* what;
        bool power_cycle;
    };
    for (const Row row : {Row{"power cycled", true}, Row{"left alone", false}}) {
        SCOPED_TRACE(row.what);
        PluggedDevice plugged(Link::Usb, {.control_id = 0x00C3, .timeout_seconds = 20, .action_type = 1});
        auto [application, control] = plugged.await<devio::IFeature00c3DFUControl>();
        ASSERT_NE(control, nullptr);
        TimeoutLog timeouts;
        control->manual_subscribe(&timeouts, inline_executor());
        devio::Byte timeout = 0;
        devio::IIFeature00c3DFUControl::ActionType action{};
        ASSERT_TRUE(control->getDfuControl(nullptr, nullptr, &timeout, &action, nullptr)) << devio::errstring();
        EXPECT_EQ(timeout, 20);
        EXPECT_EQ(action, devio::IIFeature00c3DFUControl::ActionType{1});
        ASSERT_TRUE(control->setDfuControl(true, 0)) << devio::errstring();
        ASSERT_TRUE(eventually([&] { return !clock->waits("dfu-control time-out").empty(); }));
        if (row.power_cycle) {
            plugged.sim().powerCycle();
            EXPECT_NE(plugged.await<devio::IFeature00d0DFU>(application).second, nullptr);
            EXPECT_EQ(timeouts.log.count(), 0u);
        } else {
            ASSERT_TRUE(clock->expireRunningWait());
            EXPECT_TRUE(eventually([&] { return timeouts.log.count() == 1; }));
            EXPECT_FALSE(plugged.sim().inBootloader());
            EXPECT_EQ(plugged.sim().counts().restarts, 0u);
        }
        control->manual_unsubscribe(&timeouts);
    }
}

} // namespace cdevio_impl_update_test
