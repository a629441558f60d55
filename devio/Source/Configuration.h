#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/Source/Types.h"
#include "devio/Source/VerrinDevice.h"

namespace devio {

// The device library's switches and its list of Verrin++ devices. Read by Devices on their write
// threads and by the buses on theirs while the device manager's jobs change it, so every operation
// holds the mutex for its whole run.
class Configuration {
public:
    Configuration() = default;
    // Copies the parent's switches only; the Verrin++ list starts empty.
    explicit Configuration(const std::shared_ptr<Configuration>& parent);

    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // An item that was never set reads as false.
    bool get(ConfigItem item) const;
    void set(ConfigItem item, bool value);

    // Appends a copy; duplicates are kept.
    void add_verrin_device(VerrinDevice entry);
    std::vector<VerrinDevice> get_verrin_devices() const;

private:
    mutable std::mutex m_mutex;
    std::map<ConfigItem, bool> m_items;         // guarded by m_mutex
    std::vector<VerrinDevice> m_verrin_devices; // guarded by m_mutex; in the order added
};

} // namespace devio
