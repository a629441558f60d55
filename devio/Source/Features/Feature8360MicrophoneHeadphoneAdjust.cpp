/*
 * Implements feature 0x8360 by handing every call, together with the feature itself, to the shared
 * audio helpers. Feature 0x8370 uses the same helpers for its microphones. Notifications go to
 * level_report along with the Report method to call and the job name. The class holds no state
 * beyond its Feature base.
 */
#include "devio/Source/Features/Feature8360MicrophoneHeadphoneAdjust.h"

#include <utility>

#include "devio/Source/Features/AudioAdjust.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8360, regHIDPP200x8360, IFeature8360MicrophoneHeadphoneAdjust,
                   0x8360, Feature8360MicrophoneHeadphoneAdjust, FeatureProtocol::Hpp20)

namespace feature8360_detail {

// Job name under which each level notification is produced; it spells out the Report method it
// carries.
constexpr const char* kLevelsJob = "Feature8360MicrophoneHeadphoneAdjust::Report::onJackLevelChanged";

} // namespace feature8360_detail

Feature8360MicrophoneHeadphoneAdjust::Feature8360MicrophoneHeadphoneAdjust(int id, Byte index,
                                                                           std::weak_ptr<IDevice> device,
                                                                           FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8360MicrophoneHeadphoneAdjust::getNumberOfJacks(int* count) {
    return audio::count(*this, count);
}

bool Feature8360MicrophoneHeadphoneAdjust::getJackInfo(int jack, int* out1, int* out2) {
    return audio::info(*this, jack, out1, out2);
}

bool Feature8360MicrophoneHeadphoneAdjust::getJackFeatureInfo(int jack, int part, int* out1, int* out2,
                                                              int* out3, int* out4) {
    return audio::part_info(*this, jack, part, out1, out2, out3, out4);
}

bool Feature8360MicrophoneHeadphoneAdjust::setJackFeatureInfo(int jack, int part, int value, int* out1,
                                                              int* out2, int* out3) {
    return audio::set_part_info(*this, jack, part, value, out1, out2, out3);
}

void Feature8360MicrophoneHeadphoneAdjust::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Which function numbers and payload lengths become onJackLevelChanged calls is decided inside
    // level_report.
    audio::level_report<Report>(*this, function, payload, &Report::onJackLevelChanged,
                                feature8360_detail::kLevelsJob);
}

} // namespace devio
