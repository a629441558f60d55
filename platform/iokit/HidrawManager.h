#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folders/FileDescriptor.h"
#include "platform/iokit/HidrawDevice.h"
#include "platform/iokit/HidrawNodeTable.h"

namespace platform::iokit {

// A HID manager on hidraw. Once scheduled on a loop it reports, on that loop, the matching nodes
// present, then arrivals and removals as inotify sees the dev folder change; a node whose attributes
// change (its access) is reported again as matching. A lost inotify queue makes it list again.
// Every handle it hands out, by a listing or as matching, is one it knows from then on: its removal is
// reported once, whenever its instance goes, before the first scan on the loop as well as after it.
// The handles are the manager's own, one per instance, as the platform's are: what another manager of
// the layer does (its listings, the changes it handles first, the opens and closes of its handles)
// never takes one from it. The managers' handles of one instance share its entry (see
// HidrawNodeTable). A listing taken before this manager's loop saw a node replaced leaves it knowing
// the old instance and the new one under the same name until it handles the change itself.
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
    enum class Change { Arrival, Removal, Attributes };

    void on_events();
    void rescan();
    void handle(Change change, const std::string& name);
    // The matching entry under the name now, or nothing.
    std::shared_ptr<const HidrawEntry> matching_entry(const std::string& name) const;
    std::multimap<std::string, Known>::iterator find_locked(const std::shared_ptr<const HidrawEntry>& entry);
    // The handle this manager has for the entry, made and known (not reported yet) if it has none.
    std::shared_ptr<HidrawDevice> handle_for_locked(const std::shared_ptr<const HidrawEntry>& entry);
    bool matches(const HidrawNode& node) const;
    void call(Callback HidrawManager::*which, const std::shared_ptr<HidrawDevice>& device);

    const std::shared_ptr<HidrawNodeTable> m_table;

    mutable std::mutex m_mutex; // guards the fields up to the loop
    std::vector<HidMatching> m_rules;
    Callback m_matching;
    Callback m_removal;
    std::string m_listing_error;
    CFRunLoopRef m_loop;
    // Shared with the loop's reading of it, so that an unschedule on another thread never closes it
    // under that read.
    std::shared_ptr<platform::FileDescriptor> m_inotify;
    platform::RunLoop::SourceId m_source = 0;

    // A listing on any thread and the loop's handling of the folder's changes decide under this lock,
    // so that a node that goes is either not listed any more or already known.
    std::mutex m_known_mutex;                  // guards m_known; taken before m_mutex and the table's lock
    std::multimap<std::string, Known> m_known; // by node name, each name's instances in the order known
};

} // namespace platform::iokit
