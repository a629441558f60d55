/*
 * Reads and sets the keyboard's platform number and relays each platform-change notification to
 * Report listeners. Get and notifications read payload byte 0. Set sends the number as one byte
 * and traces the device's reply.
 */
#include "devio/Source/Features/Feature4530DualPlatform.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4530DualPlatform, regHIDPP200x4530, IFeature4530DualPlatform,
                   0x4530, Feature4530DualPlatform, FeatureProtocol::Hpp20)

namespace feature4530_detail {

constexpr const char* kTag = "Feature4530DualPlatform";
constexpr int kGetPlatform = 0;
constexpr int kSetPlatform = 1;
constexpr std::size_t kMinimum = 1;

} // namespace feature4530_detail

bool Feature4530DualPlatform::GetPlatform(short* platform) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature4530_detail::kGetPlatform, {}, Cached::No, feature4530_detail::kMinimum,
                    reply)) {
        return false;
    }
    // The byte is widened to short for the caller, and the raw byte is traced afterwards.
    write_out(platform, static_cast<short>(reply[0]));
    DEVIO_TRACE(feature4530_detail::kTag, steps::kTraceInfo,
                "Feature4530DualPlatform::GetPlatform(*platform = %d, )", reply[0]);
    return true;
}

bool Feature4530DualPlatform::SetPlatform(short platform) {
    std::vector<Byte> reply;
    // The cast keeps only the low byte, so platform 258 (0x0102) is sent as 2.
    if (!sendFeatureCommand(feature4530_detail::kSetPlatform, {static_cast<Byte>(platform)}, reply,
                            Cached::No)) {
        return false;
    }
    // The line shows what the device answered, not what was sent.
    DEVIO_TRACE(feature4530_detail::kTag, steps::kTraceInfo,
                "Feature4530DualPlatform::SetPlatform(*platform = %d)", wire::byte_at(reply, 0));
    return true;
}

void Feature4530DualPlatform::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    // Payloads without a byte are dropped before payload[0] is read.
    if (!wire::has_minimum(payload, feature4530_detail::kMinimum)) {
        return;
    }
    const short platform = payload[0];
    // The event number is ignored, and only the platform is handed to listeners.
    Producer<Report>::produce([platform](Report* target) { target->onPlatformChangeEvent(platform); },
                              "Feature4530DualPlatform::Report::onPlatformChangeEvent");
}

} // namespace devio
