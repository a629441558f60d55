#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Notifications of network-adapter changes, as the kit's stream library gives them.
namespace thekogans::stream {

struct AdapterAddresses {
    std::string name;
    std::uint32_t index = 0;
};

class AdaptersEvents {
public:
    virtual ~AdaptersEvents() = default;
    virtual void OnAdaptersAdapterAdded(const AdapterAddresses& adapter) = 0;
    virtual void OnAdaptersAdapterDeleted(const AdapterAddresses& adapter) = 0;
    virtual void OnAdaptersAdapterChanged(const AdapterAddresses& before, const AdapterAddresses& after) = 0;
};

// The process-wide producer. Subscribers are held weakly and called on the producer's own thread.
class Adapters {
public:
    virtual ~Adapters() = default;

    // The producer in use; the rtnetlink one is made on first use unless a test installed its own.
    static std::shared_ptr<Adapters> Instance();
    // Installs `adapters` only when none is in use yet, so a test's producer, set first, stays.
    static void InstallIfNone(std::shared_ptr<Adapters> adapters);
    // Forgets the producer in use (tests, and the program's end, which so ends its thread).
    static void Reset();

    void Subscribe(const std::shared_ptr<AdaptersEvents>& subscriber);
    void Unsubscribe(const AdaptersEvents& subscriber);

protected:
    // Called once the first subscriber is there.
    virtual void Begin() {}

    enum class Change { added, deleted, changed };
    void Notify(Change change, const AdapterAddresses& before, const AdapterAddresses& after);

private:
    std::mutex lock;
    std::vector<std::weak_ptr<AdaptersEvents>> subscribers; // guarded by lock
    bool begun = false;                                     // guarded by lock
};

} // namespace thekogans::stream
