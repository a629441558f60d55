/*
 * Wraps functions 0 to 8 of feature 0x1815. Reads go through skeleton::query with a minimum reply
 * length and a lambda that unpacks the reply into the outputs. Writes go through wire::command,
 * with arguments cut to single bytes or big-endian words. The whole-name read builds on the other
 * calls: read_name asks GetHostInfos for the host and the name length, then pulls chunks with the
 * chunk form of GetHostFriendlyName. The result is kept in m_names per host index.
 */
#include "devio/Source/Features/Feature1815HostsInfos.h"

#include <algorithm>
#include <cstdint>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1815, regHIDPP200x1815, IFeature1815HostsInfos, 0x1815,
                   Feature1815HostsInfos, FeatureProtocol::Hpp20)

namespace feature1815_detail {

constexpr const char* kTag = "Feature1815HostsInfos";
constexpr unsigned kInfo = 2;

constexpr int kGetFeatureInfos = 0;
constexpr int kGetHostInfos = 1;
constexpr int kGetHostDescriptor = 2;
constexpr int kGetHostFriendlyName = 3;
constexpr int kSetHostFriendlyName = 4;
constexpr int kMoveHost = 5;
constexpr int kDeleteHost = 6;
constexpr int kGetHostOSVersion = 7;
constexpr int kSetHostOSVersion = 8;

// Reply layouts. Feature infos are a 16-bit mask, then host count and current host (4 bytes). Host
// infos are six single bytes. OS version is index, type and major, then minor and patch as
// big-endian 16-bit words (7 bytes).
constexpr std::size_t kFeatureInfosMinimum = 4;
constexpr std::size_t kHostInfosMinimum = 6;
constexpr std::size_t kDescriptorMinimum = 16;
// Name chunks carry host index and byte index first. These two bytes are skipped in a read's reply
// and filled first in a write's parameters.
constexpr std::size_t kChunkHeader = 2;
constexpr std::size_t kOSVersionMinimum = 7;
// A name write is always 16 parameter bytes: the two header bytes plus up to 14 name bytes,
// zero-padded.
constexpr std::size_t kNameBlock = 16;
constexpr std::size_t kNameBytesPerWrite = 14;

Byte low_byte(int value) {
    return static_cast<Byte>(value & 0xFF);
}

// Traces never show a host name, only whether one is there.
const char* hidden_name(const std::string& name) {
    return name.empty() ? "" : "<hostname>";
}

} // namespace feature1815_detail

bool Feature1815HostsInfos::GetFeatureInfos(int* capabilityMask, short* nbHost, short* currHost) {
    return skeleton::query(*this, feature1815_detail::kGetFeatureInfos, {},
                           {feature1815_detail::kFeatureInfosMinimum}, [&](const std::vector<Byte>& reply) {
                               // The mask comes out signed: bytes 0xFF 0xFE give -2, while the
                               // trace prints be16's unsigned 65534.
                               write_out(capabilityMask, static_cast<int>(wire::be16_signed(reply, 0)));
                               write_out(nbHost, static_cast<short>(reply[2]));
                               write_out(currHost, static_cast<short>(reply[3]));
                               DEVIO_TRACE(feature1815_detail::kTag, feature1815_detail::kInfo,
                                           "Feature1815HostsInfos::GetFeatureInfos( *capabilityMask = %d, "
                                           "*nbHost = %d, *currHost = %d  )",
                                           wire::be16(reply, 0), reply[2], reply[3]);
                           });
}

