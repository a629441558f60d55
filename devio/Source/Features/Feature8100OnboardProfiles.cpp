/*
 * Wraps the thirteen requests of feature 0x8100, each sent uncached through ask. Integer arguments
 * go out as 16-bit big-endian words built by words, and replies that get decoded are first checked
 * against a minimum length with skeleton::meets, which fails without a trace. Memory transfers
 * move raw bytes: ReadData and GetCRC hand back the whole reply, and a write is the caller's own
 * sequence of BeginWrite, WriteData and EndWrite. onFeatureReport turns the profile-activated and
 * resolution-changed events into calls on Report subscribers.
 */
#include "devio/Source/Features/Feature8100OnboardProfiles.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8100, regHIDPP200x8100, IFeature8100OnboardProfiles, 0x8100,
                   Feature8100OnboardProfiles, FeatureProtocol::Hpp20)

namespace feature8100_detail {

constexpr const char* kTag = "Feature8100OnboardProfiles";
constexpr unsigned kDebug = 3;

constexpr int kGetInfo = 0;
constexpr int kSetOnboardMode = 1;
constexpr int kGetOnboardMode = 2;
constexpr int kSetActiveProfile = 3;
constexpr int kGetActiveProfile = 4;
constexpr int kReadData = 5;
constexpr int kBeginWrite = 6;
constexpr int kWriteData = 7;
constexpr int kEndWrite = 8;
constexpr int kExecuteMacro = 9;
constexpr int kGetCRC = 10;
constexpr int kGetResolution = 11;
constexpr int kSetResolution = 12;

constexpr std::size_t kInfoMinimum = 10;
constexpr std::size_t kModeMinimum = 1;
constexpr std::size_t kProfileMinimum = 2;
// The two-argument ReadData demands this many reply bytes, and WriteData sends exactly this many.
constexpr std::size_t kChunk = 16; // a memory read or write moves this many bytes
constexpr std::size_t kWriteAnswerMinimum = 2;

// IsOnboardMode counts only 0x01 as on, so 0x02, 0x00 or any other byte reads as off.
constexpr Byte kOnboardModeOn = 0x01;
constexpr Byte kOnboardModeOff = 0x02;

constexpr int kProfileActivatedEvent = 0;
constexpr int kResolutionChangedEvent = 1;
constexpr std::size_t kEventMinimum = 1;

// An int argument travels as its low 16 bits, most significant first.
std::vector<Byte> words(std::initializer_list<int> values) {
    std::vector<Byte> params;
    for (const int value : values) {
        wire::append_be16(params, static_cast<unsigned int>(value));
    }
    return params;
}

// The message goes through "%s", so a percent sign in it is printed, not read as a format.
void trace(const char* function, const char* message) {
    if (GetLoggingEnabled()) {
        xTrace2a(kTag, kDebug, function, "%s", message);
    }
}

} // namespace feature8100_detail

Feature8100OnboardProfiles::Feature8100OnboardProfiles(int id, Byte index, std::weak_ptr<IDevice> device,
                                                       FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// Every request here passes Cached::No, so each call reaches the device.
bool Feature8100OnboardProfiles::ask(const char* function, const char* failed, int command,
                                     const std::vector<Byte>& params, std::vector<Byte>& reply) {
    reply.clear();
    if (sendFeatureCommand(command, params, reply, Cached::No)) {
        return true;
    }
    feature8100_detail::trace(function, failed);
    return false;
}

bool Feature8100OnboardProfiles::GetOnboardProfilesInfo(OnboardProfilesInfo& info) {
    std::vector<Byte> reply;
    // Byte 9 is read, so ten bytes are required.
    if (!ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::GetOnboardProfilesInfo failed",
             feature8100_detail::kGetInfo, {}, reply) ||
        !skeleton::meets(reply, {feature8100_detail::kInfoMinimum})) {
        return false;
    }
    info.byte0 = reply[0];
    info.byte1 = reply[1];
    info.byte2 = reply[2];
    info.byte3 = reply[3];
    info.byte4 = reply[4];
    info.byte5 = reply[5];
    info.byte6 = reply[6];
    info.word7 = wire::be16(reply, 7);
    const Byte flags = reply[9];
    // Example: flags 0x26 gives bits01Is2 true (bits 0-1 are 2), bits23Is2 false (bits 2-3 are 1)
    // and bits45 2.
    info.bits01Is2 = (flags & 0x03) == 0x02;
    info.bits23Is2 = (flags & 0x0C) == 0x08;
    info.bits45 = (flags >> 4) & 0x03;
    return true;
}

