/*
 * Finds the HID device folders behind hidraw nodes and follows them as nodes come and go. A
 * watch's WatchState watches the dev folder with inotify before listing the nodes already there.
 * It records each node's resolved folder in m_known, then reads events on the run loop: creations
 * and moves in become arrivals, and deletions and moves out become removals. SysfsWatch owns the
 * state and stops it on destruction. The loop holds only a weak reference, and a stop flag checked
 * between events lets a callback end the watch mid-batch.
 */
#include "platform/registry/SysfsDeviceRegistry.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/iokit/HidrawDevice.h"
#include "platform/iokit/HidrawNode.h"
#include "platform/iokit/IOKitTrace.h"

namespace platform::registry {

namespace {

namespace fs = std::filesystem;

// Renames count as an arrival or a removal, depending on whether the node enters or leaves the
// folder.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Room for several events per read; read hands back only whole events.
constexpr std::size_t kEventBufferSize = 4096;

// What a watch keeps; shared with its loop source so that a callback may end the watch.
class WatchState : public std::enable_shared_from_this<WatchState> {
public:
    WatchState(std::string sysfs_root, std::string dev_root, iokit::CFRunLoopRef loop,
               DeviceRegistry::Callback arrival, DeviceRegistry::Callback removal)
        : m_sysfs_root(std::move(sysfs_root)), m_dev_root(std::move(dev_root)), m_loop(std::move(loop)),
          m_arrival(std::move(arrival)), m_removal(std::move(removal)) {}
    ~WatchState() {
        if (m_inotify >= 0) {
            ::close(m_inotify);
        }
    }

    // Watches the dev folder, then matches the nodes present; false when it cannot watch.
    bool start() {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The watch is in place before the folder is listed, so a node created in between is still
        // seen, and match drops the second sighting.
        if (m_inotify < 0 || ::inotify_add_watch(m_inotify, m_dev_root.c_str(), kWatchedEvents) < 0) {
            iokit::trace(0, "registry: cannot watch " + m_dev_root + ": " + std::strerror(errno));
            return false;
        }
        for (const auto& name : present_nodes()) {
            if (auto service = match(name); !service.empty()) {
                m_first_matches.push_back(std::move(service));
            }
        }
        // The source holds only a weak pointer, so the loop never keeps the state alive. During
        // on_events, the locked pointer keeps it alive even if a callback destroys the watch.
        std::weak_ptr<WatchState> weak = weak_from_this();
        m_source = m_loop->add_source(m_inotify, POLLIN, [weak](short) {
            if (const auto self = weak.lock()) {
                self->on_events();
            }
        });
        return true;
    }
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        if (m_source != 0) {
            m_loop->remove_source(m_source);
            m_source = 0;
        }
    }
    std::vector<Service> first_matches() const { return m_first_matches; }

private:
    bool stopped() const {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }
    std::set<std::string> present_nodes() const {
        std::set<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(m_dev_root, error), end; !error && it != end; it.increment(error)) {
            const auto name = it->path().filename().string();
            if (iokit::is_hidraw_name(name)) {
                names.insert(name);
            }
        }
        return names;
    }
    // Remembers the node's folder; empty when it has none or was matched before.
    Service match(const std::string& name) {
        // A node seen twice, by the first listing and an event or by two events, is reported only
        // once.
        if (m_known.count(name) != 0) {
            return {};
        }
        auto service = SysfsDeviceRegistry::service_of_node(m_sysfs_root, name);
        if (!service.empty()) {
            // Only nodes with a folder are remembered, so a node whose folder did not resolve is
            // tried again on its next event.
            m_known[name] = service;
        }
        return service;
    }
    void on_events() {
        alignas(inotify_event) std::array<char, kEventBufferSize> buffer{};
        while (!stopped()) {
            const ssize_t got = ::read(m_inotify, buffer.data(), buffer.size());
            if (got <= 0) {
                return; // EAGAIN: all read
            }
            for (ssize_t at = 0; at < got && !stopped();) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Each record is the header plus len name bytes, padding included, and the next
                // record starts right after.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // An overflow record names no file; events were dropped, so the folder is compared
                // afresh instead.
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    rescan();
                    continue;
                }
                // The name is padded with NUL bytes, and the string conversion stops at the first
                // one.
                const std::string name = event->len > 0 ? event->name : "";
                if (!iokit::is_hidraw_name(name)) {
                    continue;
                }
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                    arrive(name);
                } else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                    remove(name);
                }
            }
        }
    }
    // Events were lost: what went is removed, what came arrives.
    void rescan() {
        iokit::reconcile_nodes(
            m_known, present_nodes(), [this](const std::string& name) { remove(name); },
            [this](const std::string& name) { arrive(name); });
    }
    void arrive(const std::string& name) {
        if (stopped()) {
            return;
        }
        if (const auto service = match(name); !service.empty()) {
            m_arrival(service);
        }
    }
    void remove(const std::string& name) {
        const auto it = m_known.find(name);
        if (it == m_known.end() || stopped()) {
            return;
        }
        // Copied before erase invalidates the iterator. The entry is erased before the callback,
        // so a later removal of the same name reports nothing.
        const auto service = it->second;
        m_known.erase(it);
        m_removal(service);
    }

    const std::string m_sysfs_root;
    const std::string m_dev_root;
    const iokit::CFRunLoopRef m_loop;
    const DeviceRegistry::Callback m_arrival;
    const DeviceRegistry::Callback m_removal;
    int m_inotify = -1;
    std::vector<Service> m_first_matches;
    std::map<std::string, Service> m_known; // node name to folder; the loop's thread once started

    mutable std::mutex m_mutex; // guards the two below
    bool m_stopped = false;
    platform::RunLoop::SourceId m_source = 0;
};

