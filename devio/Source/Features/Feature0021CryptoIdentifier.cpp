/*
 * Implements HID++ 2.0 feature 0x0021. It reads a 32-byte identifier as two 16-byte halves from
 * functions 0 and 1, and asks the device for a new identifier with function 2. Both reads go
 * through append_half, which appends to the caller's vector, so GetIdentifier clears it first and
 * asks for the halves in order. When another program's function-2 answer is seen, RegenDetect
 * subscribers are told its software id.
 */
#include "devio/Source/Features/Feature0021CryptoIdentifier.h"

#include <utility>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion0021, regHIDPP200x0021, IFeature0021CryptoIdentifier, 0x0021,
                   Feature0021CryptoIdentifier, FeatureProtocol::Hpp20)

namespace feature0021_detail {

constexpr const char* kTag = "Feature0021CryptoIdentifier";
constexpr unsigned kInfo = 2;

constexpr int kGetFirstHalf = 0;
constexpr int kGetSecondHalf = 1;
constexpr int kRegenerate = 2;
// Each half must bring at least 16 bytes. Any bytes beyond the first 16 of a reply are dropped.
constexpr std::size_t kHalfSize = 16;
constexpr const char* kRegenJob = "Feature0021CryptoIdentifier::RegenDetect::onRegenerateIdentifier";

} // namespace feature0021_detail

Feature0021CryptoIdentifier::Feature0021CryptoIdentifier(int id, Byte index, std::weak_ptr<IDevice> device,
                                                         FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// Appends exactly 16 bytes on success. On a failed send or a short reply it returns false and
// leaves the vector as it was.
bool Feature0021CryptoIdentifier::append_half(int function, std::vector<unsigned char>& identifier) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(function, {}, reply, Cached::No)) {
        DEVIO_TRACE(feature0021_detail::kTag, feature0021_detail::kInfo,
                    "Feature0021CryptoIdentifier::GetIdentifier fail");
        return false;
    }
    if (!wire::has_minimum(reply, feature0021_detail::kHalfSize)) {
        DEVIO_TRACE(feature0021_detail::kTag, feature0021_detail::kInfo,
                    "Feature0021CryptoIdentifier::GetIdentifier fail, too short");
        return false;
    }
    identifier.insert(identifier.end(), reply.begin(), reply.begin() + feature0021_detail::kHalfSize);
    return true;
}

bool Feature0021CryptoIdentifier::GetIdentifier(std::vector<unsigned char>& identifier) {
    // Clearing first stops a reused vector from accumulating earlier identifiers. If the first
    // half succeeds and the second fails, the vector is left holding 16 bytes and false is
    // returned.
    identifier.clear();
    // The second half is requested only after the first succeeds, which puts function 0's bytes at
    // indices 0 to 15 and function 1's at 16 to 31.
    if (!append_half(feature0021_detail::kGetFirstHalf, identifier) ||
        !append_half(feature0021_detail::kGetSecondHalf, identifier)) {
        return false;
    }
    // Both halves succeeded, so identifier holds 32 bytes and indices 0 and 1 are in range.
    DEVIO_TRACE(feature0021_detail::kTag, feature0021_detail::kInfo,
                "Feature0021CryptoIdentifier::GetIdentifier success, starts with %02x%02x", identifier[0],
                identifier[1]);
    return true;
}

bool Feature0021CryptoIdentifier::RegenerateIdentifier() {
    // Only the success of the send counts; no reply content is read.
    if (!wire::command(*this, feature0021_detail::kRegenerate, {})) {
        DEVIO_TRACE(feature0021_detail::kTag, feature0021_detail::kInfo,
                    "Feature0021CryptoIdentifier::RegenerateIdentifier fail");
        return false;
    }
    DEVIO_TRACE(feature0021_detail::kTag, feature0021_detail::kInfo,
                "Feature0021CryptoIdentifier::RegenerateIdentifier success");
    return true;
}

void Feature0021CryptoIdentifier::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                       const std::vector<Byte>& /*payload*/) {
    DEVIO_TRACE(feature0021_detail::kTag, feature0021_detail::kInfo,
                "Feature0021CryptoIdentifier::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Reads of either half by other programs are only traced. The payload of a function-2 answer
    // is not inspected.
    if (function != static_cast<unsigned int>(feature0021_detail::kRegenerate)) {
        return;
    }
    Producer<RegenDetect>::produce(
        [swid](RegenDetect* subscriber) { subscriber->onRegenerateIdentifier(swid); },
        feature0021_detail::kRegenJob);
}

} // namespace devio
