#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "kestr/util/src/feature_flag_names.h"
#include "kestr/util/src/singleton.h"

namespace kestr::util::feature_flags {

// The process-wide feature flags: definitions, and how often each name was asked for.
class features : public singleton<features> {
public:
    // The definition of name, else the default; counts one use of name.
    bool is_enabled(const std::string& name, bool default_value);
    // Whether name has a definition; not counted as a use.
    bool is_defined(const std::string& name);
    void add_feature_definition(const std::string& name, bool value);

    std::map<std::string, bool> feature_flags();
    std::map<std::string, std::uint32_t> feature_flags_uses();

private:
    std::map<std::string, bool> m_definitions;   // guarded by m_mutex
    std::map<std::string, std::uint32_t> m_uses; // guarded by m_mutex
    std::mutex m_mutex;
};

} // namespace kestr::util::feature_flags
