/*
 * Holds one process-wide producer behind a mutex, and per producer a weak list of subscribers. The
 * first Subscribe calls Begin, which a subclass uses to start reporting. The subclass then calls
 * Notify, which reaches every subscriber still alive.
 */
#include "platform/adapters/Adapters.h"

#include <algorithm>

#include "platform/adapters/NetlinkAdapters.h"

namespace thekogans::stream {

namespace {

std::mutex g_instanceLock;
std::shared_ptr<Adapters> g_instance; // guarded by g_instanceLock

} // namespace

std::shared_ptr<Adapters> Adapters::Instance() {
    std::lock_guard guard(g_instanceLock);
    if (!g_instance) {
        g_instance = std::make_shared<NetlinkAdapters>();
    }
    return g_instance;
}

void Adapters::InstallIfNone(std::shared_ptr<Adapters> adapters) {
    std::lock_guard guard(g_instanceLock);
    if (!g_instance) {
        g_instance = std::move(adapters);
    }
}

void Adapters::Reset() {
    // ending is declared before the guard, so the old producer is destroyed after the lock is
    // released. A NetlinkAdapters destructor joins its reader, and a callback on that thread
    // calling Instance would otherwise wait on this lock.
    std::shared_ptr<Adapters> ending;
    std::lock_guard guard(g_instanceLock);
    ending = std::move(g_instance);
}

void Adapters::Subscribe(const std::shared_ptr<AdaptersEvents>& subscriber) {
    bool first = false;
    {
        std::lock_guard guard(lock);
        subscribers.push_back(subscriber);
        first = !begun;
        begun = true;
    }
    // Begin runs outside the lock and only for the first subscriber of this producer.
    if (first) {
        Begin();
    }
}

void Adapters::Unsubscribe(const AdaptersEvents& subscriber) {
    std::lock_guard guard(lock);
    // Expired entries are dropped here too.
    std::erase_if(subscribers, [&](const std::weak_ptr<AdaptersEvents>& held) {
        auto strong = held.lock();
        return !strong || strong.get() == &subscriber;
    });
}

void Adapters::Notify(Change change, const AdapterAddresses& before, const AdapterAddresses& after) {
    std::vector<std::shared_ptr<AdaptersEvents>> current;
    {
        std::lock_guard guard(lock);
        for (const auto& held : subscribers) {
            if (auto strong = held.lock()) {
                current.push_back(std::move(strong));
            }
        }
    }
    // Callbacks run on a copy, outside the lock, so one may Subscribe or Unsubscribe without
    // deadlocking on the non-recursive mutex.
    for (const auto& subscriber : current) {
        switch (change) {
        case Change::added:
            subscriber->OnAdaptersAdapterAdded(after);
            break;
        case Change::deleted:
            subscriber->OnAdaptersAdapterDeleted(before);
            break;
        case Change::changed:
            subscriber->OnAdaptersAdapterChanged(before, after);
            break;
        }
    }
}

} // namespace thekogans::stream
