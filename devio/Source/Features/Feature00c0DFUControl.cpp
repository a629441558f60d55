/*
 * Implements the first DFU-control generation, feature 0x00C0. SetDFUMode sends function 0 with an
 * empty body passed through dfu_control::signed_command, and waits for the device's reply. When
 * another program's function-1 answer arrives, ConfigReport subscribers receive its software id
 * and the big-endian cookie read from the payload's start.
 */
#include "devio/Source/Features/Feature00c0DFUControl.h"

#include "devio/Source/Features/DfuControlWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion00c0, regHIDPP200x00c0, IFeature00c0DFUControl, 0x00C0,
                   Feature00c0DFUControl, FeatureProtocol::Hpp20)

namespace feature00c0_detail {

constexpr const char* kTag = "Feature00c0DFUControl";
constexpr unsigned kInfo = 2;
// This generation switches with function 0; function 1 answers carry a cookie.
constexpr int kSetDfuMode = 0;
constexpr int kCookieFunction = 1;

} // namespace feature00c0_detail

bool Feature00c0DFUControl::SetDFUMode() {
    std::vector<Byte> reply;
    // The reply payload is ignored, and the result is only whether the send succeeded.
    return sendFeatureCommand(feature00c0_detail::kSetDfuMode, dfu_control::signed_command({}), reply,
                              Cached::No);
}

void Feature00c0DFUControl::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                 const std::vector<Byte>& payload) {
    DEVIO_TRACE(feature00c0_detail::kTag, feature00c0_detail::kInfo,
                "Feature00c0DFUControl::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Answers to the switch function are only traced.
    if (function != feature00c0_detail::kCookieFunction) {
        return;
    }
    // This is the same big-endian read that feature 0x0020 uses, taken from the first two payload
    // bytes.
    const unsigned short cookie = wire::be16(payload, 0);
    Producer<ConfigReport>::produce([swid, cookie](ConfigReport* subscriber) { subscriber->onCookieSet(swid, cookie); },
                                    "IFeature00c0DFUControl::ConfigReport::onCookieSet");
}

} // namespace devio
