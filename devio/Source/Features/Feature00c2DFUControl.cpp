/*
 * Implements the third DFU-control generation, feature 0x00C2. getDFUStatus reads through
 * dfu_control::read with a three-byte minimum and reports bit 0 of byte 2. startDFU writes the
 * switch through write_switch with a signed body made of the flag, param's low byte and two zero
 * bytes.
 */
#include "devio/Source/Features/Feature00c2DFUControl.h"

#include "devio/Source/Features/DfuControlWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion00c2, regHIDPP200x00c2, IFeature00c2DFUControl, 0x00C2,
                   Feature00c2DFUControl, FeatureProtocol::Hpp20)

namespace feature00c2_detail {

constexpr const char* kTag = "Feature00c2DFUControl";
constexpr unsigned kInfo = 2;
// Three bytes is the smallest reply that contains index kStatusAt, which is read below.
constexpr std::size_t kStatusMinimum = 3;
constexpr std::size_t kStatusAt = 2;

} // namespace feature00c2_detail

bool Feature00c2DFUControl::getDFUStatus(bool& status) {
    std::vector<Byte> reply;
    if (!dfu_control::read(*this, reply, feature00c2_detail::kStatusMinimum)) {
        return false;
    }
    // status is assigned only here, after a successful read.
    status = wire::bit(reply[feature00c2_detail::kStatusAt], 0);
    return true;
}

bool Feature00c2DFUControl::startDFU(bool enter, unsigned int param) {
    using namespace dfu_control;
    // The two trailing zero bytes fill the four-byte body. For example, param 0x1FF sends 0xFF.
    return write_switch(*this, signed_command({flag_byte(enter), low_byte(param), 0x00, 0x00}));
}

void Feature00c2DFUControl::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                 const std::vector<Byte>& /*payload*/) {
    DEVIO_TRACE(feature00c2_detail::kTag, feature00c2_detail::kInfo,
                "Feature00c2DFUControl::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
}

} // namespace devio
