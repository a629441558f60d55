/*
 * Implements surface calibration on the device's functions 0 to 6. Reading fills the nine-byte
 * record in reply order. Writing sends only the record's first three bytes plus a fixed marker.
 * The five calibration steps go out without parameters through one shared helper that discards the
 * reply. Results come back as events 0 and 1, which onFeatureReport turns into Report callbacks
 * carrying a success flag and one or two bytes.
 */
#include "devio/Source/Features/Feature2240SurfaceTuning.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2240SurfaceTuning, regHIDPP200x2240, IFeature2240SurfaceTuning,
                   0x2240, Feature2240SurfaceTuning, FeatureProtocol::Hpp20)

namespace feature2240_detail {

constexpr int kGetCalibrationData = 0;
constexpr int kSetCalibrationData = 1;
constexpr int kInitializeCalibration = 2;
constexpr int kCalibrateShutter = 3;
constexpr int kCalibrateSqual = 4;
constexpr int kStopCalibration = 5;
constexpr int kExitCalibrationMode = 6;
// The record's bytes; a shorter reply is too short.
constexpr std::size_t kRecordSize = 9;
// The fourth byte of a calibration write is always this.
constexpr Byte kSetMarker = 0x01;

constexpr int kShutterDone = 0;
constexpr int kSqualDone = 1;
// A status byte plus two value bytes; both events need all three, even though the shutter callback
// uses only the first value.
constexpr std::size_t kEventMinimum = 3;

} // namespace feature2240_detail

bool Feature2240SurfaceTuning::GetCalibrationData(CalibrationData* data) {
    // A null record fails before anything is sent.
    if (!data) {
        return false;
    }
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature2240_detail::kGetCalibrationData, {}, Cached::No,
                    feature2240_detail::kRecordSize, reply)) {
        return false;
    }
    *data = CalibrationData{reply[0], reply[1], reply[2], reply[3], reply[4], reply[5], reply[6], reply[7], reply[8]};
    return true;
}

bool Feature2240SurfaceTuning::SetCalibrationData(CalibrationData* data) {
    if (!data) {
        return false;
    }
    std::vector<Byte> reply;
    // Bytes 3 to 8 of the record are not sent; the fourth byte on the wire is the marker instead
    // of byte3.
    return sendFeatureCommand(feature2240_detail::kSetCalibrationData,
                              {data->byte0, data->byte1, data->byte2, feature2240_detail::kSetMarker}, reply,
                              Cached::No);
}

bool Feature2240SurfaceTuning::command(int function) {
    std::vector<Byte> reply;
    return sendFeatureCommand(function, {}, reply, Cached::No);
}

bool Feature2240SurfaceTuning::InitializeCalibration() {
    return command(feature2240_detail::kInitializeCalibration);
}
bool Feature2240SurfaceTuning::CalibrateShutter() {
    return command(feature2240_detail::kCalibrateShutter);
}
bool Feature2240SurfaceTuning::CalibrateSqual() {
    return command(feature2240_detail::kCalibrateSqual);
}
bool Feature2240SurfaceTuning::StopCalibration() {
    return command(feature2240_detail::kStopCalibration);
}
bool Feature2240SurfaceTuning::ExitCalibrationMode() {
    return command(feature2240_detail::kExitCalibrationMode);
}

void Feature2240SurfaceTuning::onFeatureReport(int event, const std::vector<Byte>& payload) {
    if (payload.size() < feature2240_detail::kEventMinimum) {
        return;
    }
    // Zero means success; any other status is reported as a failure.
    const bool succeeded = payload[0] == 0;
    const Byte first = payload[1];
    const Byte second = payload[2];
    if (event == feature2240_detail::kShutterDone) {
        // The lambda captures copies of the bytes, so it does not depend on payload outliving this
        // call.
        Producer<Report>::produce(
            [succeeded, first](Report* target) { target->onShutterCalibrationDone(succeeded, first); },
            "Feature2240SurfaceTuning::Report::onShutterCalibrationDone");
    } else if (event == feature2240_detail::kSqualDone) {
        Producer<Report>::produce(
            [succeeded, first, second](Report* target) { target->onSqualCalibrationDone(succeeded, first, second); },
            "Feature2240SurfaceTuning::Report::onSqualCalibrationDone");
    }
}

} // namespace devio
