#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/analytics/IAnalyticEventDispatcher.h"

namespace testsupport {

// Records each dispatch as one line: "page_enter <page>", "window <action> <page>", "click <page>
// <element id> <element name>", "dfu <event> <entity>", "app_run", "enumeration"; and the device
// each page enter and update event was about. Thread-safe: the window dispatches from the GUI thread
// and from the update core's threads.
class RecordingAnalytics : public IAnalyticEventDispatcher {
public:
    // Called on each page enter after it is recorded, on the window's thread: the window then has
    // done what led to the page, and not yet what the page does on entry. Set it on that thread.
    std::function<void(const std::string& page_name)> onPageEnter;

    void dispatch_app_run_event() override { add("app_run"); }
    void dispatch_page_enter_event(const std::string& page_name, const analytics::device_info& device) override {
        add("page_enter " + page_name, m_pageDevices, device);
        if (onPageEnter) {
            onPageEnter(page_name);
        }
    }
    void dispatch_click_event(const std::string& page_name, const std::string& element_id,
                              const std::string& element_name, const analytics::device_info&) override {
        add("click " + page_name + " " + element_id + " " + element_name);
    }
    void dispatch_window_event(const std::string& action, const QRect&,
                               const std::string& page_name) override {
        add("window " + action + " " + page_name);
    }
    void dispatch_dfu_event(const std::string& event_id, const std::string& entity,
                            const analytics::device_info& device) override {
        add("dfu " + event_id + " " + entity, m_dfuDevices, device);
    }
    void dispatch_device_enumeration_event(const std::vector<std::uint32_t>& supported,
                                           const std::vector<std::uint32_t>& update_required,
                                           const std::vector<std::uint32_t>& update_unknown,
                                           const std::vector<std::uint32_t>& in_bootloader) override {
        std::lock_guard lock(m_mutex);
        m_lines.push_back("enumeration");
        m_enumerations.push_back({supported, update_required, update_unknown, in_bootloader});
    }

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<analytics::device_info> pageDevices() const {
        std::lock_guard lock(m_mutex);
        return m_pageDevices;
    }
    std::vector<analytics::device_info> dfuDevices() const {
        std::lock_guard lock(m_mutex);
        return m_dfuDevices;
    }
    // Each enumeration event's lists: supported, update required, update unknown, in bootloader.
    using Enumeration = std::array<std::vector<std::uint32_t>, 4>;
    std::vector<Enumeration> enumerations() const {
        std::lock_guard lock(m_mutex);
        return m_enumerations;
    }

private:
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    void add(std::string line, std::vector<analytics::device_info>& devices, const analytics::device_info& device) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
        devices.push_back(device);
    }

    mutable std::mutex m_mutex; // guards everything below
    std::vector<std::string> m_lines;
    std::vector<analytics::device_info> m_pageDevices;
    std::vector<analytics::device_info> m_dfuDevices;
    std::vector<Enumeration> m_enumerations;
};

} // namespace testsupport
