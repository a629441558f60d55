/*
 * Implements the root feature, id 0x0000, which finds the index and table-entry flags of any
 * feature id, reads the protocol version and target software, and pings the device. The
 * asynchronous forms build their parameters, call Feature::send and decode the reply bytes in a
 * continuation attached with then(). The synchronous GetFeature and TargetSw wait on those futures
 * through wait_for_answer and copy the result to whichever outputs are non-null.
 * GetProtocolVersion and the synchronous Ping instead call sendFeatureCommand directly and check
 * the reply length themselves.
 */
#include "devio/Source/Features/Feature0000Root.h"

#include <algorithm>
#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// Registers Feature0000Root as the class for IFeature0000Root under HID++ 2.0 id 0x0000, and
// defines the constructor of the force-inclusion class that marks this file as linked.
DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature0000Root, regHIDPP200x0000, IFeature0000Root, 0x0000,
                   Feature0000Root, FeatureProtocol::Hpp20)

namespace feature0000_detail {

constexpr const char* kTag = "Feature0000Root";
constexpr unsigned kInfo = 2;

constexpr int kGetFeature = 0;
constexpr int kGetProtocolVersion = 1; // also the ping: the device echoes the ping byte
constexpr std::size_t kPingByte = 2;
constexpr std::size_t kVerrinPingByte = 0;
constexpr std::size_t kProtocolParamsSize = 3;
constexpr std::size_t kDecodedLineBytes = 7;
constexpr Byte kObsoleteBit = 0x80;
constexpr Byte kSwHiddenBit = 0x40;
constexpr Byte kEngineeringHiddenBit = 0x20;

// Pads a short reply with zeros so decoding can index fixed positions, and returns a longer one
// unchanged. For example, a one-byte reply {5} padded to 3 becomes {5, 0, 0}.
std::vector<Byte> zero_filled(std::vector<Byte> bytes, std::size_t size) {
    if (bytes.size() < size) {
        bytes.resize(size, Byte{0});
    }
    return bytes;
}

// Builds three zero bytes with the ping placed at `position`; for example, ping 0x2A at kPingByte
// gives {0, 0, 0x2A}.
std::vector<Byte> ping_params(Byte ping, std::size_t position) {
    std::vector<Byte> params(kProtocolParamsSize, Byte{0});
    params[position] = ping;
    return params;
}

// Two pings merge when their ping bytes agree in the low nibble.
bool same_ping_nibble(const std::vector<Byte>& queued, const std::vector<Byte>& added) {
    // A vector too short to hold byte 2 never merges. Otherwise 0x13 and 0x23 merge, because both
    // have low nibble 3, while 0x13 and 0x14 do not.
    if (queued.size() <= kPingByte || added.size() <= kPingByte) {
        return false;
    }
    return (queued[kPingByte] & 0x0F) == (added[kPingByte] & 0x0F);
}

} // namespace feature0000_detail