bool Feature8100OnboardProfiles::SetOnboardMode(bool onboard) {
    std::vector<Byte> reply;
    return ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::SetOnboardMode failed",
               feature8100_detail::kSetOnboardMode,
               {onboard ? feature8100_detail::kOnboardModeOn : feature8100_detail::kOnboardModeOff}, reply);
}

bool Feature8100OnboardProfiles::IsOnboardMode(bool& onboard) {
    std::vector<Byte> reply;
    if (!ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::IsOnboardMode failed",
             feature8100_detail::kGetOnboardMode, {}, reply) ||
        !skeleton::meets(reply, {feature8100_detail::kModeMinimum})) {
        return false;
    }
    onboard = reply[0] == feature8100_detail::kOnboardModeOn;
    DEVIO_TRACE(feature8100_detail::kTag, feature8100_detail::kDebug,
                "Feature8100OnboardProfiles::IsOnboardMode returned %d", reply[0]);
    return true;
}

// Example: profile 0x10003 goes out as 00 03.
bool Feature8100OnboardProfiles::SetActiveProfile(ProfileId profile) {
    std::vector<Byte> reply;
    return ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::SetActiveProfile failed",
               feature8100_detail::kSetActiveProfile, feature8100_detail::words({static_cast<int>(profile)}),
               reply);
}

bool Feature8100OnboardProfiles::GetActiveProfile(ProfileId& profile) {
    std::vector<Byte> reply;
    if (!ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::GetActiveProfile failed",
             feature8100_detail::kGetActiveProfile, {}, reply) ||
        !skeleton::meets(reply, {feature8100_detail::kProfileMinimum})) {
        return false;
    }
    profile = static_cast<ProfileId>(wire::be16(reply, 0));
    DEVIO_TRACE(feature8100_detail::kTag, feature8100_detail::kDebug,
                "Feature8100OnboardProfiles::GetActiveProfile returned 0x%x",
                static_cast<unsigned int>(profile));
    return true;
}

bool Feature8100OnboardProfiles::ReadData(int sector, int sectorAddr, std::vector<Byte>& data) {
    return read_data(__PRETTY_FUNCTION__, sector, sectorAddr, feature8100_detail::words({sector, sectorAddr}),
                     feature8100_detail::kChunk, data);
}

// The count is a fifth request byte and also the minimum reply length, so count 0 accepts any
// reply; data may hold more bytes than asked for.
bool Feature8100OnboardProfiles::ReadData(int sector, int sectorAddr, uint8_t count, std::vector<Byte>& data) {
    auto params = feature8100_detail::words({sector, sectorAddr});
    params.push_back(count);
    return read_data(__PRETTY_FUNCTION__, sector, sectorAddr, std::move(params), count, data);
}

// The length is taken before the check so a short reply can be traced with its size; on any
// failure data is left untouched.
bool Feature8100OnboardProfiles::read_data(const char* function, int sector, int sectorAddr,
                                           std::vector<Byte> params, std::size_t minimum, std::vector<Byte>& data) {
    std::vector<Byte> reply;
    if (!ask(function, "Feature8100OnboardProfiles::ReadData failed", feature8100_detail::kReadData, params,
             reply)) {
        return false;
    }
    const int length = static_cast<int>(reply.size());
    if (!skeleton::meets(reply, {minimum})) {
        if (GetLoggingEnabled()) {
            xTrace2a(feature8100_detail::kTag, feature8100_detail::kDebug, function,
                     "Feature8100OnboardProfiles::ReadData returned too few bytes (%d)", length);
        }
        return false;
    }
    if (GetLoggingEnabled()) {
        xTrace2a(feature8100_detail::kTag, feature8100_detail::kDebug, function,
                 "Feature8100OnboardProfiles::ReadData read %d bytes from sector %d sectorAddr %d", length,
                 sector, sectorAddr);
    }
    data = std::move(reply);
    return true;
}

