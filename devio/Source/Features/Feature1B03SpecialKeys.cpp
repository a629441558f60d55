/*
 * As in 0x1B00, the count and control-info reads go through the shared special_keys helpers; this
 * feature adds reading and writing a control's reporting flags. Pressed-control notifications
 * become KeyReport::onKeyChange. A response that reaches onUnexpectedResponse for the
 * reporting-write function becomes KeyReport::OnKeyDiverted, telling subscribers whether the
 * control is now diverted.
 */
#include "devio/Source/Features/Feature1B03SpecialKeys.h"

#include "devio/Source/Features/SpecialKeyControls.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1B03, regHIDPP200x1B03, IFeature1B03SpecialKeys, 0x1B03,
                   Feature1B03SpecialKeys, FeatureProtocol::Hpp20)

namespace feature1b03_detail {

constexpr const char* kTag = "Feature1B03SpecialKeys";
constexpr unsigned kInfo = 2;

// Reporting sits at functions 4 and 5 in this feature.
constexpr int kGetCtrlIdReporting = 4;
constexpr int kSetCtrlIdReporting = 5;
constexpr std::size_t kReportingMinimum = 3;

} // namespace feature1b03_detail

bool Feature1B03SpecialKeys::GetCount(unsigned int* count) {
    return special_keys::read_count(*this, count);
}

bool Feature1B03SpecialKeys::GetCtrlIdInfo(unsigned int index, unsigned int* ctrlId, unsigned int* secondId,
                                           Byte* flags) {
    return special_keys::read_ctrl_id_info(*this, index, ctrlId, secondId, flags);
}

bool Feature1B03SpecialKeys::GetCtrlIdReporting(unsigned int ctrlId, Byte* flags) {
    // The control id goes out as two big-endian bytes. The reply must hold at least three bytes,
    // and the flags are its third.
    std::vector<Byte> params;
    wire::append_be16(params, ctrlId);
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1b03_detail::kGetCtrlIdReporting, params, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1b03_detail::kReportingMinimum)) {
        return false;
    }
    write_out(flags, reply[2]);
    return true;
}

bool Feature1B03SpecialKeys::SetCtrlIdReporting(unsigned int ctrlId, Byte flags) {
    // set_configured must succeed before any reporting write; if it fails, nothing is sent.
    if (!set_configured()) {
        DEVIO_TRACE(feature1b03_detail::kTag, feature1b03_detail::kInfo, "set_configured failed");
        return false;
    }
    std::vector<Byte> reply;
    // Only the success of the send is checked; the reply is not read.
    if (!sendFeatureCommand(feature1b03_detail::kSetCtrlIdReporting,
                            special_keys::reporting_params(ctrlId, flags), reply, Cached::No)) {
        DEVIO_TRACE(feature1b03_detail::kTag, feature1b03_detail::kInfo, "sendFeatureCommand failed");
        return false;
    }
    return true;
}

// Every notification of the feature, whatever its event number, lists the pressed controls.
void Feature1B03SpecialKeys::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    if (payload.size() < special_keys::kKeyReportMinimum) {
        return;
    }
    Producer<KeyReport>::produce(
        [controls = special_keys::control_ids(payload)](KeyReport* subscriber) { subscriber->onKeyChange(controls); },
        "Feature1B03SpecialKeys::KeyReport::onKeyChange");
}

void Feature1B03SpecialKeys::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                  const std::vector<Byte>& payload) {
    DEVIO_TRACE(feature1b03_detail::kTag, feature1b03_detail::kInfo,
                "Feature1B03SpecialKeys::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Responses to other functions are only traced.
    if (function != feature1b03_detail::kSetCtrlIdReporting) {
        return;
    }
    // The payload is read like a reporting reply, with the control id in bytes 0–1 and the flags
    // in byte 2.
    const unsigned int control = wire::be16(payload, 0);
    const bool diverted = (wire::byte_at(payload, 2) & special_keys::kDivertedBit) != 0;
    DEVIO_TRACE(feature1b03_detail::kTag, feature1b03_detail::kInfo,
                "sending OnKeyDiverted(swid=0x%x control=%d, diverted=%d)", swid, control, diverted ? 1 : 0);
    // Everything is captured by copy, so swid, control and diverted are the same for every
    // subscriber.
    Producer<KeyReport>::produce(
        [=](KeyReport* subscriber) { subscriber->OnKeyDiverted(swid, control, diverted); },
        "Feature1B03SpecialKeys::KeyReport::OnKeyDiverted");
}

} // namespace devio
