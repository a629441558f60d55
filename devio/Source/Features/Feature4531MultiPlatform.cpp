/*
 * Queries the multi-platform feature's counts, platform descriptors and per-host platform state,
 * sets a host's platform, and relays platform-change notifications. Each query sends at most one
 * parameter byte and checks a minimum reply length. It then spreads the reply bytes over output
 * pointers through write_out and traces the raw values. Notifications carry host, platform and
 * source in their first three bytes.
 */
#include "devio/Source/Features/Feature4531MultiPlatform.h"

#include "devio/Source/Features/FeatureSteps.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature4531MultiPlatform, regHIDPP200x4531, IFeature4531MultiPlatform,
                   0x4531, Feature4531MultiPlatform, FeatureProtocol::Hpp20)

namespace feature4531_detail {

constexpr const char* kTag = "Feature4531MultiPlatform";
constexpr int kGetFeatureInfos = 0;
constexpr int kGetPlatformDescriptor = 1;
constexpr int kGetHostPlatform = 2;
constexpr int kSetHostPlatform = 3;
// Each minimum equals the highest reply byte read plus one: seven for GetFeatureInfos, six for
// GetHostPlatform and three for a notification.
constexpr std::size_t kInfosMinimum = 7;
constexpr std::size_t kDescriptorMinimum = 16;
constexpr std::size_t kHostPlatformMinimum = 6;
constexpr std::size_t kEventMinimum = 3;

// Widens one byte to short through wire::byte_at, and is shared by the info and host-platform
// reads.
short byte_as_short(const std::vector<Byte>& payload, std::size_t at) {
    return static_cast<short>(wire::byte_at(payload, at));
}

} // namespace feature4531_detail

bool Feature4531MultiPlatform::GetFeatureInfos(int* capabilityMask, short* numPlatforms, short* numPlatformDescr,
                                               short* numHosts, short* currentHost, short* currentHostPlatform) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature4531_detail::kGetFeatureInfos, {}, Cached::No,
                    feature4531_detail::kInfosMinimum, reply)) {
        return false;
    }
    // Bytes 0 and 1 together form the capability mask, and bytes 2 to 6 each fill one count. For a
    // reply of 00 03 02 04 03 01 02, numPlatforms is 2, numHosts is 3, currentHost is 1 and
    // currentHostPlatform is 2.
    write_out(capabilityMask, wire::be16_signed(reply, 0));
    write_out(numPlatforms, feature4531_detail::byte_as_short(reply, 2));
    write_out(numPlatformDescr, feature4531_detail::byte_as_short(reply, 3));
    write_out(numHosts, feature4531_detail::byte_as_short(reply, 4));
    write_out(currentHost, feature4531_detail::byte_as_short(reply, 5));
    write_out(currentHostPlatform, feature4531_detail::byte_as_short(reply, 6));
    // The trace prints the mask through wire::be16 rather than the signed form given to the
    // caller.
    DEVIO_TRACE(feature4531_detail::kTag, steps::kTraceInfo,
                "Feature4531MultiPlatform::GetFeatureInfos(*capabilityMask = %d, numPlatforms = %d "
                "numPlatformDescr=%d numHosts=%d currentHost=%d currentHostPlatform=%d  )",
                wire::be16(reply, 0), reply[2], reply[3], reply[4], reply[5], reply[6]);
    return true;
}

bool Feature4531MultiPlatform::GetPlatformDescriptor(short index, std::vector<Byte>* descriptor) {
    std::vector<Byte> reply;
    // Only the low byte of index is sent.
    if (!steps::ask(*this, feature4531_detail::kGetPlatformDescriptor, {static_cast<Byte>(index)}, Cached::No,
                    feature4531_detail::kDescriptorMinimum, reply)) {
        return false;
    }
    // The whole reply goes to write_out, not just the sixteen bytes required.
    write_out(descriptor, reply);
    DEVIO_TRACE(feature4531_detail::kTag, steps::kTraceInfo,
                "Feature4531MultiPlatform::GetPlatformDescriptor()");
    return true;
}

bool Feature4531MultiPlatform::GetHostPlatform(short host, short* hostIndex, short* status, short* platform,
                                               short* platformSource, short* autoplatform, short* autoDescr) {
    std::vector<Byte> reply;
    if (!steps::ask(*this, feature4531_detail::kGetHostPlatform, {static_cast<Byte>(host)}, Cached::No,
                    feature4531_detail::kHostPlatformMinimum, reply)) {
        return false;
    }
    // The array order is the wire order: reply byte i goes to outs[i], so reordering this list
    // remaps the outputs.
    short* const outs[] = {hostIndex, status, platform, platformSource, autoplatform, autoDescr};
    for (std::size_t i = 0; i < std::size(outs); ++i) {
        write_out(outs[i], feature4531_detail::byte_as_short(reply, i));
    }
    DEVIO_TRACE(feature4531_detail::kTag, steps::kTraceInfo,
                "Feature4531MultiPlatform::GetHostPlatform(*hostIndex= %d *status = %d  platform = %d "
                "*platformSource=%d  *autoplatform =%d *autoDescr=%d )",
                reply[0], reply[1], reply[2], reply[3], reply[4], reply[5]);
    return true;
}

bool Feature4531MultiPlatform::setHostPlatform(short host, short platform) {
    std::vector<Byte> reply;
    // Host and platform each go out as their low byte, and the reply is neither checked nor read.
    if (!sendFeatureCommand(feature4531_detail::kSetHostPlatform,
                            {static_cast<Byte>(host), static_cast<Byte>(platform)}, reply, Cached::No)) {
        return false;
    }
    DEVIO_TRACE(feature4531_detail::kTag, steps::kTraceInfo, "Feature4531MultiPlatform::setHostPlatform( )");
    return true;
}

void Feature4531MultiPlatform::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    // Shorter notifications are dropped, and the event number is never used.
    if (!wire::has_minimum(payload, feature4531_detail::kEventMinimum)) {
        return;
    }
    const short host = payload[0];
    const short platform = payload[1];
    const short source = payload[2];
    Producer<Report>::produce(
        [host, platform, source](Report* target) { target->onPlatformChangeEvent(host, platform, source); },
        "Feature4531MultiPlatform::Report::onPlatformChangeEvent");
}

} // namespace devio