class SysfsWatch : public RegistryWatch {
public:
    explicit SysfsWatch(std::shared_ptr<WatchState> state) : m_state(std::move(state)) {}
    // Stops the state before releasing it: the loop source goes, and an on_events already running
    // sees the stop flag.
    ~SysfsWatch() override { m_state->stop(); }
    std::vector<Service> first_matches() const override { return m_state->first_matches(); }

private:
    const std::shared_ptr<WatchState> m_state;
};

} // namespace

SysfsDeviceRegistry::SysfsDeviceRegistry(std::string sysfs_root, std::string dev_root)
    : m_sysfs_root(std::move(sysfs_root)), m_dev_root(std::move(dev_root)) {}

Service SysfsDeviceRegistry::service_of_node(const std::string& sysfs_root, const std::string& name) {
    if (!iokit::is_hidraw_name(name)) {
        return {};
    }
    std::error_code error;
    // For node N this resolves sysfs_root/N/device to its real path; canonical fails, giving an
    // empty result, when the link or its target is missing.
    const fs::path folder = fs::canonical(fs::path(sysfs_root) / name / "device", error);
    if (error || !iokit::is_hid_device_folder(folder)) {
        return {};
    }
    return folder.string();
}

// The receiver's own HID folder, whatever device has taken its node's name since.
Service SysfsDeviceRegistry::hub(const iokit::IOHIDDeviceRef& receiver) {
    const auto device = std::dynamic_pointer_cast<iokit::HidrawDevice>(receiver);
    if (!device) {
        return {};
    }
    const std::string& folder = device->instance().hid_folder();
    return iokit::is_hid_device_folder(folder) ? folder : Service{};
}

bool SysfsDeviceRegistry::is_paired_device_of(const Service& service, const Service& hub) {
    // With hub /a/b, the service /a/b/c is paired and /a/b/c/d is not, because only the direct
    // parent counts. An empty hub pairs nothing.
    return !hub.empty() && fs::path(service).parent_path() == fs::path(hub);
}

std::unique_ptr<RegistryWatch> SysfsDeviceRegistry::watch(const iokit::CFRunLoopRef& loop, Callback arrival,
                                                          Callback removal) {
    if (!loop) {
        return nullptr;
    }
    auto state = std::make_shared<WatchState>(m_sysfs_root, m_dev_root, loop, std::move(arrival), std::move(removal));
    // On failure the state is dropped here, and its destructor closes any inotify descriptor it
    // opened.
    if (!state->start()) {
        return nullptr;
    }
    return std::make_unique<SysfsWatch>(std::move(state));
}

} // namespace platform::registry