bool Feature8100OnboardProfiles::BeginWrite(int sector, int sectorAddr, int count) {
    std::vector<Byte> reply;
    return ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::BeginWrite failed",
               feature8100_detail::kBeginWrite, feature8100_detail::words({sector, sectorAddr, count}),
               reply);
}

// Example: 5 bytes are sent with 11 zeros after them; the answer is the word in reply bytes 0-1.
bool Feature8100OnboardProfiles::WriteData(const std::vector<Byte>& data, int& value) {
    if (data.empty() || data.size() > feature8100_detail::kChunk) {
        DEVIO_TRACE(feature8100_detail::kTag, feature8100_detail::kDebug,
                    "Feature8100OnboardProfiles::WriteData invalid parameter");
        return skeleton::refuse();
    }
    std::vector<Byte> params = data;
    params.resize(feature8100_detail::kChunk, 0);
    std::vector<Byte> reply;
    if (!ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::WriteData failed",
             feature8100_detail::kWriteData, params, reply) ||
        !skeleton::meets(reply, {feature8100_detail::kWriteAnswerMinimum})) {
        return false;
    }
    value = wire::be16(reply, 0);
    return true;
}

bool Feature8100OnboardProfiles::EndWrite() {
    std::vector<Byte> reply;
    return ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::EndWrite failed",
               feature8100_detail::kEndWrite, {}, reply);
}

bool Feature8100OnboardProfiles::ExecuteMacro(int first, int second) {
    std::vector<Byte> reply;
    return ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::ExecuteMacro failed",
               feature8100_detail::kExecuteMacro, feature8100_detail::words({first, second}), reply);
}

// The reply is handed back at whatever length it came, with no minimum.
bool Feature8100OnboardProfiles::GetCRC(int sector, std::vector<Byte>& data) {
    std::vector<Byte> reply;
    if (!ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::GetCRC failed", feature8100_detail::kGetCRC,
             feature8100_detail::words({sector}), reply)) {
        return false;
    }
    data = std::move(reply);
    return true;
}

// No minimum is checked here; byte 0 is read through wire::byte_at.
bool Feature8100OnboardProfiles::GetActiveProfileResolution(int& resolution) {
    std::vector<Byte> reply;
    if (!ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::GetActiveProfileResolution failed",
             feature8100_detail::kGetResolution, {}, reply)) {
        return false;
    }
    resolution = wire::byte_at(reply, 0);
    return true;
}

// Only the low byte travels: 300 is sent as 44.
bool Feature8100OnboardProfiles::SetActiveProfileResolution(int resolution) {
    std::vector<Byte> reply;
    return ask(__PRETTY_FUNCTION__, "Feature8100OnboardProfiles::SetActiveProfileResolution failed",
               feature8100_detail::kSetResolution, {static_cast<Byte>(resolution)}, reply);
}

void Feature8100OnboardProfiles::onFeatureReport(int function, const std::vector<Byte>& payload) {
    Producer<Report>& events = *this;
    // Each report is offered to both notify calls, each keyed by its own event number; the profile
    // is the word in bytes 0-1.
    skeleton::notify<Report>(events, function, payload, feature8100_detail::kProfileActivatedEvent,
                             feature8100_detail::kEventMinimum,
                             "Feature8100OnboardProfiles::Report::onProfileActivated",
                             [](const std::vector<Byte>& bytes) {
                                 const auto profile = static_cast<ProfileId>(wire::be16(bytes, 0));
                                 return [profile](Report* subscriber) { subscriber->onProfileActivated(profile); };
                             });
    skeleton::notify<Report>(events, function, payload, feature8100_detail::kResolutionChangedEvent,
                             feature8100_detail::kEventMinimum,
                             "Feature8100OnboardProfiles::Report::onActiveProfileResolutionChanged",
                             [](const std::vector<Byte>& bytes) {
                                 // The resolution is a single byte, 0 to 255.
                                 const int resolution = bytes[0];
                                 return [resolution](Report* subscriber) {
                                     subscriber->onActiveProfileResolutionChanged(resolution);
                                 };
                             });
}

} // namespace devio
