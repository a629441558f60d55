/*
 * Implements a HID manager over a hidraw node table. It watches the dev root with inotify on one
 * run loop and turns node creation, removal, renames and attribute changes into removal and
 * matching callbacks for nodes that fit the rules. m_known keeps one handle per instance by name,
 * so listings and callbacks hand out the same handle for an instance. m_known_mutex guards
 * m_known; m_mutex guards the rules, callbacks, loop and watch. Callbacks are copied under the
 * lock and called after every lock is released.
 */
#include "platform/iokit/HidrawManager.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

#include "platform/iokit/IOKitTrace.h"

namespace platform::iokit {

namespace hidraw_manager_detail {

// IN_ATTRIB reports attribute changes on a node, which become Change::Attributes.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::size_t kEventBufferSize = 4096;

} // namespace hidraw_manager_detail

HidrawManager::HidrawManager(std::shared_ptr<HidrawNodeTable> table) : m_table(std::move(table)) {}

HidrawManager::~HidrawManager() {
    unwatch();
}

void HidrawManager::set_matching(std::vector<HidMatching> rules) {
    std::lock_guard lock(m_mutex);
    m_rules = std::move(rules);
}

void HidrawManager::set_matching_callback(IOHIDDeviceCallback callback, void* context) {
    std::lock_guard lock(m_mutex);
    m_matching = {callback, context};
}

void HidrawManager::set_removal_callback(IOHIDDeviceCallback callback, void* context) {
    std::lock_guard lock(m_mutex);
    m_removal = {callback, context};
}

void HidrawManager::schedule(const CFRunLoopRef& loop) {
    // A null loop is ignored, and so is a second schedule while one loop is set.
    if (!loop) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_loop) {
        return;
    }
    m_loop = loop;
    // A failed watch is only traced; the first rescan still runs, so nodes already there are
    // reported.
    m_inotify = std::make_shared<platform::FileDescriptor>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_inotify->valid() || ::inotify_add_watch(m_inotify->get(), m_table->dev_root().c_str(),
                                                   hidraw_manager_detail::kWatchedEvents) < 0) {
        trace(0, "hidraw: cannot watch " + m_table->dev_root() + ": " + std::strerror(errno));
    } else {
        std::weak_ptr<HidrawManager> weak = weak_from_this();
        m_source = loop->add_source(m_inotify->get(), POLLIN, [weak](short) {
            if (const auto self = weak.lock()) {
                self->on_events();
            }
        });
    }
    // The first rescan is queued on the loop rather than run here, so its callbacks come from that
    // loop.
    loop->perform([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->rescan();
        }
    });
}

void HidrawManager::unschedule(const CFRunLoopRef& loop) {
    {
        std::lock_guard lock(m_mutex);
        // A null loop unschedules whichever loop is set.
        if (loop && m_loop != loop) {
            return;
        }
    }
    unwatch();
}

// The descriptor closes once the loop's reading of it, if one is under way, has let it go too.
void HidrawManager::unwatch() {
    std::lock_guard lock(m_mutex);
    if (m_source != 0 && m_loop) {
        m_loop->remove_source(m_source);
    }
    m_source = 0;
    m_inotify.reset();
    m_loop.reset();
}

// Listing registers handles without marking them matched, so a later rescan or change still
// reports them as matching.
CFSetRef HidrawManager::copy_devices() {
    std::vector<CFTypeRef> values;
    std::string error;
    {
        std::lock_guard lock(m_known_mutex);
        for (const auto& name : m_table->node_names(error)) {
            if (const auto entry = matching_entry(name)) {
                values.push_back(handle_for_locked(entry));
            }
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_listing_error = error;
    }
    // An unreadable listing returns null; the error stays readable through listing_error.
    if (!error.empty()) {
        trace(0, "hidraw: " + error);
        return nullptr;
    }
    return std::make_shared<CFSet>(std::move(values));
}

std::string HidrawManager::listing_error() const {
    std::lock_guard lock(m_mutex);
    return m_listing_error;
}

void HidrawManager::on_events() {
    std::shared_ptr<platform::FileDescriptor> watched;
    {
        std::lock_guard lock(m_mutex);
        // A reference of its own keeps the descriptor open through an unwatch mid-read, and
        // still_watched ends the loop once the watch changed.
        watched = m_inotify;
    }
    const auto still_watched = [this, &watched] {
        std::lock_guard lock(m_mutex);
        return m_inotify == watched;
    };
    alignas(inotify_event) std::array<char, hidraw_manager_detail::kEventBufferSize> buffer{};
    while (watched && watched->valid() && still_watched()) {
        const ssize_t got = ::read(watched->get(), buffer.data(), buffer.size());
        // An empty read or an error, EAGAIN included, ends the round.
        if (got <= 0) {
            return; // EAGAIN: all read
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Each event is a header followed by len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow means events were lost, so everything is rescanned.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                rescan();
                continue;
            }
            // An event on the watched folder itself has no name.
            const std::string name = event->len > 0 ? event->name : "";
            if (!is_hidraw_name(name)) {
                continue;
            }
            // A rename into the folder counts as an arrival, and a rename out as a removal.
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                handle(Change::Arrival, name);
            } else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                handle(Change::Removal, name);
            } else if ((event->mask & IN_ATTRIB) != 0) {
                handle(Change::Attributes, name);
            }
        }
    }
}

