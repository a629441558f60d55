/*
 * Implements the feature-flag registry, with one mutex serialising every access to the definitions
 * and the use counts. The two getters return copies taken under that lock, so callers can read
 * them after the lock is released.
 */
#include "kestr/util/src/feature_flags.h"

namespace kestr::util::feature_flags {

bool features::is_enabled(const std::string& name, bool default_value) {
    std::lock_guard lock(m_mutex);
    // Counted before the lookup, so an undefined name also gets an entry, starting from 0.
    ++m_uses[name];
    auto found = m_definitions.find(name);
    return found == m_definitions.end() ? default_value : found->second;
}

bool features::is_defined(const std::string& name) {
    std::lock_guard lock(m_mutex);
    return m_definitions.count(name) != 0;
}

void features::add_feature_definition(const std::string& name, bool value) {
    std::lock_guard lock(m_mutex);
    m_definitions[name] = value;
}

std::map<std::string, bool> features::feature_flags() {
    std::lock_guard lock(m_mutex);
    return m_definitions;
}

std::map<std::string, std::uint32_t> features::feature_flags_uses() {
    std::lock_guard lock(m_mutex);
    return m_uses;
}

} // namespace kestr::util::feature_flags
