#include "platform/iokit/HidrawManager.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <set>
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
                m_known.try_emplace(device->node().name, Known{device, false});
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
                arrive(name);
            } else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                remove(name);
            } else if ((event->mask & IN_ATTRIB) != 0) {
                report_again(name);
            }
        }
    }
}

// Nodes only listed so far take their turn with the new ones, so that every present node is reported
// as matching once, in name order; the known ones that are gone are removed first.
void HidrawManager::rescan() {
    std::set<std::string> present;
    std::map<std::string, bool> matched; // the known nodes reported as matching
    std::vector<std::string> listed_gone;
    {
        std::lock_guard lock(m_known_mutex);
        for (const auto& device : m_table->list().devices) {
            present.insert(device->node().name);
        }
        for (const auto& [name, known] : m_known) {
            if (known.matched) {
                matched.emplace(name, true);
            } else if (present.count(name) == 0) {
                listed_gone.push_back(name);
            }
        }
    }
    for (const auto& name : listed_gone) {
        remove(name);
    }
    reconcile_nodes(
        matched, present, [this](const std::string& name) { remove(name); },
        [this](const std::string& name) { arrive(name); });
}

void HidrawManager::arrive(const std::string& name) {
    std::shared_ptr<HidrawDevice> device;
    {
        std::lock_guard lock(m_known_mutex);
        const auto it = m_known.find(name);
        if (it != m_known.end()) {
            if (std::exchange(it->second.matched, true)) {
                return;
            }
            device = it->second.device;
        } else {
            device = m_table->arrived(name);
            if (!device || !matches(*device)) {
                return;
            }
            m_known[name] = Known{device, true};
        }
    }
    call(&HidrawManager::m_matching, device);
}

void HidrawManager::remove(const std::string& name) {
    std::shared_ptr<HidrawDevice> device;
    {
        std::lock_guard lock(m_known_mutex);
        m_table->forget(name);
        const auto it = m_known.find(name);
        if (it == m_known.end()) {
            return;
        }
        device = std::move(it->second.device);
        m_known.erase(it);
    }
    call(&HidrawManager::m_removal, device);
}

void HidrawManager::report_again(const std::string& name) {
    std::shared_ptr<HidrawDevice> device;
    {
        std::lock_guard lock(m_known_mutex);
        const auto it = m_known.find(name);
        if (it == m_known.end()) {
            return;
        }
        it->second.matched = true;
        device = it->second.device;
    }
    call(&HidrawManager::m_matching, device);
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
