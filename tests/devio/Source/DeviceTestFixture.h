#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Configuration.h"
#include "devio/Source/Device.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/JobQueue.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeDeviceManager.h"
#include "support/FakeInputDiversion.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"
#include "support/WriteThreadsEnded.h"

namespace devicetest {

using testsupport::FakeDeviceManager;

using devio::Byte;
using Bytes = std::vector<devio::Byte>;

using testsupport::eventually;

// Subscribers that record events take them at once, on the producing job.
inline devio::safe_executor inlineExecutor() {
    return devio::safe_executor(devio::immediate().get_executor_impl());
}

// Collects the Connect events a Device produces, in order, on the inline executor.
class ConnectRecorder : public devio::Subscriber<devio::IIDevice::Connect> {
public:
    void onConnect(std::shared_ptr<devio::IDevice>) override { add("connect"); }
    void onConnect(std::shared_ptr<devio::IDevice>, bool settings) override {
        add(settings ? "connect(settings=true)" : "connect(settings=false)");
    }
    void onDisconnect(std::shared_ptr<devio::IDevice>) override { add("disconnect"); }
    void onFirmwareChanged(std::shared_ptr<devio::IDevice>) override { add("firmware changed"); }
    void onUnresponsive(std::shared_ptr<devio::IDevice>) override { add("unresponsive"); }
    void onUnresponsiveTimeout(std::shared_ptr<devio::IDevice>) override { add("unresponsive timeout"); }
    void onAccessDenied(std::shared_ptr<devio::IDevice>) override { add("access denied"); }
    void onAccessRestored(std::shared_ptr<devio::IDevice>) override { add("access restored"); }

    std::vector<std::string> events() { return m_log.events(); }
    bool waitForCount(std::size_t count) {
        return eventually([&] { return events().size() >= count; });
    }

private:
    void add(std::string event) { m_log.add(std::move(event)); }
    testsupport::EventLog m_log;
};

// Collects the Report events a Device produces: each report as received, with its classification.
class ReportRecorder : public devio::Subscriber<devio::IIDevice::Report> {
public:
    using Seen = std::pair<Bytes, devio::IIDevice::ReportType>;

    void onReport(const std::vector<Byte>& report, unsigned int, unsigned int,
                  devio::IIDevice::ReportType type) override {
        std::lock_guard lock(m_mutex);
        m_seen.emplace_back(report, type);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    bool waitForCount(std::size_t count) {
        return eventually([&] { return seen().size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::vector<Seen> m_seen; // guarded by m_mutex
};

// One Device over one simulated device, with the fake clock and the fake diversion source in place.
class DeviceFixture : public ::testing::Test {
protected:
    void TearDown() override {
        device.reset();
        hardware.reset();
        EXPECT_TRUE(testsupport::writeThreadsEnded());
        testsupport::FakeDeviceClock::uninstall();
        testsupport::FakeInputDiversion::uninstall();
    }

    void make(testsupport::SimConfig config = {}) {
        sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
        hardware = testsupport::SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
        device = devio::Device::CreateDevice(manager, hardware, manager->config());
        device->initDevice(manager);
        if (config.personality == testsupport::SimPersonality::FeatureBased) {
            device->set_feature_protocol(static_cast<devio::FeatureProtocol>(config.feature_protocol));
        } else {
            device->set_feature_protocol(devio::FeatureProtocol::Hpp10);
        }
    }

    // A Device that has not decided its device's protocol yet: its first feature request discovers
    // the device.
    void makeUndiscovered(testsupport::SimConfig config = {}) {
        make(config);
        device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
    }

    // Root function 1 (get protocol version) with a ping byte: answered by every feature-based device.
    static Bytes protocolRequest(Byte ping = 0x5A) { return {0x10, 0xFF, 0x00, 0x10, 0x00, 0x00, ping}; }

    devio::future<Bytes> sendOne(const Bytes& command, devio::Cached cached = devio::Cached::No,
                                 devio::RequestOptions options = devio::RequestOptions::None,
                                 int priority = 0) {
        return device->send(command, cached, {}, devio::IIDevice::MatchFunction(), priority, options);
    }

    // For a request that might never finish: wait for it with a bound before taking its outcome.
    static bool finishes(const devio::future<Bytes>& result) {
        return eventually([&] { return result.get_shared_state()->is_ready(); });
    }

    // The outcome of a request: Success with the response, or the error it failed with.
    static devio::ErrorCode outcome(devio::future<Bytes> result, Bytes* response = nullptr) {
        Bytes got = devio::get_and_catch(std::move(result));
        if (response) {
            *response = got;
        }
        return devio::errcode;
    }

    std::shared_ptr<testsupport::FakeDeviceClock> clock = testsupport::FakeDeviceClock::install();
    std::shared_ptr<testsupport::FakeInputDiversion> diversion = testsupport::FakeInputDiversion::install();
    std::shared_ptr<FakeDeviceManager> manager = std::make_shared<FakeDeviceManager>();
    std::shared_ptr<testsupport::SimulatedHidppDevice> sim;
    std::shared_ptr<testsupport::SimulatedHardwareDevice> hardware;
    std::shared_ptr<devio::Device> device;
};

} // namespace devicetest
