#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestr::vorlat::request {

// The header that travels with every batch, built from the option store.
class batch_header {
public:
    // Without consent, only the properties the configuration document allows unconsented stay.
    static nlohmann::json generate_json(bool consent);
    // Each listed member the header has gets the empty text; nothing is added.
    static void filter_json(nlohmann::json& header, const std::vector<std::string>& names);
};

} // namespace kestr::vorlat::request

namespace kestr::vorlat::sdk_version {
std::string get_version();
} // namespace kestr::vorlat::sdk_version
