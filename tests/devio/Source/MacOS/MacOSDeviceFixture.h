#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "devio/Source/MacOS/OperatingSystemVersion.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeSystemPower.h"
#include "support/HidEventRecorder.h"
#include "support/InMemoryHidLayer.h"

namespace testsupport {

using namespace devio;
using namespace platform::iokit;

// The HID bus and its devices over the in-memory HID layer, with a simulated device behind a node.
inline constexpr long kPid = 0xC0DE;
inline const std::vector<Byte> kPing{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};

class MacOSDeviceFixture : public ::testing::Test {
protected:
    MacOSDeviceFixture() { MacOSAbstractionLayer::SetAbstractionLayerImpl(&layer); }
    ~MacOSDeviceFixture() override {
        // No report may be on its way to the recorder when it goes.
        for (const auto& device : made) {
            device->close();
        }
        made.clear();
        readers.clear();
        recorder.reset();
        bus.reset();
        drainJobs(); // a bus job in flight may hold the manager: let it end, so the manager goes here
        manager.reset();
        MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
        testsupport::FakeDeviceClock::uninstall();
        set_operating_system_version_query(nullptr);
    }

    void startBus() {
        if (!bus) {
            bus = MacOSBus::create(manager, [this] { return power; });
        }
    }

    std::shared_ptr<MacOSDevice> addDevice(HidPropertyMap properties = InMemoryHidLayer::hidpp_properties(kPid)) {
        node = layer.add_node("/usb/1-1", std::move(properties), sim);
        startBus();
        const auto listed = bus->devices();
        for (const auto& device : listed) {
            if (auto own = std::dynamic_pointer_cast<MacOSDevice>(device); own && own->isRef(node)) {
                made.push_back(own);
                return own;
            }
        }
        return nullptr;
    }

    // A recorder of the device's reads that lives until the device is closed: one local to a test
    // would go while the device's thread may still deliver an answer to it.
    HidEventRecorder& readsOf(const std::shared_ptr<MacOSDevice>& device) {
        made.push_back(device);
        readers.push_back(std::make_unique<HidEventRecorder>());
        readers.back()->listen(device, true);
        return *readers.back();
    }

    // Every job posted so far on the internal queue has run.
    void drainJobs() { manager->queue().run_impl([] {}).get(); }

    InMemoryHidLayer layer;
    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::FakeSystemPower> power = std::make_shared<testsupport::FakeSystemPower>();
    std::shared_ptr<testsupport::SimulatedHidppDevice> sim = std::make_shared<testsupport::SimulatedHidppDevice>();
    IOHIDDeviceRef node;
    std::shared_ptr<MacOSBus> bus;
    std::vector<std::shared_ptr<MacOSDevice>> made;
    std::unique_ptr<HidEventRecorder> recorder = std::make_unique<HidEventRecorder>();
    std::vector<std::unique_ptr<HidEventRecorder>> readers;
};

} // namespace testsupport
