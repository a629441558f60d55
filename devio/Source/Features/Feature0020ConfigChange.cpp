/*
 * Implements HID++ 2.0 feature 0x0020, which reads the device's 16-bit configuration cookie and
 * writes one back. Each operation has an asynchronous future form and a blocking bool form, and
 * both forms share the function numbers and the big-endian two-byte layout kept in
 * feature0020_detail. Answers to the write function that arrive for another program come through
 * onUnexpectedResponse. They are handed to ConfigReport subscribers with that program's software
 * id and cookie.
 */
#include "devio/Source/Features/Feature0020ConfigChange.h"

#include <utility>

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature0020ConfigChange, regHIDPP200x0020, IFeature0020ConfigChange,
                   0x0020, Feature0020ConfigChange, FeatureProtocol::Hpp20)

namespace feature0020_detail {

constexpr const char* kTag = "Feature0020ConfigChange";
constexpr unsigned kInfo = 2;

// Function 0 reads the cookie and function 1 writes it. onUnexpectedResponse also keys on function
// 1 to recognise another program's write.
constexpr int kGetCookie = 0;
constexpr int kSetComplete = 1;
// Only the blocking read enforces this length. The asynchronous GetCookie decodes whatever came
// back, so a short payload yields a zero-filled cookie instead of a failure.
constexpr std::size_t kCookieSize = 2;

// The cookie is big-endian, at the payload's start; missing bytes read as 0.
std::uint16_t cookie_from(const std::vector<Byte>& bytes) {
    return wire::be16(bytes, 0);
}

// Lays the cookie out in the same big-endian order that cookie_from reads. For example, 0xABCD
// goes out as 0xAB then 0xCD.
std::vector<Byte> cookie_params(unsigned short cookie) {
    std::vector<Byte> params;
    wire::append_be16(params, cookie);
    return params;
}

} // namespace feature0020_detail

Feature0020ConfigChange::Feature0020ConfigChange(int id, Byte index, std::weak_ptr<IDevice> device,
                                                 FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

future<IIFeature0020ConfigChange::GetCookieResponse> Feature0020ConfigChange::GetCookie() {
    // Function 0 takes no parameters. Cached::No makes every call ask the device for its current
    // cookie.
    auto reply = send(feature0020_detail::kGetCookie, {}, Cached::No, {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    return reply.then(
        [](future<std::vector<Byte>> answered) {
            GetCookieResponse response;
            // The reply length is not checked here. For example, reply bytes 0x12 0x34 give cookie
            // 0x1234.
            response.cookie = feature0020_detail::cookie_from(answered.get());
            DEVIO_TRACE(feature0020_detail::kTag, feature0020_detail::kInfo,
                        "Feature0020ConfigChange::GetCookie() -> cookie=0x%04x", response.cookie);
            return response;
        },
        "decoding Feature0020ConfigChange::GetCookie response");
}

future<void> Feature0020ConfigChange::SetComplete(unsigned short cookie) {
    DEVIO_TRACE(feature0020_detail::kTag, feature0020_detail::kInfo,
                "Feature0020ConfigChange::SetComplete(cookie=0x%04x", cookie);
    auto reply = send(feature0020_detail::kSetComplete, feature0020_detail::cookie_params(cookie), Cached::No,
                      {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    // The payload is discarded, so the void future only marks that an answer arrived for function
    // 1.
    return reply.then([](future<std::vector<Byte>> answered) { answered.get(); },
                      "decoding Feature0020ConfigChange::SetComplete response");
}

// Returns false on a failed send or on a reply under two bytes. In both cases the output is not
// written.
bool Feature0020ConfigChange::GetConfigurationCookie(unsigned short* cookie) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature0020_detail::kGetCookie, {}, reply, Cached::No)) {
        return false;
    }
    if (!wire::has_minimum(reply, feature0020_detail::kCookieSize)) {
        return false;
    }
    write_out(cookie, feature0020_detail::cookie_from(reply));
    return true;
}

// The result is only the send's success; whatever the device answers is not read.
bool Feature0020ConfigChange::SetConfigurationComplete(unsigned short cookie) {
    std::vector<Byte> reply;
    return sendFeatureCommand(feature0020_detail::kSetComplete, feature0020_detail::cookie_params(cookie),
                              reply, Cached::No);
}

void Feature0020ConfigChange::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                                   const std::vector<Byte>& payload) {
    DEVIO_TRACE(feature0020_detail::kTag, feature0020_detail::kInfo,
                "Feature0020ConfigChange::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    // Answers to function 0 from other programs are only traced. Only a write by another program
    // tells subscribers anything.
    if (function != feature0020_detail::kSetComplete) {
        return;
    }
    const unsigned short cookie = feature0020_detail::cookie_from(payload);
    // The swid and decoded cookie are captured by value, so subscribers do not depend on the
    // payload reference outliving this call.
    Producer<ConfigReport>::produce(
        [swid, cookie](ConfigReport* target) { target->onCookieSet(swid, cookie); },
        "Feature0020ConfigChange::ConfigReport::onCookieSet");
}

} // namespace devio