Feature0000Root::Feature0000Root(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

future<IIFeature0000Root::GetFeatureResponse> Feature0000Root::GetFeature(unsigned int featureId,
                                                                          Cached cached) {
    DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo,
                "Feature0000Root::GetFeature(featureId=0x%08x)", featureId);
    // The id goes out as two bytes: bits 8 and up first, then the low bits, each narrowed to a
    // Byte. For example, 0x1982 becomes {0x19, 0x82}.
    const std::vector<Byte> params{static_cast<Byte>(featureId >> 8), static_cast<Byte>(featureId)};
    auto reply = send(feature0000_detail::kGetFeature, params, cached, {}, {}, 0, RequestOptions::PingFirst);
    reply.on(immediate());
    return reply.then(
        [featureId](future<std::vector<Byte>> answered) {
            const std::vector<Byte> bytes = answered.get();
            if (GetLoggingEnabled()) {
                std::vector<Byte> shown =
                    feature0000_detail::zero_filled(bytes, feature0000_detail::kDecodedLineBytes);
                DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo,
                            "Decoding %02X %02X %02X %02X %02X %02X %02X...", shown[0], shown[1], shown[2],
                            shown[3], shown[4], shown[5], shown[6]);
            }
            // Padding to three bytes keeps reply[0..2] readable even on a short answer. Missing
            // bytes decode as index 0, no flags and version 0.
            const std::vector<Byte> reply = feature0000_detail::zero_filled(bytes, 3);
            GetFeatureResponse response;
            response.index = reply[0];
            // Byte 1 holds the flags in bits 7, 6 and 5. For example, 0xA0 sets obsolete and
            // engineering-hidden but leaves swHidden clear.
            response.obsolete = (reply[1] & feature0000_detail::kObsoleteBit) != 0;
            response.swHidden = (reply[1] & feature0000_detail::kSwHiddenBit) != 0;
            response.engineeringHidden = (reply[1] & feature0000_detail::kEngineeringHiddenBit) != 0;
            response.version = reply[2];
            DEVIO_TRACE(
                feature0000_detail::kTag, feature0000_detail::kInfo,
                "Feature0000Root::GetFeature(featureId=0x%08x) -> index=%d, engineering=%d, hidden=%d, "
                "obsolete=%d, version=%d)",
                featureId, response.index, response.engineeringHidden, response.swHidden, response.obsolete,
                response.version);
            return response;
        },
        "decoding IFeature0000Root::GetFeature");
}

future<IIFeature0000Root::TargetSwResponse> Feature0000Root::TargetSw() {
    DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo, "Feature0000Root::TargetSw() initiate");
    // The captured shared_ptr keeps this object alive for as long as the continuation exists.
    auto self = shared_from_this();
    DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo, "Feature0000Root::TargetSw()");
    // The parameters are all zero, which is the zero ping, and the request is marked Cached::Yes,
    // matching the rule in GetProtocolVersion that a zero ping may come from the response cache.
    auto reply = send(feature0000_detail::kGetProtocolVersion,
                      std::vector<Byte>(feature0000_detail::kProtocolParamsSize, Byte{0}), Cached::Yes, {},
                      {}, 0, RequestOptions::None);
    reply.on(immediate());
    return reply.then(
        [self](future<std::vector<Byte>> answered) {
            // Padding to two bytes makes a missing target byte decode as 0.
            const std::vector<Byte> reply = feature0000_detail::zero_filled(answered.get(), 2);
            TargetSwResponse response;
            response.protocol = reply[0];
            response.targetsw = static_cast<TargetSwBitValue>(reply[1]);
            DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo,
                        "Feature0000Root::TargetSw() -> protocol = %d, targetsw = %d", response.protocol,
                        static_cast<int>(response.targetsw));
            return response;
        },
        "decoding Feature0000Root::TargetSw");
}

future<void> Feature0000Root::Ping(unsigned int ping_value) {
    DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo, "Feature0000Root::Ping(ping_value=%d)",
                ping_value);
    // A Verrin++ device answers the ping without echoing it where HID++ 2.0 does.
    const bool verrin = feature_protocol() == FeatureProtocol::Verpp;
    // Verrin++ takes the ping at byte 0 and HID++ 2.0 at byte 2.
    const auto params = feature0000_detail::ping_params(static_cast<Byte>(ping_value),
                                                        verrin ? feature0000_detail::kVerrinPingByte
                                                               : feature0000_detail::kPingByte);
    // Only HID++ 2.0 replies are matched on the echoed byte 2. With no match index, a Verrin++
    // reply is accepted without its content being compared.
    std::vector<unsigned int> match;
    if (!verrin) {
        match.push_back(feature0000_detail::kPingByte);
    }
    auto reply =
        send(feature0000_detail::kGetProtocolVersion, params, Cached::No, {}, match, 0, RequestOptions::None);
    reply.on(immediate());
    // The reply bytes are discarded; the future only reports when the request completes.
    return reply.then([](future<std::vector<Byte>> answered) { answered.get(); },
                      "decoding Feature0000Root::Ping");
}

