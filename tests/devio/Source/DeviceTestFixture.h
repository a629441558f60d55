#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Configuration.h"
#include "devio/Source/Device.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/JobQueue.h"
#include "support/FakeDeviceClock.h"
#include "support/FakeInputDiversion.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace devicetest {

using devio::Byte;
using Bytes = std::vector<devio::Byte>;
constexpr auto kBound = std::chrono::seconds(10);

// Waits, with a bound, until `condition` holds; polls because the things observed have no signal.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = kBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The device manager as a Device sees it: the internal job queue, the switches, the software id,
// the session's activity, and the diagnostic reports it is handed.
class FakeDeviceManager : public devio::IDeviceManager {
public:
    struct Report {
        int severity;
        int category;
        std::string text;
        bool logfile;
    };

    FakeDeviceManager() : m_queue("devio internal jobs", devio::job_queue_type::nonblocking, 1) {
        share_internal_job_queue(m_queue);
        m_config->set(devio::ConfigItem::OmbrixBrb, true);
    }

    devio::job_queue& queue() { return m_queue; }
    std::shared_ptr<devio::Configuration> config() { return m_config; }

    void set_active_now(bool active) {
        m_active = active;
        Producer<ActiveChanged>::produce([active](ActiveChanged* target) { target->onActiveChanged(active); },
                                         "DeviceManager::ActiveChanged::onActiveChanged");
    }
    std::vector<Report> reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    devio::future<void> shutdown_async() override { return ready(); }
    devio::future<std::vector<std::shared_ptr<devio::IDevice>>> devices_async() override {
        return devio::make_ready_future(std::vector<std::shared_ptr<devio::IDevice>>{});
    }
    devio::future<std::vector<std::shared_ptr<devio::IDevice>>>
    devices_on_bus_async(std::shared_ptr<devio::IDevice>) override {
        return devices_async();
    }
    devio::future<void> set_persistent_data_directory_async(std::string) override { return ready(); }
    unsigned int swid() override { return m_swid; }
    void swid(unsigned int value) override { m_swid = value; }
    bool config_default(devio::ConfigItem item) override { return m_config->get(item); }
    bool config_get(devio::ConfigItem item) override { return m_config->get(item); }
    devio::future<void> config_set_async(devio::ConfigItem item, bool value) override {
        m_config->set(item, value);
        return ready();
    }
    devio::future<void> config_add_verrin_device(devio::VerrinDevice) override { return ready(); }
    std::vector<devio::VerrinDevice> config_get_verrin_devices() override { return {}; }
    bool is_active() override { return m_active; }
    devio::future<void> set_active_async(bool active) override {
        set_active_now(active);
        return ready();
    }
    void report_unreported_error(const char*) override {}
    void sentry_event(SentryEvent::Severity severity, SentryEvent::Category category, std::string text,
                      bool logfile) override {
        std::lock_guard lock(m_mutex);
        m_reports.push_back(
            {static_cast<int>(severity), static_cast<int>(category), std::move(text), logfile});
    }
    std::vector<std::shared_ptr<devio::IDevice>> devices() override { return {}; }
    std::vector<std::shared_ptr<devio::IDevice>> devices_on_bus(std::shared_ptr<devio::IDevice>) override {
        return {};
    }
    bool persistent_data_directory(std::string) override { return true; }
    bool set_active(bool active) override {
        set_active_now(active);
        return true;
    }
    bool config_default(devio::ConfigItem item, bool* value) override {
        *value = m_config->get(item);
        return true;
    }
    bool config_get(devio::ConfigItem item, bool* value) override {
        *value = m_config->get(item);
        return true;
    }
    bool config_set(devio::ConfigItem item, bool value) override {
        m_config->set(item, value);
        return true;
    }

private:
    static devio::future<void> ready() {
        devio::promise<void> done;
        done.set_value();
        return done.get_future();
    }

    devio::job_queue m_queue;
    std::shared_ptr<devio::Configuration> m_config = std::make_shared<devio::Configuration>();
    std::atomic<unsigned int> m_swid{1};
    std::atomic<bool> m_active{true};
    std::mutex m_mutex;
    std::vector<Report> m_reports; // guarded by m_mutex
};

// Collects the Connect events a Device produces, in order, on the inline executor.
class ConnectRecorder : public devio::Subscriber<devio::IIDevice::Connect> {
public:
    void onConnect(std::shared_ptr<devio::IDevice>) override { add("connect"); }
    void onConnect(std::shared_ptr<devio::IDevice>, bool settings) override {
        add(settings ? "connect(settings=true)" : "connect(settings=false)");
    }
    void onDisconnect(std::shared_ptr<devio::IDevice>) override { add("disconnect"); }
    void onUnresponsive(std::shared_ptr<devio::IDevice>) override { add("unresponsive"); }
    void onUnresponsiveTimeout(std::shared_ptr<devio::IDevice>) override { add("unresponsive timeout"); }
    void onAccessDenied(std::shared_ptr<devio::IDevice>) override { add("access denied"); }
    void onAccessRestored(std::shared_ptr<devio::IDevice>) override { add("access restored"); }

    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool waitForCount(std::size_t count) {
        return eventually([&] { return events().size() >= count; });
    }

private:
    void add(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events; // guarded by m_mutex
};

// One Device over one simulated device, with the fake clock and the fake diversion source in place.
class DeviceFixture : public ::testing::Test {
protected:
    void TearDown() override {
        device.reset();
        hardware.reset();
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

    // Root function 1 (get protocol version) with a ping byte: answered by every feature-based device.
    static Bytes protocolRequest(Byte ping = 0x5A) { return {0x10, 0xFF, 0x00, 0x10, 0x00, 0x00, ping}; }

    devio::future<Bytes> sendOne(const Bytes& command, devio::Cached cached = devio::Cached::No,
                                 devio::RequestOptions options = devio::RequestOptions::None,
                                 int priority = 0) {
        return device->send(command, cached, {}, devio::IIDevice::MatchFunction(), priority, options);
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
