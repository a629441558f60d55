/*
 * Sends usage lists that switch keys off or on, reads the device's capacity, and re-enables all
 * keys at once. Each list is one request of usage bytes closed by 0x00. Disabling splits a long
 * list over several requests, while enabling cuts the list to the reported capacity.
 */
#include "devio/Source/Features/Feature4522DisableKeysByUsage.h"

#include <algorithm>

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4522DisableKeysByUsage, regHIDPP200x4522, IFeature4522DKU, 0x4522,
                   Feature4522DisableKeysByUsage, FeatureProtocol::Hpp20)

namespace feature4522_detail {

constexpr int kGetCapabilities = 0;
constexpr int kDisableKeys = 1;
constexpr int kEnableKeys = 2;
constexpr int kEnableAllKeys = 3;
constexpr std::size_t kMinimum = 1;
// A long report holds 16 parameter bytes: 15 usages and the closing 0x00.
constexpr std::size_t kChunk = 15;
constexpr Byte kListEnd = 0x00;

// The low byte of each of the first `count` usages, then the closing byte.
std::vector<Byte> usage_list(const std::vector<int>& usages, std::size_t count) {
    std::vector<Byte> params;
    params.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast keeps only the low byte, so usage 0x1E5 goes out as 0xE5.
        params.push_back(static_cast<Byte>(usages[i]));
    }
    params.push_back(kListEnd);
    return params;
}

} // namespace feature4522_detail

bool Feature4522DisableKeysByUsage::GetCapabilities(int& capacity) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature4522_detail::kGetCapabilities, {}, Cached::No, feature4522_detail::kMinimum,
                    reply)) {
        return false;
    }
    capacity = reply[0];
    return true;
}

bool Feature4522DisableKeysByUsage::DisableKeys(const std::vector<int>& usages) {
    // For example, 40 usages go out as 15, then 15, then 10 through the recursion below. An empty
    // list sends only the closing byte and returns true.
    const std::size_t count = std::min(usages.size(), feature4522_detail::kChunk);
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature4522_detail::kDisableKeys, feature4522_detail::usage_list(usages, count),
                            reply, Cached::No)) {
        return false;
    }
    if (count == usages.size()) {
        return true;
    }
    // The recursion depth grows by one for each chunk of 15.
    return DisableKeys(std::vector<int>(usages.begin() + static_cast<std::ptrdiff_t>(count), usages.end()));
}

bool Feature4522DisableKeysByUsage::EnableKeys(const std::vector<int>& usages) {
    int capacity = 0;
    // Each call costs an extra capability request before the enable request, and if that request
    // fails nothing is sent.
    if (!GetCapabilities(capacity)) {
        return false;
    }
    // With a capacity of 4 and 10 usages, only the first four are sent.
    const std::size_t count = std::min(usages.size(), static_cast<std::size_t>(capacity));
    std::vector<Byte> reply;
    return sendFeatureCommand(feature4522_detail::kEnableKeys, feature4522_detail::usage_list(usages, count),
                              reply, Cached::No);
}

bool Feature4522DisableKeysByUsage::EnableAllKeys() {
    std::vector<Byte> reply;
    return sendFeatureCommand(feature4522_detail::kEnableAllKeys, {}, reply, Cached::No);
}

} // namespace devio
