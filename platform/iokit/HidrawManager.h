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
    // The matching devices present now; null when the folder cannot be read (see listing_error).
    CFSetRef copy_devices();
    std::string listing_error() const;

private:
    struct Callback {
        IOHIDDeviceCallback function = nullptr;
        void* context = nullptr;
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

    std::map<std::string, std::shared_ptr<HidrawDevice>> m_known; // the loop's thread only
};

} // namespace platform::iokit
