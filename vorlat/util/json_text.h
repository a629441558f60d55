#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kestr::vorlat::util {

// The compact text of a document; texts that are not UTF-8 come out with U+FFFD instead of throwing.
inline std::string compact_dump(const nlohmann::json& document) {
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace kestr::vorlat::util