bool Feature1815HostsInfos::GetHostInfos(short hostIndex, short* currHost, short* status, short* byte2,
                                         short* byte3, short* nameLength, short* byte5) {
    return skeleton::query(
        *this, feature1815_detail::kGetHostInfos, {feature1815_detail::low_byte(hostIndex)},
        {feature1815_detail::kHostInfosMinimum}, [&](const std::vector<Byte>& reply) {
            // Listed in reply order, so output i takes reply byte i.
            short* const outputs[] = {currHost, status, byte2, byte3, nameLength, byte5};
            for (std::size_t i = 0; i < feature1815_detail::kHostInfosMinimum; ++i) {
                write_out(outputs[i], static_cast<short>(reply[i]));
            }
            DEVIO_TRACE(feature1815_detail::kTag, feature1815_detail::kInfo,
                        "Feature1815HostsInfos::GetHostInfos( currHost = %d  status = %d )", reply[0],
                        reply[1]);
        });
}

bool Feature1815HostsInfos::GetHostDescriptor(short hostIndex, short second, std::vector<Byte>* descriptor) {
    // The whole reply is copied, including any bytes past the first 16.
    return skeleton::query(*this, feature1815_detail::kGetHostDescriptor,
                           {feature1815_detail::low_byte(hostIndex), feature1815_detail::low_byte(second)},
                           {feature1815_detail::kDescriptorMinimum},
                           [&](const std::vector<Byte>& reply) { write_out(descriptor, reply); });
}

bool Feature1815HostsInfos::GetHostFriendlyName(short hostIndex, short byteIndex, std::vector<Byte>* chunk) {
    return skeleton::query(*this, feature1815_detail::kGetHostFriendlyName,
                           {feature1815_detail::low_byte(hostIndex), feature1815_detail::low_byte(byteIndex)},
                           {feature1815_detail::kChunkHeader}, [&](const std::vector<Byte>& reply) {
                               // A reply of exactly two bytes gives an empty chunk, which
                               // read_name treats as a failure.
                               write_out(chunk, wire::bytes_from(reply, feature1815_detail::kChunkHeader));
                           });
}

bool Feature1815HostsInfos::SetHostFriendlyName(short hostIndex, short second, std::vector<Byte> chunk) {
    // An empty chunk is refused before any request is made.
    if (chunk.empty()) {
        return skeleton::refuse(ErrorCode::Hpp20InvalidArgument);
    }
    std::vector<Byte> params(feature1815_detail::kNameBlock, Byte{0});
    params[0] = feature1815_detail::low_byte(hostIndex);
    params[1] = feature1815_detail::low_byte(second);
    // Longer chunks are cut at 14 bytes. A 5-byte chunk fills params[2..6] and leaves
    // params[7..15] zero.
    std::copy_n(chunk.begin(), std::min(chunk.size(), feature1815_detail::kNameBytesPerWrite),
                params.begin() + feature1815_detail::kChunkHeader);
    return wire::command(*this, feature1815_detail::kSetHostFriendlyName, params);
}

bool Feature1815HostsInfos::MoveHost(short first, short second) {
    return wire::command(*this, feature1815_detail::kMoveHost,
                         {feature1815_detail::low_byte(first), feature1815_detail::low_byte(second)});
}

bool Feature1815HostsInfos::DeleteHost(short hostIndex) {
    return wire::command(*this, feature1815_detail::kDeleteHost, {feature1815_detail::low_byte(hostIndex)});
}

bool Feature1815HostsInfos::GetHostOSVersion(short hostIndex, short* hostIndexOut, short* OSType,
                                             unsigned int* OSMajorVersion, unsigned int* OSMinorVersion,
                                             unsigned int* OSPatchVersion) {
    return skeleton::query(
        *this, feature1815_detail::kGetHostOSVersion, {feature1815_detail::low_byte(hostIndex)},
        {feature1815_detail::kOSVersionMinimum}, [&](const std::vector<Byte>& reply) {
            const unsigned int major = reply[2];
            // Minor and patch are big-endian: bytes 0x00 0x0A at positions 3 and 4 give minor 10.
            const unsigned int minor = wire::be16(reply, 3);
            const unsigned int patch = wire::be16(reply, 5);
            write_out(hostIndexOut, static_cast<short>(reply[0]));
            write_out(OSType, static_cast<short>(reply[1]));
            write_out(OSMajorVersion, major);
            write_out(OSMinorVersion, minor);
            write_out(OSPatchVersion, patch);
            DEVIO_TRACE(
                feature1815_detail::kTag, feature1815_detail::kInfo,
                "Feature1815HostsInfos::GetHostOSVersion( *hostIndexOut = %d, *OSType = %d, *OSMajorVersion "
                "= %d, *OSMinorVersion = %d, *OSPatchVersion = %d )",
                reply[0], reply[1], major, minor, patch);
        });
}

