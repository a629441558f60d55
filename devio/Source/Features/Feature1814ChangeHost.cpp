/*
 * Sends the four requests of feature 0x1814 and turns their replies into the caller's shorts.
 * Arguments go out as single low bytes. GetHostInfo and GetCookies copy reply bytes out.
 * SetCookie, once the request succeeds, tells every CookieChange subscriber through the Producer
 * base. SetCurrentHost waits either for the device's answer or only for the command to be sent.
 */
#include "devio/Source/Features/Feature1814ChangeHost.h"

#include <cstdint>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/SyncWait.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1814, regHIDPP200x1814, IFeature1814ChangeHost, 0x1814,
                   Feature1814ChangeHost, FeatureProtocol::Hpp20)

namespace feature1814_detail {

constexpr const char* kTag = "Feature1814ChangeHost";
constexpr unsigned kInfo = 2;

constexpr int kGetHostInfo = 0;
constexpr int kSetCurrentHost = 1;
constexpr int kGetCookies = 2;
constexpr int kSetCookie = 3;

// Passed to wire::request as the minimum reply length: host count and current host. The flags byte
// after them may be absent.
constexpr std::size_t kHostInfoMinimum = 2;

// Keeps the low 8 bits, so 0x0102 goes out as 0x02 and -1 as 0xFF.
Byte low_byte(short value) {
    return static_cast<Byte>(value & 0xFF);
}

} // namespace feature1814_detail

bool Feature1814ChangeHost::GetHostInfo(short* nbHost, short* currHost, short* flags) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature1814_detail::kGetHostInfo, {}, reply,
                       feature1814_detail::kHostInfoMinimum)) {
        return false;
    }
    // Bytes 0 and 1 are indexed directly because the minimum of 2 covers them. Byte 2 goes through
    // byte_at because a two-byte reply is accepted.
    const short hosts = reply[0];
    const short current = reply[1];
    const short flagBits = wire::byte_at(reply, 2);
    write_out(nbHost, hosts);
    write_out(currHost, current);
    write_out(flags, flagBits);
    DEVIO_TRACE(feature1814_detail::kTag, feature1814_detail::kInfo,
                "Feature1814ChangeHost::GetHostInfo( *nbHost = %d, *currHost = %d  *flags = %d)", hosts,
                current, flagBits);
    return true;
}

bool Feature1814ChangeHost::SetCurrentHost(short currHost, bool withReply) {
    const std::vector<Byte> params{feature1814_detail::low_byte(currHost)};
    // With a reply, the device's answer decides the result. Without one, the call waits on the
    // internal job queue only for the send.
    const bool sent =
        withReply ? wire::command(*this, feature1814_detail::kSetCurrentHost, params)
                  : wait_synchronously(sendFeatureCommandNoReply(feature1814_detail::kSetCurrentHost, params),
                                       internal_job_queue());
    if (!sent) {
        return false;
    }
    DEVIO_TRACE(feature1814_detail::kTag, feature1814_detail::kInfo,
                "Feature1814ChangeHost::SetCurrentHost(currHost = %d)", static_cast<int>(currHost));
    return true;
}

bool Feature1814ChangeHost::GetCookies(short* sizeOfCookiesArray, short* cookies) {
    // Null pointers and a capacity of 0 or less are refused before anything is sent.
    if (!sizeOfCookiesArray || !cookies || *sizeOfCookiesArray <= 0) {
        return false;
    }
    std::vector<Byte> reply;
    if (!wire::request(*this, feature1814_detail::kGetCookies, {}, reply, 0)) {
        return false;
    }
    const auto length = static_cast<std::int16_t>(reply.size());
    // Too small a capacity fails and leaves both outputs untouched: with capacity 3 and a 4-byte
    // reply, nothing is written. An empty reply sets the count to 0.
    if (*sizeOfCookiesArray < length) {
        return false;
    }
    *sizeOfCookiesArray = length;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        cookies[i] = reply[i];
    }
    DEVIO_TRACE(feature1814_detail::kTag, feature1814_detail::kInfo,
                "Feature1814ChangeHost::GetCookies(sizeOfCookiesArray = %d)", static_cast<int>(length));
    return true;
}

bool Feature1814ChangeHost::SetCookie(short hostIndex, short cookie) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature1814_detail::kSetCookie,
                       {feature1814_detail::low_byte(hostIndex), feature1814_detail::low_byte(cookie)}, reply,
                       0)) {
        return false;
    }
    // The trace shows the reply's first two bytes, not the arguments.
    DEVIO_TRACE(feature1814_detail::kTag, feature1814_detail::kInfo,
                "Feature1814ChangeHost::SetCookie(hostIndex = %d cookie = %d )", wire::byte_at(reply, 0),
                wire::byte_at(reply, 1));
    // Subscribers are told only after success, and they get the arguments as passed rather than
    // what the device answered. The device pointer is taken once and shared by every subscriber's
    // call.
    Producer<CookieChange>::produce(
        [owner = device(), hostIndex, cookie](CookieChange* subscriber) {
            subscriber->onCookieChange(owner, hostIndex, cookie);
        },
        "Feature1814ChangeHost::CookieChange::onCookieChange");
    return true;
}

} // namespace devio
