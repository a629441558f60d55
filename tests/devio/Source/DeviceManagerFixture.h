#pragma once

// What the device manager's bus, arrival and activity tests share: a manager whose plain devices
// are scriptable fakes, a platform bus made by the test, receivers made as fake receivers, the fake
// clock, and a recorder of arrivals and removals.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceManager.h"
#include "devio/Source/HidBus.h"
#include "devio/Source/ReceiverTable.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeManagedDevice.h"
#include "support/ReceiverTestRows.h"
#include "support/ScriptedBus.h"
#include "support/SimulatedHardwareDevice.h"

namespace devio::test {

class TestManager : public DeviceManager {
public:
    using BusSet = DeviceManager::BusSet;
    struct State {
        bool connected;
        int retry_count;
        BusSet registered;
        BusSet hardware;
        BusSet retry;
    };

    static std::shared_ptr<TestManager> make() { return std::make_shared<TestManager>(CreateKey{}); }
    explicit TestManager(CreateKey key) : DeviceManager(key) {}

    // Plain devices are fakes unless a test asks for real ones; receivers go through the maker.
    std::shared_ptr<IDevice> makeDevice(std::shared_ptr<IHardwareDevice> hwdev, BusType bus_type, int pid) override {
        if (real_devices || (mirror(ConfigItem::Ombrix) && ReceiverTable::slots(bus_type, pid))) {
            return DeviceManager::makeDevice(std::move(hwdev), bus_type, pid);
        }
        auto device = std::make_shared<testsupport::FakeManagedDevice>(shared_from_this(), std::move(hwdev));
        device->initDevice(shared_from_this());
        return device;
    }

    // Read on the job thread, after every job posted before.
    State state() {
        return internal_job_queue()
            .run_impl([this] {
                return State{m_connected, m_retry_count, m_registered_busses, m_hardware_busses, m_retry_busses};
            })
            .get();
    }

    // The add-bus retry timer of the last bring-up; device timers share its id on the clock.
    std::shared_ptr<testsupport::FakeTimer> retry_timer() {
        return std::dynamic_pointer_cast<testsupport::FakeTimer>(
            internal_job_queue().run_impl([this] { return m_timer; }).get());
    }

    std::atomic<bool> real_devices{false};
};

// Records arrivals ("+path") and removals ("-path") in the order produced.
class ArrivalRecorder : public Subscriber<IIDeviceManager::ArrivalRemoval>, public testsupport::EventLog {
public:
    void onDeviceArrival(std::shared_ptr<IDevice> device) override {
        add(testsupport::marked('+', device->path()));
    }
    void onDeviceRemoval(std::shared_ptr<IDevice> device) override {
        add(testsupport::marked('-', device->path()));
    }
};

class UnreportedRecorder : public Subscriber<IIDeviceManager::UnreportedError> {
public:
    struct Report {
        std::string context;
        ErrorCode code;
        std::string text;
        unsigned long sys;
    };
    void onUnreportedError(const char* context, ErrorCode code, const char* text, unsigned long sys) override {
        std::lock_guard lock(m_mutex);
        m_reports.push_back({context, code, text ? text : "", sys});
    }
    std::vector<Report> reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    std::mutex m_mutex;
    std::vector<Report> m_reports; // guarded by m_mutex
};

inline safe_executor inline_delivery() {
    return safe_executor(immediate().get_executor_impl());
}

class DeviceManagerFixture : public ::testing::Test {
protected:
    DeviceManagerFixture() {
        HidBus::set_maker([this](std::shared_ptr<IDeviceManager>) -> std::shared_ptr<IHardwareBus> {
            std::lock_guard lock(m_mutex);
            auto bus = std::make_shared<testsupport::ScriptedBus>();
            prepare_bus(*bus);
            place_on(bus);
            m_platform_busses.push_back(bus);
            return bus;
        });
        manager = TestManager::make();
        manager->set_receiver_maker([this](std::shared_ptr<IDeviceManager> owner, std::shared_ptr<IHardwareDevice> hwdev,
                                           int slots, std::shared_ptr<Configuration>) -> std::shared_ptr<IDevice> {
            auto receiver = std::make_shared<testsupport::FakeReceiver>(std::move(owner), std::move(hwdev), slots);
            prepare_receiver(*receiver);
            place_on(receiver);
            std::lock_guard lock(m_mutex);
            m_receivers.push_back(receiver);
            return receiver;
        });
    }
    ~DeviceManagerFixture() override {
        recorder.reset();
        manager.reset();
        HidBus::set_maker({});
        testsupport::FakeDeviceClock::uninstall();
    }

    // A simulated hardware device; placed on `bus` when one is given.
    static std::shared_ptr<testsupport::SimulatedHardwareDevice>
    hardware(const std::string& path, int pid, BusType type = BusType::Usb, std::shared_ptr<IHardwareBus> bus = nullptr) {
        testsupport::SimConfig config;
        config.path = path;
        config.pid = pid;
        config.bus_type = static_cast<int>(type);
        auto device = testsupport::SimulatedHardwareDevice::create(std::make_shared<testsupport::SimulatedHidppDevice>(config));
        device->setBus(bus);
        return device;
    }
    // A bus's simulated devices report it as their bus, as a bus's devices do.
    static void place_on(const std::shared_ptr<testsupport::ScriptedBus>& bus) {
        for (const auto& device : bus->listed()) {
            if (const auto simulated = std::dynamic_pointer_cast<testsupport::SimulatedHardwareDevice>(device)) {
                if (!simulated->bus()) {
                    simulated->setBus(bus);
                }
            }
        }
    }
    // A receiver's product id from the tests' rows, which the fixture lists in the receiver table.
    static int receiver_pid(std::size_t row = 0) { return testsupport::receiverTestRows().at(row).pid; }

    void subscribe() { recorder->subscribe(manager, inline_delivery()); }
    std::vector<std::shared_ptr<testsupport::ScriptedBus>> platform_busses() {
        std::lock_guard lock(m_mutex);
        return m_platform_busses;
    }
    std::shared_ptr<testsupport::ScriptedBus> platform_bus() {
        std::lock_guard lock(m_mutex);
        return m_platform_busses.empty() ? nullptr : m_platform_busses.back();
    }
    std::vector<std::shared_ptr<testsupport::FakeReceiver>> receivers() {
        std::lock_guard lock(m_mutex);
        return m_receivers;
    }
    // Runs after every job posted before it.
    void settle() { manager->internal_job_queue().run_impl([] {}).get(); }
    std::shared_ptr<testsupport::FakeTimer> retry_timer() { return manager->retry_timer(); }
    void switches_on(std::initializer_list<ConfigItem> items) {
        for (const auto item : items) {
            ASSERT_TRUE(manager->config_set(item, true));
        }
    }

    // Set by a test before the bus or receiver is made.
    // First, so that it outlives the manager and the receivers it makes.
    const ReceiverTable::TestRows receiver_rows{testsupport::receiverTestRows()};
    std::function<void(testsupport::ScriptedBus&)> prepare_bus = [](testsupport::ScriptedBus&) {};
    std::function<void(testsupport::FakeReceiver&)> prepare_receiver = [](testsupport::FakeReceiver&) {};

    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<TestManager> manager;
    std::unique_ptr<ArrivalRecorder> recorder = std::make_unique<ArrivalRecorder>();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<testsupport::ScriptedBus>> m_platform_busses; // guarded by m_mutex
    std::vector<std::shared_ptr<testsupport::FakeReceiver>> m_receivers;      // guarded by m_mutex
};

} // namespace devio::test
