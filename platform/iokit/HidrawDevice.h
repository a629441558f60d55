#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/iokit/HidrawNode.h"
#include "platform/iokit/HidrawOpener.h"
#include "platform/iokit/IOKitTypes.h"

namespace platform::iokit {

// One hidraw node as a HID device handle. The handle owns its descriptor under its lock, so a read or
// write never reaches a descriptor that was closed (and perhaps reused by another open). Input is read
// on the run loop the handle is scheduled on, whenever it is open there.
class HidrawDevice : public IOHIDDevice, public std::enable_shared_from_this<HidrawDevice> {
public:
    HidrawDevice(HidrawNode node, std::string node_path, std::shared_ptr<IHidrawOpener> opener,
                 io_service_t service);
    ~HidrawDevice() override;

    const HidrawNode& node() const { return m_node; }
    const std::string& node_path() const { return m_node_path; }
    io_service_t service() const { return m_service; }
    HidProperty property(const std::string& key) const;

    IOReturn open();
    IOReturn close();
    void schedule(const CFRunLoopRef& loop);
    void unschedule(const CFRunLoopRef& loop);
    // The buffer stays the caller's; it must live until a null callback replaces it.
    void register_input(std::uint8_t* buffer, CFIndex length, IOHIDReportCallback callback, void* context);
    IOReturn set_report(IOHIDReportType type, CFIndex report_id, const std::uint8_t* data, CFIndex length);
    IOReturn get_report(IOHIDReportType type, CFIndex report_id, std::uint8_t* data, CFIndex* length);

private:
    void watch_locked();
    void unwatch_locked();
    void on_readable(short revents);
    std::vector<std::uint8_t> framed(CFIndex report_id, const std::uint8_t* data, CFIndex length) const;

    const HidrawNode m_node;
    const std::string m_node_path;
    const std::shared_ptr<IHidrawOpener> m_opener;
    const io_service_t m_service;

    mutable std::mutex m_mutex; // guards everything below
    int m_fd = -1;
    CFRunLoopRef m_loop;
    platform::RunLoop::SourceId m_source = 0; // 0: not watched
    std::uint8_t* m_buffer = nullptr;
    CFIndex m_length = 0;
    IOHIDReportCallback m_callback = nullptr;
    void* m_context = nullptr;
};

} // namespace platform::iokit
