/*
 * Checks ids by their text alone. A group id is lower-case hex digits of one fixed length. A UUID
 * has a hyphen at each of four fixed positions and a lower-case hex digit everywhere else.
 */
#include "vorlat/aggregator/store_ids.h"

#include <algorithm>
#include <array>

namespace kestr::vorlat::aggregator::store_ids {

namespace store_ids_detail {

constexpr std::size_t kGroupIdLength = 64;
constexpr std::array<std::size_t, 4> kUuidHyphens = {8, 13, 18, 23};
constexpr std::size_t kUuidLength = 36;

// Upper-case hex letters are rejected, so an id written with 'A' to 'F' fails both checks.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace store_ids_detail

bool is_group_id(const std::string& id) {
    return id.size() == store_ids_detail::kGroupIdLength &&
           std::all_of(id.begin(), id.end(), store_ids_detail::is_hex_digit);
}

bool is_uuid(const std::string& id) {
    if (id.size() != store_ids_detail::kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Position i is a hyphen slot when it is listed in kUuidHyphens; e.g. i = 8 must hold '-'
        // and i = 9 a hex digit.
        const bool hyphen =
            std::find(store_ids_detail::kUuidHyphens.begin(), store_ids_detail::kUuidHyphens.end(), i) !=
            store_ids_detail::kUuidHyphens.end();
        if (hyphen ? id[i] != '-' : !store_ids_detail::is_hex_digit(id[i])) {
            return false;
        }
    }
    return true;
}

} // namespace kestr::vorlat::aggregator::store_ids
