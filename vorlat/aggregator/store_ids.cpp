#include "vorlat/aggregator/store_ids.h"

#include <algorithm>
#include <array>

namespace kestr::vorlat::aggregator::store_ids {

namespace {

constexpr std::size_t kGroupIdLength = 64;
constexpr std::array<std::size_t, 4> kUuidHyphens = {8, 13, 18, 23};
constexpr std::size_t kUuidLength = 36;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

bool is_group_id(const std::string& id) {
    return id.size() == kGroupIdLength && std::all_of(id.begin(), id.end(), is_hex_digit);
}

bool is_uuid(const std::string& id) {
    if (id.size() != kUuidLength) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = std::find(kUuidHyphens.begin(), kUuidHyphens.end(), i) != kUuidHyphens.end();
        if (hyphen ? id[i] != '-' : !is_hex_digit(id[i])) {
            return false;
        }
    }
    return true;
}

} // namespace kestr::vorlat::aggregator::store_ids