bool Feature1815HostsInfos::SetHostOSVersion(short hostIndex, short OSType, unsigned int OSMajorVersion,
                                             unsigned int OSMinorVersion, unsigned int OSPatchVersion) {
    // Mirrors the read layout in 7 bytes. Major keeps only its low byte (300 goes out as 0x2C),
    // and minor and patch keep their low 16 bits.
    std::vector<Byte> params{feature1815_detail::low_byte(hostIndex), feature1815_detail::low_byte(OSType),
                             feature1815_detail::low_byte(static_cast<int>(OSMajorVersion & 0xFF))};
    wire::append_be16(params, OSMinorVersion & 0xFFFF);
    wire::append_be16(params, OSPatchVersion & 0xFFFF);
    return wire::command(*this, feature1815_detail::kSetHostOSVersion, params);
}

bool Feature1815HostsInfos::GetHostFriendlyName(short hostIndex, std::string* name, bool useCache) {
    // The unsigned cast turns a negative index into a large one, so -1 becomes 65535. It is
    // refused, along with everything else outside 0 to 19, before any request.
    const auto index = static_cast<std::uint16_t>(hostIndex);
    if (index >= kCachedHosts) {
        return false;
    }
    CachedName& entry = m_names[index];
    // Resetting the entry forces a fresh read even when a name was cached.
    if (!useCache) {
        entry = CachedName{};
    }
    if (!entry.valid) {
        entry.name.clear();
        // On failure the entry stays invalid and empty, so the next call reads again, and `*name`
        // is not written.
        if (!read_name(hostIndex, entry.name)) {
            entry.name.clear();
            return false;
        }
        entry.valid = true;
    }
    write_out(name, entry.name);
    DEVIO_TRACE(feature1815_detail::kTag, feature1815_detail::kInfo,
                "Feature1815HostsInfos::GetHostFriendlyName( hostIndex = %d,  *name = %s )",
                static_cast<int>(hostIndex), feature1815_detail::hidden_name(entry.name));
    return true;
}

// The name as the device holds it: the host information names the host to read (which may differ
// from the argument) and the name's length; the chunks follow from byte index 0 on.
bool Feature1815HostsInfos::read_name(short hostIndex, std::string& name) {
    // host takes byte 0 of the GetHostInfos reply and length takes byte 4; the other bytes are not
    // used.
    short host = 0;
    short length = 0;
    short unused = 0;
    if (!GetHostInfos(hostIndex, &host, &unused, &unused, &unused, &length, &unused)) {
        return false;
    }
    // count is the number of bytes appended so far and also the byte index asked for next. A
    // length of 0 skips the loop and yields an empty name.
    for (std::int16_t count = 0; count < length;) {
        std::vector<Byte> chunk;
        if (!GetHostFriendlyName(host, static_cast<short>(count & 0xFF), &chunk)) {
            return false;
        }
        // A chunk that carries nothing would never move the read on.
        if (chunk.empty()) {
            ErrorStatus(ErrorCode::NameTruncated).extract();
            return false;
        }
        name.append(chunk.begin(), chunk.end());
        count = static_cast<std::int16_t>(count + chunk.size());
    }
    // The last chunk may run past the length. With length 20 and 14-byte chunks, reads at 0 and 14
    // give 28 bytes, which are cut back to 20.
    name.resize(std::min(name.size(), static_cast<std::size_t>(length)));
    return true;
}

} // namespace devio
