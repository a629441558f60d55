#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Device.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/ErrorCode.h"
#include "devio/Source/Feature.h"
#include "devio/Source/HidppFrame.h"
#include "support/DevioTraceCapture.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/NamingExecutor.h"
#include "support/ScriptedDevice.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"
#include "support/WriteThreadsEnded.h"

namespace testsupport {

// The common ground of the feature-class tests.
//
// - A Device over the simulated device: list the features under test with `sim->addFeature` (or
//   `listFeature`), install function handlers with `sim->onFeature`, then `feature<IFeatureXXXX>()`
//   finds the class through the Device's own lookup. Replies are padded to 16 payload bytes by the
//   engine; the wire bytes are in `sim->requests()` (`paramsOf` strips the header).
// - The scripted device for replies shorter than that: `scripted<FeatureXXXX>(id)` makes the class
//   over it; `script->answerNext(ScriptedAnswer::payload(...))` scripts the next reply and
//   `script->requests()` records what was asked, with its `Cached`.
// - `notify` and `otherProgramReply` send a feature's notification or another program's reply
//   through the simulated device; direct calls of `onFeatureReport` cover short payloads.
// - `sentinel()` puts a recognisable error into the thread's last-error record before a call;
//   `recordUnchanged()` tells whether the call left it alone.
// - `naming` records the job names of the events it delivers; subscribe with `executor()`.
class FeatureFixture : public ::testing::Test {
protected:
    static constexpr std::uint8_t kOtherProgramSwid = 3;

    void TearDown() override {
        scriptedDevice.reset();
        device.reset();
        hardware.reset();
        EXPECT_TRUE(writeThreadsEnded());
        FakeDeviceClock::uninstall();
    }

    // A Device over a simulated HID++ 2.0 device; call before the first feature<T>().
    void makeDevice(SimConfig config = {}) {
        sim = std::make_shared<SimulatedHidppDevice>(config);
        hardware = SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        device = devio::Device::CreateDevice(manager, hardware, manager->config());
        device->initDevice(manager);
        // Undecided: the first lookup probes the protocol and loads the Root, as a new device does.
        device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
    }

    // A new Device over the same simulated device, as when the device left and arrived again.
    void arriveAgain() {
        device.reset();
        hardware = SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        device = devio::Device::CreateDevice(manager, hardware, manager->config());
        device->initDevice(manager);
        device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
    }

    // Lists the feature on the simulated device (making the device first if needed); its index.
    std::uint8_t listFeature(std::uint16_t id, std::uint8_t version = 0) {
        if (!sim) {
            makeDevice();
        }
        return sim->addFeature(id, version);
    }

    // The Device's feature of interface T, found by the Device's lookup.
    template <typename T>
    std::shared_ptr<T> feature() {
        return device->feature<T>();
    }

    // The class T made over the scripted device at `index`.
    template <typename T>
    std::shared_ptr<T> scripted(int id, devio::Byte index = kScriptedIndex) {
        if (!scriptedDevice) {
            scriptedDevice = ScriptedDevice::create(manager);
        }
        return std::dynamic_pointer_cast<T>(
            devio::Feature::create_feature(id, index, scriptedDevice, devio::FeatureProtocol::Hpp20));
    }

    // The parameter bytes of a request (after the four header bytes).
    static std::vector<std::uint8_t> paramsOf(const Report& request) {
        return request.size() > 4 ? std::vector<std::uint8_t>(request.begin() + 4, request.end())
                                  : std::vector<std::uint8_t>{};
    }

    // Lists the feature, answers its function `function` with `reply`, finds the feature through the
    // Device's lookup and reads twice with `read`: how many of the reads reached the device.
    template <typename T>
    std::size_t requestsForTwoReads(std::uint16_t id, std::uint8_t function, std::vector<std::uint8_t> reply,
                                    const std::function<bool(T&)>& read) {
        listFeature(id);
        sim->onFeature(id, function, [reply](const Report&) { return SimReply::ok(reply); });
        const auto found = feature<T>();
        if (!found) {
            ADD_FAILURE() << "feature 0x" << std::hex << id << " not found: " << devio::errstring();
            return 0;
        }
        EXPECT_TRUE(read(*found)) << devio::errstring();
        EXPECT_TRUE(read(*found)) << devio::errstring();
        return requestsTo(id, function).size();
    }

