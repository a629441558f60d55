#pragma once

// What the accessory bus and accessory device tests share: a fake hub Device over the simulated
// hardware device, its accessory bus, and recorders of the bus's and the accessories' events.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/AccessoryBus.h"
#include "devio/Source/AccessoryDevice.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Hex.h"
#include "support/EventLog.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeManagedDevice.h"
#include "support/HidEventRecorder.h"
#include "support/SimulatedHardwareDevice.h"

namespace devio::test {

inline std::string hex(const std::vector<Byte>& report) {
    return hex_bytes_lowercase(report.data(), report.size());
}

// A hub whose own writes the test reads back and whose reports and traffic the test raises. Its
// writes answer at once, or fail with WriteError when asked to.
class FakeHub : public testsupport::FakeManagedDevice {
public:
    using FakeManagedDevice::FakeManagedDevice;

    future<void> unsequenced_write(const std::vector<Byte>& report, bool need_read) override {
        m_writes.add(hex(report) + (need_read ? " need_read" : ""));
        if (m_failing) {
            return make_exceptional_future<void>(DevioExceptionWriteError("hub write failed", 0));
        }
        return make_ready_future();
    }
    void setFailing(bool failing) { m_failing = failing; }
    std::vector<std::string> writes() const { return m_writes.events(); }

    // Raised on the calling thread to subscribers that take events inline, as the bus does.
    void report(const std::vector<Byte>& report) {
        Producer<IIDevice::Report>::produce(
            [report](IIDevice::Report* target) { target->onReport(report, 1, 20, IIDevice::ReportType::OtherIndex); },
            "FakeHub report");
    }
    void traffic(const std::vector<Byte>& report, bool read) {
        Producer<IIDevice::WriteReport>::produce(
            [report, read](IIDevice::WriteReport* target) {
                if (read) {
                    target->onReadReport(report, ErrorCode::Success, 7);
                } else {
                    target->onWriteReport(report, ErrorCode::Success, 7);
                }
            },
            "FakeHub traffic");
    }

private:
    std::atomic<bool> m_failing{false};
    testsupport::EventLog m_writes;
};

class AccessoryFixture : public ::testing::Test {
public:
    static constexpr int kHubPid = 0xC0DE;
    static constexpr unsigned int kPacketSize = 20;

    static std::shared_ptr<testsupport::SimulatedHardwareDevice> hub_hardware() {
        testsupport::SimConfig config;
        config.path = "hub/1";
        config.pid = kHubPid;
        auto sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        sim->injectFromNowOn(testsupport::SimFault::silence());
        return testsupport::SimulatedHardwareDevice::create(sim);
    }

protected:
    AccessoryFixture() { bus_events.listen(std::static_pointer_cast<IHardwareBus>(bus)); }
    ~AccessoryFixture() override {
        bus.reset();
        hub.reset();
        manager.reset();
        testsupport::FakeDeviceClock::uninstall();
    }

    static int pid_at(unsigned int index) { return 0x4000 + static_cast<int>(index); }

    // The accessory at `index` as the hub announces it, its events recorded by `events` when given.
    std::shared_ptr<AccessoryDevice> plug(unsigned int index, bool connected = true,
                                          testsupport::HidEventRecorder* events = nullptr) {
        bus->set_index_state(index, true, connected, pid_at(index), "accessory", kPacketSize);
        auto accessory = bus->get_device_at_index(static_cast<int>(index));
        if (accessory && events) {
            events->listen(std::static_pointer_cast<IHardwareDevice>(accessory), true);
        }
        return accessory;
    }
    // A report of `size` bytes for `index`, its bytes numbered from 0x10 after the header.
    static std::vector<Byte> report(std::size_t size, Byte index, Byte sub_id = 0x05) {
        std::vector<Byte> bytes(size, 0);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<Byte>(0x10 + i);
        }
        if (size > 0) {
            bytes[0] = 0x11;
        }
        if (size > 1) {
            bytes[1] = index;
        }
        if (size > 2) {
            bytes[2] = sub_id;
        }
        return bytes;
    }
    // Runs after every job posted on the manager's queue before it.
    void settle() { manager->internal_job_queue().run_impl([] {}).get(); }

    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<FakeHub> hub = std::make_shared<FakeHub>(manager, hub_hardware());
    std::shared_ptr<AccessoryBus> bus = AccessoryBus::Create(manager, hub);
    testsupport::HidEventRecorder bus_events;
};

} // namespace devio::test
