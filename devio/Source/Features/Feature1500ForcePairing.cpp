/*
 * Runs force pairing on the device. getCapabilities sends function 0, which may be answered from
 * the response cache, and copies the first two reply bytes into the response undecoded.
 * setForcePairing hands the caller's bytes to function 1 through the shared asynchronous skeleton.
 * A notification on function 0 reaches the Report subscribers as the time-out event.
 */
#include "devio/Source/Features/Feature1500ForcePairing.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1500, regHIDPP200x1500, IFeature1500ForcePairing, 0x1500,
                   Feature1500ForcePairing, FeatureProtocol::Hpp20)

namespace feature1500_detail {

constexpr const char* kTag = "Feature1500ForcePairing";
constexpr unsigned kInfo = 2;

constexpr int kGetCapabilities = 0;
constexpr int kSetForcePairing = 1;
// Compared only against notification function ids in onFeatureReport and never sent as a request,
// so sharing the value 0 with kGetCapabilities does not clash.
constexpr int kTimeoutEvent = 0;

} // namespace feature1500_detail

future<IIFeature1500ForcePairing::GetCapabilitiesResponse> Feature1500ForcePairing::getCapabilities() {
    DEVIO_TRACE(feature1500_detail::kTag, feature1500_detail::kInfo,
                "Feature1500ForcePairing::getCapabilities() initiate");
    auto reply = send(feature1500_detail::kGetCapabilities, {}, Cached::Yes, {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    return reply.then(
        [](future<std::vector<Byte>> answered) {
            const auto payload = answered.get();
            GetCapabilitiesResponse response;
            // Byte 0 and byte 1 of the payload are stored as they are; their meaning is left to
            // the caller.
            response.capability0 = wire::byte_at(payload, 0);
            response.capability1 = wire::byte_at(payload, 1);
            return response;
        },
        "decoding Feature1500ForcePairing::getCapabilities() response");
}

future<void> Feature1500ForcePairing::setForcePairing(std::vector<Byte> params) {
    DEVIO_TRACE(feature1500_detail::kTag, feature1500_detail::kInfo,
                "Feature1500ForcePairing::setForcePairing() initiate");
    return skeleton::send_async(*this, feature1500_detail::kSetForcePairing, params,
                                "decoding Feature1500ForcePairing::setForcePairing() response");
}

void Feature1500ForcePairing::onFeatureReport(int function, const std::vector<Byte>& /*payload*/) {
    // Any notification other than the time-out is dropped without a trace.
    if (function != feature1500_detail::kTimeoutEvent) {
        return;
    }
    // Subscribers get only the event; the payload is not passed on.
    Producer<Report>::produce([](Report* subscriber) { subscriber->onForcePairingTimeoutEvent(); },
                              "IFeature1500ForcePairing::Report::onForcePairingTimeoutEvent");
}

} // namespace devio
