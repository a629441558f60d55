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
    if (!loop) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_loop) {
        return;
    }
    m_loop = loop;
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0 || ::inotify_add_watch(m_inotify, m_table->dev_root().c_str(),
                                             hidraw_manager_detail::kWatchedEvents) < 0) {
        trace(0, "hidraw: cannot watch " + m_table->dev_root() + ": " + std::strerror(errno));
    } else {
        std::weak_ptr<HidrawManager> weak = weak_from_this();
        m_source = loop->add_source(m_inotify, POLLIN, [weak](short) {
            if (const auto self = weak.lock()) {
                self->on_events();
            }
        });
    }
    loop->perform([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->rescan();
        }
    });
}

void HidrawManager::unschedule(const CFRunLoopRef& loop) {
    {
        std::lock_guard lock(m_mutex);
        if (loop && m_loop != loop) {
            return;
        }
    }
    unwatch();
}

void HidrawManager::unwatch() {
    std::lock_guard lock(m_mutex);
    if (m_source != 0 && m_loop) {
        m_loop->remove_source(m_source);
    }
    m_source = 0;
    if (m_inotify >= 0) {
        ::close(m_inotify);
        m_inotify = -1;
    }
    m_loop.reset();
}

CFSetRef HidrawManager::copy_devices() {
    std::vector<CFTypeRef> values;
    std::string error;
    {
        std::lock_guard lock(m_known_mutex);
        auto listing = m_table->list();
        error = std::move(listing.error);
        for (auto& device : listing.devices) {
            if (matches(*device)) {
                if (find_locked(device) == m_known.end()) {
                    m_known.emplace(device->node().name, Known{device, false});
                }
                values.push_back(std::move(device));
            }
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_listing_error = error;
    }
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
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = m_inotify;
    }
    alignas(inotify_event) std::array<char, hidraw_manager_detail::kEventBufferSize> buffer{};
    while (fd >= 0) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            return; // EAGAIN: all read
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                rescan();
                continue;
            }
            const std::string name = event->len > 0 ? event->name : "";
            if (!is_hidraw_name(name)) {
                continue;
            }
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
void HidrawManager::rescan() {
    std::vector<std::shared_ptr<HidrawDevice>> gone;
    std::vector<std::shared_ptr<HidrawDevice>> arrived;
    {
        std::lock_guard lock(m_known_mutex);
        std::vector<std::shared_ptr<HidrawDevice>> present;
        for (auto& device : m_table->list().devices) {
            if (matches(*device)) {
                present.push_back(std::move(device));
            }
        }
        for (auto it = m_known.begin(); it != m_known.end();) {
            if (std::find(present.begin(), present.end(), it->second.device) == present.end()) {
                gone.push_back(std::move(it->second.device));
                it = m_known.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& device : present) {
            const auto known = find_locked(device);
            if (known == m_known.end()) {
                m_known.emplace(device->node().name, Known{device, true});
            } else if (std::exchange(known->second.matched, true)) {
                continue;
            }
            arrived.push_back(std::move(device));
        }
    }
    for (const auto& device : gone) {
        call(&HidrawManager::m_removal, device);
    }
    for (const auto& device : arrived) {
        call(&HidrawManager::m_matching, device);
    }
}

// A change under a name: the instances known under it that are no longer there are reported gone, in
// the order they became known; then the one there now is reported as matching if it arrived and is
// not reported yet, or again when its attributes changed and it is known.
void HidrawManager::handle(Change change, const std::string& name) {
    std::vector<std::shared_ptr<HidrawDevice>> gone;
    std::shared_ptr<HidrawDevice> matching;
    {
        std::lock_guard lock(m_known_mutex);
        auto present = m_table->present(name);
        if (present && !matches(*present)) {
            present.reset();
        }
        const auto [first, last] = m_known.equal_range(name);
        for (auto it = first; it != last;) {
            if (it->second.device != present) {
                gone.push_back(std::move(it->second.device));
                it = m_known.erase(it);
            } else {
                ++it;
            }
        }
        if (present && change != Change::Removal) {
            const auto known = find_locked(present);
            if (known == m_known.end()) {
                if (change == Change::Arrival) {
                    m_known.emplace(name, Known{present, true});
                    matching = std::move(present);
                }
            } else if (!std::exchange(known->second.matched, true) || change == Change::Attributes) {
                matching = std::move(present);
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

std::multimap<std::string, HidrawManager::Known>::iterator
HidrawManager::find_locked(const std::shared_ptr<HidrawDevice>& device) {
    const auto [first, last] = m_known.equal_range(device->node().name);
    const auto it =
        std::find_if(first, last, [&device](const auto& entry) { return entry.second.device == device; });
    return it == last ? m_known.end() : it;
}

bool HidrawManager::matches(const HidrawDevice& device) const {
    std::lock_guard lock(m_mutex);
    return matches_any(m_rules, device.node().properties);
}

void HidrawManager::call(Callback HidrawManager::*which, const std::shared_ptr<HidrawDevice>& device) {
    Callback callback;
    {
        std::lock_guard lock(m_mutex);
        callback = this->*which;
    }
    if (callback.function != nullptr) {
        callback.function(callback.context, kIOReturnSuccess, this, device);
    }
}

} // namespace platform::iokit
