#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/iokit/HidrawEntry.h"
#include "platform/iokit/HidrawOpener.h"
#include "platform/iokit/IOKitTypes.h"

namespace platform::iokit {

// One HID manager's handle of one instance of a hidraw node, as the platform gives each manager a
// device reference of its own for every service it matches: its own descriptor and open state, over
// the instance's entry that the handles of every manager share. The handle owns its descriptor under
// its lock, so a read or write never reaches a descriptor that was closed (and perhaps reused).
//
// Several owners may hold one handle (a device's reader thread, the reader after it, a worker that
// opens it again for the reader). Opens are counted per thread: a close ends one of the calling
// thread's own opens; a close on a thread without an open of its own (a reader whose open failed)
// ends only the opens made on threads that take no input of the handle, which a worker makes for
// its readers, and never a reader's. The node is closed once no open is left.
//
// Each owner (the thread that schedules the handle and registers for its input) has a part of its
// own: its loop and its input callback. Every owner is handed every input report, in order, on its
// own loop, as every reader of a hidraw node gets its own copy; unscheduling and a null callback end
// only the calling owner's part.
class HidrawDevice : public IOHIDDevice, public std::enable_shared_from_this<HidrawDevice> {
public:
    HidrawDevice(std::shared_ptr<const HidrawEntry> entry, std::shared_ptr<IHidrawOpener> opener);
    ~HidrawDevice() override;

    const std::shared_ptr<const HidrawEntry>& entry() const { return m_entry; }
    const HidrawNode& node() const { return m_entry->node; }
    const std::string& node_path() const { return m_entry->node_path; }
    const HidrawInstance& instance() const { return m_entry->instance; }
    io_service_t service() const { return m_entry->service; }
    HidProperty property(const std::string& key) const;

    // Opens only this instance: once its node has gone, whatever device took its name, the open fails
    // as for a device that is gone.
    IOReturn open();
    IOReturn close();
    void schedule(const CFRunLoopRef& loop);
    void unschedule(const CFRunLoopRef& loop);
    // The buffer stays the caller's; it must live until a null callback replaces it.
    void register_input(std::uint8_t* buffer, CFIndex length, IOHIDReportCallback callback, void* context);
    IOReturn set_report(IOHIDReportType type, CFIndex report_id, const std::uint8_t* data, CFIndex length);
    IOReturn get_report(IOHIDReportType type, CFIndex report_id, std::uint8_t* data, CFIndex* length);

private:
    using Owner = std::thread::id;
    struct Part {
        CFRunLoopRef loop;
        platform::RunLoop::SourceId source = 0; // 0: not watched
        std::uint8_t* buffer = nullptr;
        CFIndex length = 0;
        IOHIDReportCallback callback = nullptr;
        void* context = nullptr;
        std::deque<std::vector<std::uint8_t>> pending; // read for this owner, not yet handed over

        bool takes_input() const { return loop && callback != nullptr && buffer != nullptr && length > 0; }
    };

    std::map<Owner, Part>::iterator part_on_locked(const CFRunLoopRef& loop);
    void end_part_if_idle_locked(Owner owner);
    bool takes_input_locked(Owner owner) const;
    void watch_locked(Owner owner, Part& part);
    void unwatch_locked(Part& part);
    void unwatch_all_locked();
    void close_locked();
    void on_readable(Owner owner, short revents);
    void hand_out_locked(const std::uint8_t* report, std::size_t length, Owner reader);
    void deliver(Owner owner);
    std::vector<std::uint8_t> framed(CFIndex report_id, const std::uint8_t* data, CFIndex length) const;

    const std::shared_ptr<const HidrawEntry> m_entry;
    const std::shared_ptr<IHidrawOpener> m_opener;

    mutable std::mutex m_mutex; // guards everything below
    int m_fd = -1;
    std::map<Owner, int> m_opens; // the opens not closed yet, by the thread that made them
    std::map<Owner, Part> m_parts;
};

} // namespace platform::iokit