bool Feature0000Root::GetFeature(unsigned int featureId, unsigned int* index, bool* obsolete, bool* swHidden,
                                 bool* engineeringHidden, unsigned int* version, Cached cached) {
    GetFeatureResponse response;
    // On failure the error stays in the thread's last-error record and no output is written. Null
    // outputs are skipped by write_out.
    if (!wait_for_answer(GetFeature(featureId, cached), response)) {
        return false;
    }
    write_out(index, response.index);
    write_out(obsolete, response.obsolete);
    write_out(swHidden, response.swHidden);
    write_out(engineeringHidden, response.engineeringHidden);
    write_out(version, response.version);
    return true;
}

bool Feature0000Root::GetProtocolVersion(Byte ping_sent, Byte* protocol, Byte* targetsw,
                                         Byte* ping_received) {
    // A zero ping always draws the same answer, so it may come from the response cache.
    std::vector<Byte> reply;
    // A nonzero ping is sent uncached, so ping_received reflects this exchange.
    if (!sendFeatureCommand(feature0000_detail::kGetProtocolVersion,
                            feature0000_detail::ping_params(ping_sent, feature0000_detail::kPingByte), reply,
                            ping_sent == 0 ? Cached::Yes : Cached::No)) {
        return false;
    }
    // Byte 2 must be present. A two-byte reply fails with CommandResponseTooShort, and no output
    // is written.
    if (reply.size() <= feature0000_detail::kPingByte) {
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return false;
    }
    write_out(protocol, reply[0]);
    write_out(targetsw, reply[1]);
    write_out(ping_received, reply[feature0000_detail::kPingByte]);
    DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo,
                "Feature0000Root::GetProtocolVersion(ping_sent = %d, *protocol = %d, *targetsw = %d, "
                "*ping_received = %d",
                ping_sent, reply[0], reply[1], reply[2]);
    return true;
}

bool Feature0000Root::TargetSw(Byte* protocol, TargetSwBitValue* targetsw) {
    TargetSwResponse response;
    if (!wait_for_answer(TargetSw(), response)) {
        return false;
    }
    write_out(protocol, response.protocol);
    write_out(targetsw, response.targetsw);
    return true;
}

bool Feature0000Root::Ping(Byte ping) {
    std::vector<Byte> reply;
    // Matching on byte 2 ties the reply to this ping value rather than to another pending
    // protocol-version request.
    if (!sendFeatureCommandWithMatch(feature0000_detail::kGetProtocolVersion,
                                     feature0000_detail::ping_params(ping, feature0000_detail::kPingByte),
                                     reply, Cached::No, {feature0000_detail::kPingByte})) {
        return false;
    }
    if (reply.size() <= feature0000_detail::kPingByte) {
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return false;
    }
    // The echoed byte is still compared after matching, and a mismatch fails with
    // UnexpectedResponse.
    if (reply[feature0000_detail::kPingByte] != ping) {
        ErrorStatus(ErrorCode::UnexpectedResponse).extract();
        return false;
    }
    DEVIO_TRACE(feature0000_detail::kTag, feature0000_detail::kInfo, "Feature0000Root::Ping(%d)", ping);
    return true;
}

// Passes same_ping_nibble as the match function, so by that function's rule this ping may merge
// with one whose byte shares its low nibble. The raw reply bytes are returned undecoded.
future<std::vector<Byte>> Feature0000Root::TestPingWithMerge(int ping) {
    return send(feature0000_detail::kGetProtocolVersion,
                feature0000_detail::ping_params(static_cast<Byte>(ping), feature0000_detail::kPingByte),
                Cached::No, feature0000_detail::same_ping_nibble, {}, 0, RequestOptions::None);
}

} // namespace devio
