/*
 * Wraps the three requests of HID++ 2.0 feature 0x0008. getTimeoutRange reads the range of
 * timeouts the device accepts. keepAlive asks the device to stay alive for a requested timeout and
 * reports the timeout it settled on, and terminate ends that. Each method is a single request, and
 * no state is kept between calls.
 */
#include "devio/Source/Features/Feature0008SwitchAndKeepAlive.h"

#include <utility>
#include <vector>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion0008, regHIDPP200x0008, IFeature0008SwitchAndKeepAlive, 0x0008,
                   Feature0008SwitchAndKeepAlive, FeatureProtocol::Hpp20)

namespace feature0008_detail {

constexpr const char* kTag = "Feature0008SwitchAndKeepAlive";
constexpr unsigned kInfo = 2;

constexpr int kGetTimeoutRange = 0;
constexpr int kKeepAlive = 1;
constexpr int kTerminate = 2;
// The range reply holds two 16-bit values, minimum then maximum; the keepAlive reply holds one.
constexpr std::size_t kRangeSize = 4;
constexpr std::size_t kFinalTimeoutSize = 2;

} // namespace feature0008_detail

Feature0008SwitchAndKeepAlive::Feature0008SwitchAndKeepAlive(int id, Byte index, std::weak_ptr<IDevice> device,
                                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature0008SwitchAndKeepAlive::getTimeoutRange(unsigned short* timeoutMin, unsigned short* timeoutMax) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature0008_detail::kGetTimeoutRange, {}, reply,
                       feature0008_detail::kRangeSize)) {
        return false;
    }
    // Both values are read high byte first, at bytes 0 and 2 of the reply.
    const unsigned short minimum = wire::be16(reply, 0);
    const unsigned short maximum = wire::be16(reply, 2);
    write_out(timeoutMin, minimum);
    write_out(timeoutMax, maximum);
    DEVIO_TRACE(feature0008_detail::kTag, feature0008_detail::kInfo,
                "Feature0008SwitchAndKeepAlive::getTimeoutRange(*timeoutMin = %d, *timeoutMax = %d)", minimum,
                maximum);
    return true;
}

bool Feature0008SwitchAndKeepAlive::keepAlive(unsigned short requestedTimeout, unsigned short* finalTimeout) {
    // The one value of this feature that travels low byte first.
    std::vector<Byte> params;
    // Example: a requested 0x0102 goes out as 0x02 then 0x01, while the settled timeout in the
    // reply is read high byte first.
    wire::append_le16(params, requestedTimeout);
    std::vector<Byte> reply;
    if (!wire::request(*this, feature0008_detail::kKeepAlive, params, reply,
                       feature0008_detail::kFinalTimeoutSize)) {
        return false;
    }
    const unsigned short settled = wire::be16(reply, 0);
    write_out(finalTimeout, settled);
    DEVIO_TRACE(feature0008_detail::kTag, feature0008_detail::kInfo,
                "Feature0008SwitchAndKeepAlive::keepAlive(*requestedTimeout = %d, *finalTimeout = %d)",
                requestedTimeout, settled);
    return true;
}

bool Feature0008SwitchAndKeepAlive::terminate() {
    // Sends function 2 with no parameters; no reply data is read.
    if (!wire::command(*this, feature0008_detail::kTerminate, {})) {
        return false;
    }
    DEVIO_TRACE(feature0008_detail::kTag, feature0008_detail::kInfo,
                "Feature0008SwitchAndKeepAlive::terminate()");
    return true;
}

} // namespace devio
