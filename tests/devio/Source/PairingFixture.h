#pragma once

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "devio/Source/Continuation.h"
#include "devio/Source/PairingBus.h"
#include "devio/Source/PairingDevice.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/HidEventRecorder.h"
#include "support/ScriptedBus.h"
#include "support/SimulatedBluetooth.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/TemporaryHome.h"

namespace pairingtest {

using devio::BusType;
using devio::ConfigItem;

constexpr const char* kRadio = "radio-1";

// The common ground of the pairing device and bus tests: a pairing bus over the scripted bus, whose
// Bluetooth side is the simulated Bluetooth bus, on the fake manager's job queue. Bus operations
// run on that queue (onQueue), as the device manager runs them; `events` records what the bus
// produces, inline.
class PairingFixture : public ::testing::Test {
protected:
    // The bus, reading the monitor and GATT switches as set now.
    void makeBus(bool ble_monitor = false, bool blepp = false) {
        manager->config_set(ConfigItem::BleMonitor, ble_monitor);
        manager->config_set(ConfigItem::Blepp, blepp);
        inner->setBluetoothBusses({bluetooth});
        bus = std::make_shared<devio::PairingBus>(manager, inner);
        events.listen(std::static_pointer_cast<devio::IHardwareBus>(bus));
    }

    // Runs `work` on the manager's job queue and waits for it; also waits for every job before it.
    template <typename Work>
    auto onQueue(Work work) {
        return manager->internal_job_queue().run_impl(std::move(work), "pairing test").get();
    }
    void settle() {
        onQueue([] {});
    }

    ~PairingFixture() override {
        if (bus) {
            onQueue([this] { bus.reset(); });
        }
        testsupport::FakeDeviceClock::uninstall();
    }

    // A hardware device of the inner bus.
    static std::shared_ptr<testsupport::SimulatedHardwareDevice> hardware(const std::string& path,
                                                                          BusType type, int pid) {
        testsupport::SimConfig config;
        config.path = path;
        config.pid = pid;
        config.bus_type = static_cast<int>(type);
        config.name = "Device " + path;
        return testsupport::SimulatedHardwareDevice::create(
            std::make_shared<testsupport::SimulatedHidppDevice>(config));
    }

    // A Bluetooth device paired on `path`, visible on kRadio; linked through it, so that a pairing
    // device made for it knows its radio from the start.
    std::shared_ptr<testsupport::SimulatedBluetoothDevice> paired(const std::string& path,
                                                                  const std::string& address,
                                                                  BusType type = BusType::Bluetooth,
                                                                  bool linked = true) {
        auto device = std::make_shared<testsupport::SimulatedBluetoothDevice>(address, type, "BT " + address);
        device->pair(kRadio);
        device->setLink(linked, kRadio);
        bluetooth->pairOnPath(path, device);
        return device;
    }

    std::vector<std::shared_ptr<devio::IHardwareDevice>> listed() {
        return onQueue([this] { return bus->devices(); });
    }

    testsupport::TemporaryHome home;
    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<testsupport::FakeDeviceManager> manager =
        std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::ScriptedBus> inner = std::make_shared<testsupport::ScriptedBus>();
    std::shared_ptr<testsupport::SimulatedBluetoothBus> bluetooth =
        std::make_shared<testsupport::SimulatedBluetoothBus>();
    std::shared_ptr<devio::PairingBus> bus;
    testsupport::HidEventRecorder events;
};

} // namespace pairingtest
