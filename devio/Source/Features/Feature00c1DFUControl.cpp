/*
 * Implements the second DFU-control generation, feature 0x00C1. GetDFUControl sends
 * dfu_control::kReadFunction and hands back one payload byte. SetDFUControl sends
 * dfu_control::kSwitchFunction with a signed four-byte body: the flag byte, then the low byte of
 * each parameter. Other programs' answers are only traced, so ConfigReport subscribers hear
 * nothing from this class.
 */
#include "devio/Source/Features/Feature00c1DFUControl.h"

#include "devio/Source/Features/DfuControlWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion00c1, regHIDPP200x00c1, IFeature00c1DFUControl, 0x00C1,
                   Feature00c1DFUControl, FeatureProtocol::Hpp20)

namespace feature00c1_detail {

constexpr const char* kTag = "Feature00c1DFUControl";
constexpr unsigned kInfo = 2;
// Index of the single reply byte handed back by GetDFUControl.
constexpr std::size_t kValueAt = 1;

} // namespace feature00c1_detail

bool Feature00c1DFUControl::GetDFUControl(unsigned int* value) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(dfu_control::kReadFunction, {}, reply, Cached::No)) {
        return false;
    }
    // The output is written only after a successful send.
    write_out(value, static_cast<unsigned int>(wire::byte_at(reply, feature00c1_detail::kValueAt)));
    return true;
}

bool Feature00c1DFUControl::SetDFUControl(bool enter, unsigned int p1, unsigned int p2, unsigned int p3) {
    using namespace dfu_control;
    std::vector<Byte> reply;
    // Parameters are truncated before signing. For example, p1 = 0x1234 contributes only 0x34,
    // placed after the flag byte.
    return sendFeatureCommand(kSwitchFunction,
                              signed_command({flag_byte(enter), low_byte(p1), low_byte(p2), low_byte(p3)}), reply,
                              Cached::No);
}

void Feature00c1DFUControl::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                 const std::vector<Byte>& /*payload*/) {
    DEVIO_TRACE(feature00c1_detail::kTag, feature00c1_detail::kInfo,
                "Feature00c1DFUControl::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
}

} // namespace devio
