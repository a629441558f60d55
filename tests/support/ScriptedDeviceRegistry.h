#pragma once

// The device registry as tests script it: services a test adds and removes, each with its parent;
// receiver hubs named for device references; watches that report on their own loops.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/DeviceRegistry.h"
#include "platform/runloop/RunLoop.h"

namespace testsupport {

class ScriptedDeviceRegistry : public platform::registry::DeviceRegistry {
public:
    using Service = platform::registry::Service;
    // What names a device reference: its address unless a test names references otherwise (by
    // their registry path, say, known before the reference is made).
    using Key = std::string;
    using Naming = std::function<Key(const platform::iokit::IOHIDDeviceRef&)>;

    void nameReferencesBy(Naming naming) {
        std::lock_guard lock(m_mutex);
        m_naming = std::move(naming);
    }
    Key keyOf(const platform::iokit::IOHIDDeviceRef& reference) {
        std::lock_guard lock(m_mutex);
        return keyLocked(reference);
    }
    // The receiver named `receiver` is present as the hub `hub`.
    void setHub(const Key& receiver, const Service& hub) {
        {
            std::lock_guard lock(m_mutex);
            m_hubs[receiver] = hub;
        }
        add(hub);
    }
    // A service appears, the child of `parent` (none: of nothing).
    void add(const Service& service, const Service& parent = {}) {
        {
            std::lock_guard lock(m_mutex);
            m_present[service] = parent;
        }
        report(service, &Watch::arrival);
    }
    void remove(const Service& service) {
        {
            std::lock_guard lock(m_mutex);
            m_present.erase(service);
        }
        report(service, &Watch::removal);
    }
    // The receiver comes back in application mode as `hub` with `count` paired devices, each a child
    // of it: at once, or held until releasePairedDevices.
    void returnReceiver(const Key& receiver, const Service& hub, int count, bool atOnce) {
        setHub(receiver, hub);
        for (int i = 0; i < count; ++i) {
            const Service child = hub + "/paired-" + std::to_string(i);
            if (atOnce) {
                add(child, hub);
            } else {
                std::lock_guard lock(m_mutex);
                m_held.emplace_back(child, hub);
            }
        }
    }
    // The next `count` held paired devices appear (all of them with a negative count).
    void releasePairedDevices(int count = -1) {
        std::vector<std::pair<Service, Service>> released;
        {
            std::lock_guard lock(m_mutex);
            const auto take = count < 0 ? m_held.size() : std::min<std::size_t>(count, m_held.size());
            released.assign(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(take));
            m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(take));
        }
        for (const auto& [child, parent] : released) {
            add(child, parent);
        }
    }
    // Watches made and not yet ended.
    std::size_t liveWatches() {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_watches.begin(), m_watches.end(), [](const auto& weak) {
            const auto watch = weak.lock();
            return watch && !watch->ended();
        }));
    }

    Service hub(const platform::iokit::IOHIDDeviceRef& receiver) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_hubs.find(keyLocked(receiver));
        return !receiver || it == m_hubs.end() ? Service{} : it->second;
    }
    bool is_paired_device_of(const Service& service, const Service& hub) override {
        std::lock_guard lock(m_mutex);
        const auto it = m_present.find(service);
        return !hub.empty() && it != m_present.end() && it->second == hub;
    }
    std::unique_ptr<platform::registry::RegistryWatch> watch(const platform::iokit::CFRunLoopRef& loop,
                                                             Callback arrival, Callback removal) override {
        if (!loop) {
            return nullptr;
        }
        auto state = std::make_shared<Watch>(loop, std::move(arrival), std::move(removal));
        std::lock_guard lock(m_mutex);
        for (const auto& [service, parent] : m_present) {
            state->first.push_back(service);
        }
        m_watches.push_back(state);
        return std::make_unique<Handle>(state);
    }

private:
    struct Watch {
        Watch(platform::iokit::CFRunLoopRef loop, Callback arrival, Callback removal)
            : loop(std::move(loop)), arrival(std::move(arrival)), removal(std::move(removal)) {}
        bool ended() {
            std::lock_guard lock(mutex);
            return stopped;
        }
        const platform::iokit::CFRunLoopRef loop;
        const Callback arrival;
        const Callback removal;
        std::vector<Service> first;
        std::mutex mutex;
        bool stopped = false; // mutex
    };
    class Handle : public platform::registry::RegistryWatch {
    public:
        explicit Handle(std::shared_ptr<Watch> watch) : m_watch(std::move(watch)) {}
        ~Handle() override {
            std::lock_guard lock(m_watch->mutex);
            m_watch->stopped = true;
        }
        std::vector<Service> first_matches() const override { return m_watch->first; }

    private:
        const std::shared_ptr<Watch> m_watch;
    };

    Key keyLocked(const platform::iokit::IOHIDDeviceRef& reference) const {
        return m_naming ? m_naming(reference) : std::to_string(reinterpret_cast<std::uintptr_t>(reference.get()));
    }

    void report(const Service& service, const Callback Watch::*which) {
        std::vector<std::shared_ptr<Watch>> watches;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& weak : m_watches) {
                if (auto watch = weak.lock()) {
                    watches.push_back(std::move(watch));
                }
            }
        }
        for (const auto& watch : watches) {
            watch->loop->perform([weak = std::weak_ptr<Watch>(watch), service, which] {
                const auto target = weak.lock();
                if (target && !target->ended()) {
                    ((*target).*which)(service);
                }
            });
        }
    }

    std::mutex m_mutex; // guards everything below
    Naming m_naming;
    std::map<Key, Service> m_hubs;
    std::map<Service, Service> m_present; // service to parent
    std::vector<std::pair<Service, Service>> m_held;
    std::vector<std::weak_ptr<Watch>> m_watches;
};

} // namespace testsupport
