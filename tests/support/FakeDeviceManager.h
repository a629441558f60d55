#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/Configuration.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/JobQueue.h"

namespace testsupport {

// The device manager as a Device sees it: the internal job queue, the switches, the software id,
// the session's activity, and the diagnostic reports it is handed.
class FakeDeviceManager : public devio::IDeviceManager {
public:
    // Severity and category are kept as their enums' integer values, so tests compare plain ints.
    struct Report {
        int severity;
        int category;
        std::string text;
        bool logfile;
    };

    // All members, m_config included, are initialized before this body runs, so the shared queue
    // and the configuration both exist when the switch is set.
    FakeDeviceManager() : m_queue("devio internal jobs", devio::job_queue_type::nonblocking, 1) {
        share_internal_job_queue(m_queue);
        m_config->set(devio::ConfigItem::OmbrixBrb, true);
    }

    devio::job_queue& queue() { return m_queue; }
    std::shared_ptr<devio::Configuration> config() { return m_config; }

    // The flag is stored before the event is produced, so a subscriber that calls is_active() sees
    // the new value.
    void set_active_now(bool active) {
        m_active = active;
        Producer<ActiveChanged>::produce([active](ActiveChanged* target) { target->onActiveChanged(active); },
                                         "DeviceManager::ActiveChanged::onActiveChanged");
    }
    std::vector<Report> reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    // Runs in each report's call, on the reporting thread, after the report is recorded.
    void onReport(std::function<void()> hook) {
        std::lock_guard lock(m_mutex);
        // Replaces any earlier hook, so only one hook is held at a time.
        m_on_report = std::move(hook);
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
    // This returns the current value, not a separate default, so it follows any later config_set
    // or config_set_async.
    bool config_default(devio::ConfigItem item) override { return m_config->get(item); }
    bool config_get(devio::ConfigItem item) override { return m_config->get(item); }
    devio::future<void> config_set_async(devio::ConfigItem item, bool value) override {
        m_config->set(item, value);
        return ready();
    }
    devio::future<void> config_add_verrin_device(devio::VerrinDevice device) override {
        std::lock_guard lock(m_mutex);
        m_verrinDevices.push_back(std::move(device));
        return ready();
    }
    std::vector<devio::VerrinDevice> config_get_verrin_devices() override {
        std::lock_guard lock(m_mutex);
        return m_verrinDevices;
    }
    bool is_active() override { return m_active; }
    devio::future<void> set_active_async(bool active) override {
        set_active_now(active);
        return ready();
    }
    void report_unreported_error(const char* context) override {
        std::lock_guard lock(m_mutex);
        // A null context is recorded as an empty string, keeping one entry per call.
        m_unreported.emplace_back(context ? context : "");
    }
    // The contexts of the errors reported as unreported, in order.
    std::vector<std::string> unreported() {
        std::lock_guard lock(m_mutex);
        return m_unreported;
    }
    void sentry_event(SentryEvent::Severity severity, SentryEvent::Category category, std::string text,
                      bool logfile) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(
                {static_cast<int>(severity), static_cast<int>(category), std::move(text), logfile});
            // The hook is copied under the lock and run after it is released. A hook may therefore
            // call reports() or onReport() without deadlocking on the non-recursive mutex.
            hook = m_on_report;
        }
        if (hook) {
            hook();
        }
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
    // `value` must point to writable storage; the call always succeeds.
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
    // The promise is fulfilled before its future is handed out, so a caller's wait or continuation
    // completes at once.
    static devio::future<void> ready() {
        devio::promise<void> done;
        done.set_value();
        return done.get_future();
    }

    devio::job_queue m_queue;
    std::shared_ptr<devio::Configuration> m_config = std::make_shared<devio::Configuration>();
    // The software id starts at 1 until a test sets another value through swid(value).
    std::atomic<unsigned int> m_swid{1};
    std::atomic<bool> m_active{true};
    std::mutex m_mutex;
    std::vector<Report> m_reports; // guarded by m_mutex
    std::vector<devio::VerrinDevice> m_verrinDevices; // guarded by m_mutex
    std::vector<std::string> m_unreported;            // guarded by m_mutex
    // The hook is empty until onReport is called, and sentry_event skips it while empty.
    std::function<void()> m_on_report;                // guarded by m_mutex
};

} // namespace testsupport
