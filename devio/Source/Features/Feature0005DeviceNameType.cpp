/*
 * Reads a device's name and its type byte over HID++ 2.0 feature 0x0005. GetCount gives the name's
 * length, and GetDeviceName with a character index gives one chunk starting there. GetDeviceName
 * with a string loops over those chunks through read_whole_name, then keeps the result under
 * m_name_mutex so later calls do not ask the device again. Both GetDeviceType overloads share
 * read_type and differ only in how the byte is handed out.
 */
#include "devio/Source/Features/Feature0005DeviceNameType.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// Hands the macro this feature's force-inclusion class, registration name, interface, feature
// number 0x0005, implementing class and protocol.
DEVIO_FEATURE_FILE(IFeatureForceInclusion0005, regHIDPP200x0005, IFeature0005DeviceNameType, 0x0005,
                   Feature0005DeviceNameType, FeatureProtocol::Hpp20)

namespace feature0005_detail {

constexpr const char* kTag = "Feature0005DeviceNameType";
constexpr unsigned kInfo = 2;

// Function numbers sent with each request: 0 asks for the name length, 1 for a name chunk and 2
// for the type byte.
constexpr int kGetCount = 0;
constexpr int kGetDeviceName = 1;
constexpr int kGetDeviceType = 2;
constexpr std::size_t kOneByte = 1;

} // namespace feature0005_detail

Feature0005DeviceNameType::Feature0005DeviceNameType(int id, Byte index, std::weak_ptr<IDevice> device,
                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature0005DeviceNameType::GetCount(unsigned* count) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature0005_detail::kGetCount, {}, reply, feature0005_detail::kOneByte,
                       Cached::Yes)) {
        return false;
    }
    // The length is a single reply byte, so a name counts at most 255 bytes.
    write_out(count, reply[0]);
    DEVIO_TRACE(feature0005_detail::kTag, feature0005_detail::kInfo,
                "Feature0005DeviceNameType::GetCount(*count = %d)", reply[0]);
    return true;
}

bool Feature0005DeviceNameType::GetDeviceName(Byte charIndex, std::vector<Byte>* chunk) {
    std::vector<Byte> reply;
    // The whole reply becomes the chunk; no byte of it is stripped or checked here.
    if (!sendFeatureCommand(feature0005_detail::kGetDeviceName, {charIndex}, reply, Cached::Yes)) {
        return false;
    }
    write_out(chunk, reply);
    return true;
}

bool Feature0005DeviceNameType::read_type(Byte& type) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature0005_detail::kGetDeviceType, {}, reply, feature0005_detail::kOneByte,
                       Cached::Yes)) {
        return false;
    }
    type = reply[0];
    DEVIO_TRACE(feature0005_detail::kTag, feature0005_detail::kInfo,
                "Feature0005DeviceNameType::GetDeviceType(*type = %d)", type);
    return true;
}

bool Feature0005DeviceNameType::GetDeviceType(Byte* type) {
    Byte value = 0;
    if (!read_type(value)) {
        return false;
    }
    write_out(type, value);
    return true;
}

bool Feature0005DeviceNameType::GetDeviceType(Type& type) {
    Byte value = 0;
    if (!read_type(value)) {
        return false;
    }
    type = static_cast<Type>(value);
    return true;
}

bool Feature0005DeviceNameType::GetDeviceName(std::string* name) {
    std::string whole;
    bool known = false;
    {
        // The lock is held only to copy the cache, and the device reads below run unlocked. Two
        // callers that both find the name unknown therefore each read it, and the later store
        // wins.
        std::lock_guard lock(m_name_mutex);
        known = m_name_known;
        whole = m_name;
    }
    if (!known) {
        unsigned length = 0;
        // A failed read leaves m_name_known false, so the next call asks the device again. A
        // length of 0 yields an empty name, which is then kept.
        if (!GetCount(&length) || !read_whole_name(length, whole)) {
            return false;
        }
        std::lock_guard lock(m_name_mutex);
        m_name = whole;
        m_name_known = true;
    }
    write_out(name, whole);
    DEVIO_TRACE(feature0005_detail::kTag, feature0005_detail::kInfo,
                "Feature0005DeviceNameType::GetDeviceName(*name = %s)", whole.c_str());
    return true;
}

bool Feature0005DeviceNameType::read_whole_name(unsigned length, std::string& name) {
    std::vector<Byte> buffer;
    // Example: a length of 20 with 16-byte replies asks at 0 and then at 16, gathering 32 bytes.
    // These are cut to 20, then cut again at the first zero byte. The index goes out as a single
    // byte.
    for (unsigned at = 0; at < length;) {
        std::vector<Byte> chunk;
        if (!GetDeviceName(static_cast<Byte>(at), &chunk)) {
            return false;
        }
        // An empty chunk would never move the index on, so it ends the read as a truncated name.
        if (chunk.empty()) {
            ErrorStatus(ErrorCode::NameTruncated).extract();
            return false;
        }
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        at += static_cast<unsigned>(chunk.size());
    }
    buffer.resize(std::min<std::size_t>(buffer.size(), length));
    const auto end = std::find(buffer.begin(), buffer.end(), Byte{0});
    name.assign(buffer.begin(), end);
    return true;
}

} // namespace devio