// The known instances that are gone are removed first, in name order; then every matching instance
// present and not reported yet (new, or only listed so far) is reported as matching, in name order.
// A folder that cannot be read says nothing of what is there: only the known instances found gone
// one by one are removed then.
void HidrawManager::rescan() {
    std::vector<std::shared_ptr<HidrawDevice>> gone;
    std::vector<std::shared_ptr<HidrawDevice>> arrived;
    {
        std::lock_guard lock(m_known_mutex);
        std::string error;
        std::vector<std::shared_ptr<const HidrawEntry>> present;
        for (const auto& name : m_table->node_names(error)) {
            if (auto entry = matching_entry(name)) {
                present.push_back(std::move(entry));
            }
        }
        if (!error.empty()) {
            trace(0, "hidraw: " + error);
        }
        for (auto it = m_known.begin(); it != m_known.end();) {
            const auto& device = it->second.device;
            // With a readable listing, a known handle is still there only if its entry pointer is
            // among the entries just listed. On error each instance is checked on its own.
            const bool there = error.empty()
                                   ? std::find(present.begin(), present.end(), device->entry()) != present.end()
                                   : device->instance().present();
            if (!there) {
                gone.push_back(std::move(it->second.device));
                it = m_known.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& entry : present) {
            auto device = handle_for_locked(entry);
            // exchange marks the handle matched and returns the old flag, so each handle is
            // reported once.
            if (!std::exchange(find_locked(entry)->second.matched, true)) {
                arrived.push_back(std::move(device));
            }
        }
    }
    // Calls happen after the lock is released, so a callback may call back into the manager.
    for (const auto& device : gone) {
        call(&HidrawManager::m_removal, device);
    }
    for (const auto& device : arrived) {
        call(&HidrawManager::m_matching, device);
    }
}

// A change under a name: the instances known under it that are no longer there are reported gone, in
// the order they became known; then the one there now is reported as matching if it is not reported
// yet, or again when its attributes changed.
void HidrawManager::handle(Change change, const std::string& name) {
    std::vector<std::shared_ptr<HidrawDevice>> gone;
    std::shared_ptr<HidrawDevice> matching;
    {
        std::lock_guard lock(m_known_mutex);
        const auto present = matching_entry(name);
        // Several handles may be known under one name after one instance replaced another.
        const auto [first, last] = m_known.equal_range(name);
        for (auto it = first; it != last;) {
            // Entries compare by pointer. A null present, for a node gone or no longer matching
            // the rules, marks every handle under the name gone.
            if (it->second.device->entry() != present) {
                gone.push_back(std::move(it->second.device));
                it = m_known.erase(it);
            } else {
                ++it;
            }
        }
        if (present && change != Change::Removal) {
            auto device = handle_for_locked(present);
            // An attribute change reports the handle again even if it was already matched.
            if (!std::exchange(find_locked(present)->second.matched, true) || change == Change::Attributes) {
                matching = std::move(device);
            }
        }
    }
    for (const auto& device : gone) {
        call(&HidrawManager::m_removal, device);
    }
    if (matching) {
        call(&HidrawManager::m_matching, matching);
    }
}

std::shared_ptr<const HidrawEntry> HidrawManager::matching_entry(const std::string& name) const {
    auto entry = m_table->present(name);
    // A node that is present but fails the rules gives null and is treated as absent.
    return entry && matches(entry->node) ? entry : nullptr;
}

std::multimap<std::string, HidrawManager::Known>::iterator
HidrawManager::find_locked(const std::shared_ptr<const HidrawEntry>& entry) {
    const auto [first, last] = m_known.equal_range(entry->node.name);
    const auto it =
        std::find_if(first, last, [&entry](const auto& known) { return known.second.device->entry() == entry; });
    return it == last ? m_known.end() : it;
}

std::shared_ptr<HidrawDevice> HidrawManager::handle_for_locked(const std::shared_ptr<const HidrawEntry>& entry) {
    const auto known = find_locked(entry);
    if (known != m_known.end()) {
        return known->second.device;
    }
    // New handles start unmatched.
    auto device = std::make_shared<HidrawDevice>(entry, m_table->opener());
    m_known.emplace(entry->node.name, Known{device, false});
    return device;
}

bool HidrawManager::matches(const HidrawNode& node) const {
    std::lock_guard lock(m_mutex);
    // Called while m_known_mutex is held, so locks are taken in the order m_known_mutex, then
    // m_mutex.
    return matches_any(m_rules, node.properties);
}

void HidrawManager::call(Callback HidrawManager::*which, const std::shared_ptr<HidrawDevice>& device) {
    Callback callback;
    {
        std::lock_guard lock(m_mutex);
        // Only a copy is taken under the lock, so a callback may replace the callbacks without
        // deadlocking.
        callback = this->*which;
    }
    if (callback.function != nullptr) {
        callback.function(callback.context, kIOReturnSuccess, this, device);
    }
}

} // namespace platform::iokit
