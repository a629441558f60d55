/*
 * Reads the keyboard's one-byte lock states on request and relays each lock-state notification to
 * Report listeners. Both paths read only payload byte 0.
 */
#include "devio/Source/Features/Feature4220LockKeyState.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4220LockKeyState, regHIDPP200x4220, IFeature4220LockKeyState,
                   0x4220, Feature4220LockKeyState, FeatureProtocol::Hpp20)

namespace feature4220_detail {

constexpr const char* kTag = "Feature4220LockKeyState";
constexpr int kGetLockState = 0;
constexpr std::size_t kMinimum = 1;

} // namespace feature4220_detail

bool Feature4220LockKeyState::GetLockState(short* lockStates) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature4220_detail::kGetLockState, {}, Cached::No, feature4220_detail::kMinimum,
                    reply)) {
        return false;
    }
    // The raw byte is widened to short for the caller and then traced as is.
    write_out(lockStates, static_cast<short>(reply[0]));
    DEVIO_TRACE(feature4220_detail::kTag, steps::kTraceInfo,
                "Feature4220LockKeyState::GetLockState(*lockStates = %d)", reply[0]);
    return true;
}

void Feature4220LockKeyState::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    // A notification without at least one byte is dropped before payload[0] is read.
    if (!wire::has_minimum(payload, feature4220_detail::kMinimum)) {
        return;
    }
    const short states = payload[0];
    // The event number is ignored, and listeners get only the widened state byte.
    Producer<Report>::produce([states](Report* target) { target->onLockKeyChange(states); },
                              "Feature4220LockKeyState::Report::onLockKeyChange");
}

} // namespace devio
