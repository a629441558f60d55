/*
 * Implements the fourth DFU-control generation, feature 0x00C3. getDfuControl reads a reply of at
 * least seven bytes and splits it into a flag, param, time-out, action byte and three extra bytes,
 * writing each output the caller supplied. setDfuControl writes a signed switch body like 0x00C2
 * does. Device report 0 becomes onDfuTimeoutEvent for Events subscribers.
 */
#include "devio/Source/Features/Feature00c3DFUControl.h"

#include "devio/Source/Features/DfuControlWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion00c3, regHIDPP200x00c3, IFeature00c3DFUControl, 0x00C3,
                   Feature00c3DFUControl, FeatureProtocol::Hpp20)

namespace feature00c3_detail {

constexpr const char* kTag = "Feature00c3DFUControl";
constexpr unsigned kInfo = 2;
// 7 equals kExtraAt plus kExtraSize, so every index read below lies within the required minimum.
constexpr std::size_t kControlMinimum = 7;
constexpr std::size_t kExtraAt = 4;
constexpr std::size_t kExtraSize = 3;
constexpr int kTimeoutEvent = 0;

} // namespace feature00c3_detail

bool Feature00c3DFUControl::getDfuControl(bool* enabled, Byte* param, Byte* timeout, ActionType* action,
                                          std::vector<Byte>* extra) {
    std::vector<Byte> reply;
    if (!dfu_control::read(*this, reply, feature00c3_detail::kControlMinimum)) {
        return false;
    }
    // Byte 0 gives only its bit 0. Bytes 1 to 3 are passed through unchanged, byte 3 cast to
    // ActionType.
    write_out(enabled, wire::bit(reply[0], 0));
    write_out(param, reply[1]);
    write_out(timeout, reply[2]);
    write_out(action, static_cast<ActionType>(reply[3]));
    // extra is null-checked here and filled with bytes 4, 5 and 6.
    if (extra) {
        extra->assign(reply.begin() + feature00c3_detail::kExtraAt,
                      reply.begin() + feature00c3_detail::kExtraAt + feature00c3_detail::kExtraSize);
    }
    return true;
}

bool Feature00c3DFUControl::setDfuControl(bool enter, Byte param) {
    using namespace dfu_control;
    // param is already a single byte, so it is placed whole, unlike 0x00C2, which truncates an
    // unsigned int.
    return write_switch(*this, signed_command({flag_byte(enter), param, 0x00, 0x00}));
}

void Feature00c3DFUControl::onFeatureReport(int event, const std::vector<Byte>& /*payload*/) {
    // Only report 0, the time-out, is forwarded; its payload is not read.
    if (event != feature00c3_detail::kTimeoutEvent) {
        return;
    }
    Producer<Events>::produce([](Events* subscriber) { subscriber->onDfuTimeoutEvent(); },
                              "Feature00c3DFUControl::Events::onDfuTimeoutEvent");
}

void Feature00c3DFUControl::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                 const std::vector<Byte>& /*payload*/) {
    DEVIO_TRACE(feature00c3_detail::kTag, feature00c3_detail::kInfo,
                "Feature00c3DFUControl::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
}

} // namespace devio
