#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iokit/HidrawNodeTable.h"

namespace platform::iokit {

// A HID manager on hidraw. Once scheduled on a loop it reports, on that loop, the matching nodes
// present, then arrivals and removals as inotify sees the dev folder change; a node whose attributes
// change (its access) is reported again as matching. A lost inotify queue makes it list again.
// Every node it hands out, by a listing or as matching, is one it knows from then on: its removal is
// reported whenever it goes, before the first scan on the loop as well as after it.
class HidrawManager : public IOHIDManager, public std::enable_shared_from_this<HidrawManager> {
public:
    explicit HidrawManager(std::shared_ptr<HidrawNodeTable> table);
    ~HidrawManager() override;

    void set_matching(std::vector<HidMatching> rules);
    void set_matching_callback(IOHIDDeviceCallback callback, void* context);
    void set_removal_callback(IOHIDDeviceCallback callback, void* context);
    void schedule(const CFRunLoopRef& loop);
    // Null: from whatever loop it is on.
    void unschedule(const CFRunLoopRef& loop);
    // The matching devices present now, the same handles the callbacks pass; null when the folder
    // cannot be read (see listing_error).
    CFSetRef copy_devices();
    std::string listing_error() const;

private:
    struct Callback {
        IOHIDDeviceCallback function = nullptr;
        void* context = nullptr;
    };
    struct Known {
        std::shared_ptr<HidrawDevice> device;
        bool matched = false; // reported as matching; a node only listed so far is not
    };

    void unwatch();
    void on_events();
    void rescan();
    void arrive(const std::string& name);
    void remove(const std::string& name);
    void report_again(const std::string& name);
    bool matches(const HidrawDevice& device) const;
    void call(Callback HidrawManager::*which, const std::shared_ptr<HidrawDevice>& device);

    const std::shared_ptr<HidrawNodeTable> m_table;

    mutable std::mutex m_mutex; // guards the fields up to the loop
    std::vector<HidMatching> m_rules;
    Callback m_matching;
    Callback m_removal;
    std::string m_listing_error;
    CFRunLoopRef m_loop;
    int m_inotify = -1;
    platform::RunLoop::SourceId m_source = 0;

    // A listing on any thread and the loop's handling of the folder's changes decide under this lock,
    // so that a node that goes is either not listed any more or already known.
    std::mutex m_known_mutex; // guards m_known; taken before m_mutex and the table's lock
    std::map<std::string, Known> m_known;
};

} // namespace platform::iokit
