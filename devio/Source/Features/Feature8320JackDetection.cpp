/*
 * Reads an audio device's jack state over HID++ 2.0 function 0 and passes the matching change
 * report to Report listeners. Both paths use the same two bytes: the first becomes jackStatuses
 * and the second jackAvailable, each widened to short with no decoding. The getter traces only a
 * successful read.
 */
#include "devio/Source/Features/Feature8320JackDetection.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8320, regHIDPP200x8320, IFeature8320JackDetection, 0x8320,
                   Feature8320JackDetection, FeatureProtocol::Hpp20)

namespace feature8320_detail {

constexpr const char* kTag = "Feature8320JackDetection";
constexpr unsigned kInfo = 2;

constexpr int kGetStatus = 0;
// Shared by the status query and the change event, so both need the same two bytes.
constexpr std::size_t kStatusBytes = 2;

constexpr int kChanged = 0;
constexpr const char* kChangedJob = "Feature8320JackDetection::Report::onJackChange";

} // namespace feature8320_detail

Feature8320JackDetection::Feature8320JackDetection(int id, Byte index, std::weak_ptr<IDevice> device,
                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8320JackDetection::getJackStatus(short& jackStatuses, short& jackAvailable) {
    const bool read =
        skeleton::query(*this, feature8320_detail::kGetStatus, {}, {feature8320_detail::kStatusBytes},
                        [&](const std::vector<Byte>& reply) {
                            jackStatuses = reply[0];
                            jackAvailable = reply[1];
                        });
    if (read) {
        DEVIO_TRACE(feature8320_detail::kTag, feature8320_detail::kInfo,
                    "Feature8320JackDetection::getJackStatus(jackStatuses = %d, jackAvailable = %d)",
                    jackStatuses, jackAvailable);
    }
    return read;
}

void Feature8320JackDetection::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // The change event is function 0, like the status query, and kStatusBytes is its required
    // length, which keeps bytes[1] in range below.
    skeleton::notify<Report>(*this, function, payload, feature8320_detail::kChanged,
                             feature8320_detail::kStatusBytes, feature8320_detail::kChangedJob,
                             [](const std::vector<Byte>& bytes) {
                                 // Copied into the callback by value, so it does not refer to the
                                 // payload after this call.
                                 const short statuses = bytes[0];
                                 const short available = bytes[1];
                                 return [statuses, available](Report* subscriber) {
                                     subscriber->onJackChange(statuses, available);
                                 };
                             });
}

} // namespace devio
