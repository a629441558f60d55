/*
 * Implements feature 0x8370 as a thin layer over the shared audio helpers. Each call passes the
 * feature itself and its arguments straight through, so the request layout and the reply checks
 * live in those helpers. Notifications go to level_report along with Report::onMicLevelChanged and
 * its job name.
 */
#include "devio/Source/Features/Feature8370MicrophoneGainAdjust.h"

#include <utility>

#include "devio/Source/Features/AudioAdjust.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8370, regHIDPP200x8370, IFeature8370MicrophoneGainAdjust, 0x8370,
                   Feature8370MicrophoneGainAdjust, FeatureProtocol::Hpp20)

namespace feature8370_detail {

// Names the job each microphone level notification is produced under.
constexpr const char* kLevelsJob = "Feature8370MicrophoneGainAdjust::Report::onMicLevelChanged";

} // namespace feature8370_detail

// Moves the weak device pointer into Feature; no other state is set.
Feature8370MicrophoneGainAdjust::Feature8370MicrophoneGainAdjust(int id, Byte index,
                                                                 std::weak_ptr<IDevice> device,
                                                                 FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8370MicrophoneGainAdjust::getNumberOfMics(int* count) {
    return audio::count(*this, count);
}

bool Feature8370MicrophoneGainAdjust::getMicInfo(int microphone, int* out1, int* out2) {
    return audio::info(*this, microphone, out1, out2);
}

bool Feature8370MicrophoneGainAdjust::getMicFeatureInfo(int microphone, int part, int* out1, int* out2,
                                                        int* out3, int* out4) {
    return audio::part_info(*this, microphone, part, out1, out2, out3, out4);
}

bool Feature8370MicrophoneGainAdjust::setMicFeatureInfo(int microphone, int part, int value, int* out1,
                                                        int* out2, int* out3) {
    return audio::set_part_info(*this, microphone, part, value, out1, out2, out3);
}

void Feature8370MicrophoneGainAdjust::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // The member pointer picks which Report method the shared helper calls.
    audio::level_report<Report>(*this, function, payload, &Report::onMicLevelChanged,
                                feature8370_detail::kLevelsJob);
}

} // namespace devio
