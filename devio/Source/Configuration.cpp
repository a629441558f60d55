/*
 * Keeps boolean switches and an ordered list of Verrin++ entries behind one mutex.
 */
#include "devio/Source/Configuration.h"

#include <utility>

namespace devio {

Configuration::Configuration(const std::shared_ptr<Configuration>& parent) {
    if (parent) {
        // Only the parent is locked; the new object is not visible to other threads yet.
        std::lock_guard<std::mutex> lock(parent->m_mutex);
        m_items = parent->m_items;
    }
}

bool Configuration::get(ConfigItem item) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_items.find(item);
    // An item stored as false and an absent item read the same.
    return found != m_items.end() && found->second;
}

void Configuration::set(ConfigItem item, bool value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items[item] = value;
}

void Configuration::add_verrin_device(VerrinDevice entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_verrin_devices.push_back(std::move(entry));
}

std::vector<VerrinDevice> Configuration::get_verrin_devices() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers iterate without holding the lock.
    return m_verrin_devices;
}

} // namespace devio
