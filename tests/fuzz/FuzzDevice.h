#pragma once

#include <memory>
#include <vector>

#include "InputThreads.h"
#include "devio/Source/Device.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeInputDiversion.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"
#include "support/WriteThreadsEnded.h"

namespace fuzzsupport {

// One Device over the simulated device, as the device tests make it: the fake clock stands in for
// time, so no time-out fires while an input is read and none can hang the run. Everything goes
// when it does, the device before its hardware, and the input waits for its threads to end.
class FuzzDevice {
public:
    explicit FuzzDevice(testsupport::SimConfig config = {})
        : sim(std::make_shared<testsupport::SimulatedHidppDevice>(config)),
          hardware(testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue())),
          device(devio::Device::CreateDevice(manager, hardware, manager->config())) {
        device->initDevice(manager);
        device->set_feature_protocol(config.personality == testsupport::SimPersonality::Hidpp10
                                         ? devio::FeatureProtocol::Hpp10
                                         : static_cast<devio::FeatureProtocol>(config.feature_protocol));
    }
    ~FuzzDevice() {
        device.reset();
        hardware.reset();
        // A Device last held by its write thread ends on that thread, still on the fake clock.
        testsupport::writeThreadsEnded();
        testsupport::FakeDeviceClock::uninstall();
        testsupport::FakeInputDiversion::uninstall();
    }
    FuzzDevice(const FuzzDevice&) = delete;
    FuzzDevice& operator=(const FuzzDevice&) = delete;

    // Returns once every job the device's queue held before the call has run.
    void settle() { device->paths_async().get(); }

    // Ends the requests still waiting for an answer and waits until each has ended: the link drops,
    // which fails the command in progress at once, and any later wait runs out. A request left
    // waiting on the fake clock holds its Device, and with it the Device's write thread and the
    // simulator's read thread, past the input. Takes one list per kind of answer.
    template <typename... Futures>
    void endRequests(std::vector<Futures>&... requests) {
        sim->disconnect();
        clock->expireAtOnce("command");
        clock->expireAtOnce("back-off");
        (waitForAll(requests), ...);
    }

    // First made, last gone: the rig's threads have all ended when it is.
    InputThreads threads;
    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<testsupport::FakeInputDiversion> diversion = testsupport::FakeInputDiversion::install();
    std::shared_ptr<testsupport::FakeDeviceManager> manager = std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<testsupport::SimulatedHidppDevice> sim;
    std::shared_ptr<testsupport::SimulatedHardwareDevice> hardware;
    std::shared_ptr<devio::Device> device;

private:
    template <typename Future>
    static void waitForAll(std::vector<Future>& requests) {
        for (auto& request : requests) {
            request.wait();
        }
    }
};

} // namespace fuzzsupport
