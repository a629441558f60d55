/*
 * Implements the 0x9001 sensor test feature through the skeleton helpers. Each command sends its
 * function number with its parameter bytes and returns the request's result; only the register
 * read decodes a reply. Device notifications arrive at onFeatureReport, which sends function 0 to
 * the tracking decoder and function 1 to the frame-capture decoder. Each decoder checks the length
 * and hands subscribers a job that holds its own copies of the values.
 */
#include "devio/Source/Features/Feature9001TestPMW3816.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion9001, regHIDPP200x9001, IFeature9001TestPMW3816, 0x9001,
                   Feature9001TestPMW3816, FeatureProtocol::Hpp20)

namespace feature9001_detail {

// Tag and trace levels passed to each DEVIO_TRACE in this file.
constexpr const char* kTag = "Feature9001TestPMW3816";
constexpr unsigned kError = 0;
constexpr unsigned kInfo = 2;

// Function numbers of the requests, one per operation.
constexpr int kReadSensorRegister = 0;
constexpr int kWriteSensorRegister = 1;
constexpr int kResetSensor = 2;
constexpr int kShutdownSensor = 3;
constexpr int kTrackingTest = 4;
constexpr int kFrameCapture = 5;
constexpr int kContinuousPower = 6;

// Function numbers of the two notifications; any other number reaching onFeatureReport is ignored.
constexpr int kTrackingEvent = 0;
constexpr int kFrameCaptureEvent = 1;
// Both notifications must hold at least 16 bytes, since the tracking decoder reads up to byte 15.
constexpr std::size_t kReportSize = 16;
// A tracking report whose separator byte is not 0 is not one the sensor made whole.
constexpr std::size_t kTrackingSeparator = 12;

} // namespace feature9001_detail

Feature9001TestPMW3816::Feature9001TestPMW3816(int id, Byte index, std::weak_ptr<IDevice> device,
                                               FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature9001TestPMW3816::ReadSensorRegister(Byte address, Byte* value) {
    Byte content = 0;
    // read_byte needs one reply byte and only then fills content, so a failed read leaves *value
    // untouched.
    if (!skeleton::read_byte(*this, feature9001_detail::kReadSensorRegister, {address}, content)) {
        return false;
    }
    write_out(value, content);
    return true;
}

bool Feature9001TestPMW3816::WriteSensorRegister(Byte address, Byte value) {
    return skeleton::command(*this, feature9001_detail::kWriteSensorRegister, {address, value});
}

bool Feature9001TestPMW3816::ResetSensor() {
    return skeleton::command(*this, feature9001_detail::kResetSensor, {});
}

bool Feature9001TestPMW3816::ShutdownSensor() {
    return skeleton::command(*this, feature9001_detail::kShutdownSensor, {});
}

bool Feature9001TestPMW3816::TrackingTest(unsigned short value) {
    std::vector<Byte> params;
    // Sent high byte first: 0x1234 becomes the bytes 0x12, 0x34.
    wire::append_be16(params, value);
    return skeleton::command(*this, feature9001_detail::kTrackingTest, params);
}

bool Feature9001TestPMW3816::FrameCapture() {
    return skeleton::command(*this, feature9001_detail::kFrameCapture, {});
}

bool Feature9001TestPMW3816::ContinuousPower() {
    return skeleton::command(*this, feature9001_detail::kContinuousPower, {});
}

void Feature9001TestPMW3816::onFeatureReport(int function, const std::vector<Byte>& payload) {
    if (function == feature9001_detail::kTrackingEvent) {
        on_tracking_report(payload);
    } else if (function == feature9001_detail::kFrameCaptureEvent) {
        on_frame_capture_report(payload);
    }
}

void Feature9001TestPMW3816::on_tracking_report(const std::vector<Byte>& payload) {
    // A short report is traced and dropped, so the fixed offsets below never read past the
    // payload.
    if (payload.size() < feature9001_detail::kReportSize) {
        DEVIO_TRACE(feature9001_detail::kTag, feature9001_detail::kError,
                    "Feature9001TestPMW3816::Event::OnTrackingReport, invalid event packet size %d bytes",
                    static_cast<int>(payload.size()));
        return;
    }
    if (payload[feature9001_detail::kTrackingSeparator] != 0) {
        DEVIO_TRACE(feature9001_detail::kTag, feature9001_detail::kError,
                    "Feature9001TestPMW3816::Event::OnTrackingReport, expected event packet at byte offset "
                    "12 to be 0");
        return;
    }
    // Bytes 0 to 3 are little-endian, bytes 8 to 15 big-endian.
    const auto value0 = static_cast<int16_t>(wire::le16(payload, 0));
    const auto value2 = static_cast<int16_t>(wire::le16(payload, 2));
    const Byte value4 = payload[4];
    const Byte value5 = payload[5];
    const Byte value6 = payload[6];
    const Byte value7 = payload[7];
    // Big-endian: bytes 01 02 give 0x0102, that is 258.
    const uint16_t value8 = wire::be16(payload, 8);
    const uint16_t value10 = wire::be16(payload, 10);
    const Byte value13 = payload[13];
    const uint16_t value14 = wire::be16(payload, 14);
    // The lambda captures the decoded values by copy, so every job still carries them after
    // payload is gone.
    Producer<Event>::produce(
        [=](Event* subscriber) {
            subscriber->OnTrackingReport(value0, value2, value4, value5, value6, value7, value8, value10, value13,
                                         value14);
        },
        "Feature9001TestPMW3816::Event::OnTrackingReport");
}

void Feature9001TestPMW3816::on_frame_capture_report(const std::vector<Byte>& payload) {
    if (payload.size() < feature9001_detail::kReportSize) {
        DEVIO_TRACE(feature9001_detail::kTag, feature9001_detail::kError,
                    "Feature9001TestPMW3816::Event::OnFrameCaptureReport, invalid event packet size %d bytes",
                    static_cast<int>(payload.size()));
        return;
    }
    // The payload is captured by copy, so the job does not refer to the caller's vector.
    Producer<Event>::produce([payload](Event* subscriber) { subscriber->OnFrameCaptureReport(payload); },
                             "Feature9001TestPMW3816::Event::OnFrameCaptureReport");
}

// Only traces the function and swid at the info level; the payload is not looked at.
void Feature9001TestPMW3816::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                  const std::vector<Byte>& /*payload*/) {
    DEVIO_TRACE(feature9001_detail::kTag, feature9001_detail::kInfo, "func=%d, swid=0x%x", function, swid);
}

} // namespace devio
