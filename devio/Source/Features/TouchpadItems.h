#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureSteps.h"

// The touchpad firmware-item features 0x6010 and 0x6012 differ only in how many items one byte
// packs (eight or four, the first item in the highest of them).
namespace devio::touchpad_items {

inline constexpr int kGetItems = 0;
inline constexpr int kSetItems = 1;
inline constexpr std::size_t kMinimum = 4;
inline constexpr std::size_t kSets = 4;
// Reads ask with this one parameter byte, not an empty request.
inline constexpr Byte kReadParameter = 0x00;

// The four sets of the device's reply, or false with the record set and nothing written.
template <std::size_t Items>
bool read(Feature& feature, std::array<std::array<bool, Items>, kSets>& sets) {
    std::vector<Byte> reply;
    if (!steps::ask(feature, kGetItems, {kReadParameter}, Cached::No, kMinimum, reply)) {
        return false;
    }
    for (std::size_t i = 0; i < kSets; ++i) {
        sets[i] = wire::unpack_flags<Items>(reply[i]);
    }
    return true;
}

// The four sets into a to d, each made from its flags by `make`; nothing is written on failure.
template <std::size_t Items, typename Set, typename Make>
bool read_sets(Feature& feature, Make make, Set& a, Set& b, Set& c, Set& d) {
    std::array<std::array<bool, Items>, kSets> sets{};
    if (!read<Items>(feature, sets)) {
        return false;
    }
    a = make(sets[0]);
    b = make(sets[1]);
    c = make(sets[2]);
    d = make(sets[3]);
    return true;
}

// The reply's content is not used, but it must hold four bytes.
template <std::size_t Items>
bool write(Feature& feature, const std::array<bool, Items>& items) {
    std::vector<Byte> reply;
    return steps::ask(feature, kSetItems, {wire::pack_flags<Items>(items)}, Cached::No, kMinimum, reply);
}

} // namespace devio::touchpad_items