    // The simulated device's requests to one feature (function -1: any), in wire order.
    std::vector<Report> requestsTo(std::uint16_t id, int function = -1) const {
        std::vector<Report> out;
        const auto matches = sim->featureCall(id, function);
        for (const auto& request : sim->requests()) {
            if (matches(request)) {
                out.push_back(request);
            }
        }
        return out;
    }

    // The scripted device's last request, parameters only.
    std::vector<devio::Byte> lastScriptedParams() const {
        const auto requests = scriptedDevice->requests();
        if (requests.empty()) {
            return {};
        }
        return paramsOf(requests.back().command);
    }

    // The function number of the scripted device's last request; -1 when none was sent.
    int lastScriptedFunction() const {
        const auto requests = scriptedDevice->requests();
        return requests.empty() ? -1 : devio::hidpp::byte_at(requests.back().command, 3) >> 4;
    }

    // How often `line` stands in a captured trace text.
    static std::size_t occurrences(const std::string& text, const std::string& line) {
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) {
            ++count;
        }
        return count;
    }

    // Drops the scripted device, then every call of the feature made over it must fail with
    // DeviceRemoved (and so send nothing).
    template <typename T>
    void expectEachFailsOnceTheDeviceIsGone(
        const std::shared_ptr<T>& feature,
        const std::vector<std::pair<std::string, std::function<bool(T&)>>>& calls) {
        std::weak_ptr<ScriptedDevice> gone = scriptedDevice;
        scriptedDevice.reset();
        ASSERT_TRUE(gone.expired());
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(name);
            sentinel();
            EXPECT_FALSE(call(*feature));
            EXPECT_EQ(devio::errcode, devio::ErrorCode::DeviceRemoved);
        }
    }

    // A notification of the listed feature: event number, payload (padded to 16 by the engine).
    void notify(std::uint16_t id, int event, std::vector<std::uint8_t> payload) {
        sendFeatureReport(id, static_cast<std::uint8_t>(event << 4), std::move(payload));
    }

    // Another program's reply to function `function` of the listed feature.
    void otherProgramReply(std::uint16_t id, int function, std::vector<std::uint8_t> payload,
                           std::uint8_t swid = kOtherProgramSwid) {
        sendFeatureReport(id, static_cast<std::uint8_t>(function << 4 | swid), std::move(payload));
    }

    // Drops the Device and waits until no job holds it any more: its features then find it gone.
    bool dropDevice() {
        const std::weak_ptr<devio::Device> gone = device;
        device.reset();
        return eventually([&gone] { return gone.expired(); });
    }

    // Until the simulated device has handed every report to the Device.
    bool delivered() { return sim->waitUntilIdle(); }

    // How an asynchronous operation ended: Success, or the code it failed with.
    static devio::ErrorCode outcome(devio::future<void> result) {
        try {
            result.get();
            return devio::ErrorCode::Success;
        } catch (const devio::DevioException& failure) {
            return failure.status().code();
        }
    }

    static void sentinel() { devio::ErrorStatus(devio::ErrorCode::DynamicLinkError, "sentinel", 77).extract(); }
    static bool recordUnchanged() {
        return devio::errcode == devio::ErrorCode::DynamicLinkError && devio::errcode_sys == 77;
    }

    devio::safe_executor executor() { return devio::safe_executor(naming); }
    // How many jobs of that name `naming` ran.
    std::size_t jobsNamed(const std::string& name) const {
        const auto names = naming->names();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
    }

    static constexpr devio::Byte kScriptedIndex = 5;

    std::shared_ptr<FakeDeviceClock> clock = FakeDeviceClock::install();
    std::shared_ptr<FakeDeviceManager> manager = std::make_shared<FakeDeviceManager>();
    std::shared_ptr<SimulatedHidppDevice> sim;
    std::shared_ptr<SimulatedHardwareDevice> hardware;
    std::shared_ptr<devio::Device> device;
    std::shared_ptr<ScriptedDevice> scriptedDevice;
    std::shared_ptr<NamingExecutor> naming = std::make_shared<NamingExecutor>();

private:
    void sendFeatureReport(std::uint16_t id, std::uint8_t function_byte, std::vector<std::uint8_t> payload) {
        const auto index = sim->featureIndex(id);
        ASSERT_TRUE(index.has_value()) << "feature 0x" << std::hex << id << " is not listed";
        Report report{0x11, sim->config().device_index, *index, function_byte};
        report.insert(report.end(), payload.begin(), payload.end());
        sim->sendInput(std::move(report));
    }
};

} // namespace testsupport
