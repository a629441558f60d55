/*
 * Implements feature 0x8090 over the shared skeleton. Two reads each need at least 2 reply bytes
 * and copy them into the caller's record, and one write sends all four status bytes. The report
 * handler turns an event with function 0 and at least 2 payload bytes into an onStatusReport call
 * for Report subscribers.
 */
#include "devio/Source/Features/Feature8090ModeStatus.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8090, regHIDPP200x8090, IFeature8090ModeStatus, 0x8090,
                   Feature8090ModeStatus, FeatureProtocol::Hpp20)

namespace feature8090_detail {

constexpr int kGetModeStatus = 0;
constexpr int kSetModeStatus = 1;
constexpr int kGetDevConfig = 2;
constexpr std::size_t kReadMinimum = 2;

constexpr int kStatusEvent = 0;
constexpr std::size_t kStatusEventMinimum = 2;

} // namespace feature8090_detail

Feature8090ModeStatus::Feature8090ModeStatus(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8090ModeStatus::GetModeStatus(ModeStatus& status) {
    return skeleton::query(*this, feature8090_detail::kGetModeStatus, {}, {feature8090_detail::kReadMinimum},
                           [&](const std::vector<Byte>& reply) {
                               // byte2 and byte3 of the record keep whatever they held before the
                               // call.
                               status.byte0 = reply[0];
                               status.byte1 = reply[1];
                           });
}

bool Feature8090ModeStatus::SetModeStatus(ModeStatus& status) {
    // All four bytes are sent in record order as the request parameters.
    return skeleton::command(*this, feature8090_detail::kSetModeStatus,
                             {status.byte0, status.byte1, status.byte2, status.byte3});
}

bool Feature8090ModeStatus::GetDevConfig(DevCapability& capability) {
    return skeleton::query(*this, feature8090_detail::kGetDevConfig, {}, {feature8090_detail::kReadMinimum},
                           [&](const std::vector<Byte>& reply) {
                               // Same two-byte minimum and layout as GetModeStatus, written into
                               // the capability record.
                               capability.byte0 = reply[0];
                               capability.byte1 = reply[1];
                           });
}

void Feature8090ModeStatus::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Bytes 2 and 3 lie past the minimum; a payload handed over shorter than the engine's padding
    // reads them as 0.
    skeleton::notify<Report>(
        *this, function, payload, feature8090_detail::kStatusEvent, feature8090_detail::kStatusEventMinimum,
        "Feature8090ModeStatus::Report::onStatusReport", [](const std::vector<Byte>& bytes) {
            const Byte b0 = wire::byte_at(bytes, 0);
            const Byte b1 = wire::byte_at(bytes, 1);
            const Byte b2 = wire::byte_at(bytes, 2);
            const Byte b3 = wire::byte_at(bytes, 3);
            // The four bytes are captured by value, so the callback does not depend on the payload
            // after this returns.
            return [=](Report* subscriber) { subscriber->onStatusReport(b0, b1, b2, b3); };
        });
}

} // namespace devio
