/*
 * Reads and sets a microphone's blend levels and button modes over HID++ 2.0 functions 0 to 6, and
 * turns its two change reports into Report callbacks. Single-count reads go through
 * audio::read_bytes. The blend get and set share read_blend, and the mode get and set share
 * read_mode; each refuses null outputs before any query. onFeatureReport dispatches with
 * Producer<Report>::produce rather than skeleton::notify and checks each event's length itself,
 * since two functions carry events of different lengths.
 */
#include "devio/Source/Features/Feature8350MicrophoneBlendAdjust.h"

#include <array>
#include <utility>

#include "devio/Source/Features/AudioAdjust.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8350, regHIDPP200x8350, IFeature8350MicrophoneBlendAdjust, 0x8350,
                   Feature8350MicrophoneBlendAdjust, FeatureProtocol::Hpp20)

namespace feature8350_detail {

using Mode = IIFeature8350MicrophoneBlendAdjust::Mode;

constexpr int kGetSignals = 0;
constexpr int kGetBlend = 1;
constexpr int kSetBlend = 2;
constexpr int kGetButtons = 3;
constexpr int kGetModeCount = 4;
constexpr int kGetMode = 5;
constexpr int kSetMode = 6;

constexpr std::size_t kBlendBytes = 4;
// Positions of the flag and level bytes; read_blend takes them in opposite order for get and set.
constexpr std::size_t kThirdByte = 2;
constexpr std::size_t kFourthByte = 3;
constexpr std::size_t kModeBytes = 2;

constexpr int kBlendChanged = 0;
// The blend event needs three bytes, one fewer than the four of the blend replies.
constexpr std::size_t kBlendChangedBytes = 3;
constexpr const char* kBlendChangedJob = "Feature8350MicrophoneBlendAdjust::Report::onMicBlendLevelChanged";
constexpr int kModeChanged = 1;
constexpr const char* kModeChangedJob = "Feature8350MicrophoneBlendAdjust::Report::onMicModeChanged";

constexpr std::array<const char*, 3> kModeNames{"Microphone Gain", "Headphone Volume", "Sidetone Blend"};
constexpr const char* kUnknownMode = "UNKNOWN MODE";

// The blend-level reply: bytes 0 and 1, then the flag and the level from the two bytes after them,
// whose order the get and set replies cross.
bool read_blend(IIFeature& feature, int function, const std::vector<Byte>& params, std::size_t flag_at,
                std::size_t level_at, int* out1, int* out2, bool* flag, int* out3) {
    if (!audio::all_given(out1, out2, flag, out3)) {
        return skeleton::refuse();
    }
    // Example: a get reply of 5, 1, 1, 40 gives out1 5, out2 1, flag true and out3 40; a set reply
    // carrying the same values arrives as 5, 1, 40, 1. Any nonzero flag byte reads as true.
    return skeleton::query(feature, function, params, {kBlendBytes}, [&](const std::vector<Byte>& reply) {
        *out1 = reply[0];
        *out2 = reply[1];
        *flag = reply[flag_at] != 0;
        *out3 = reply[level_at];
    });
}

// The mode reply: byte 0 and the mode byte kept as it is.
bool read_mode(IIFeature& feature, int function, const std::vector<Byte>& params, int* out, Mode* mode) {
    if (!audio::all_given(out, mode)) {
        return skeleton::refuse();
    }
    // The mode byte is cast straight to Mode with no range check, unlike the polar-pattern bytes.
    return skeleton::query(feature, function, params, {kModeBytes}, [&](const std::vector<Byte>& reply) {
        *out = reply[0];
        *mode = static_cast<Mode>(reply[1]);
    });
}

} // namespace feature8350_detail

Feature8350MicrophoneBlendAdjust::Feature8350MicrophoneBlendAdjust(int id, Byte index,
                                                                   std::weak_ptr<IDevice> device,
                                                                   FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8350MicrophoneBlendAdjust::getNumberOfSignals(int* count) {
    // One reply byte into count, with no parameters sent.
    return audio::read_bytes(*this, feature8350_detail::kGetSignals, {}, {count});
}

bool Feature8350MicrophoneBlendAdjust::getBlendLevel(int first, int second, int* out1, int* out2, bool* flag,
                                                     int* out3) {
    // Sends first and second as two parameter bytes; the flag comes from byte 2 and the level from
    // byte 3.
    return feature8350_detail::read_blend(*this, feature8350_detail::kGetBlend,
                                          audio::low_bytes(first, second), feature8350_detail::kThirdByte,
                                          feature8350_detail::kFourthByte, out1, out2, flag, out3);
}

bool Feature8350MicrophoneBlendAdjust::setBlendLevel(int first, int second, int level, int* out1, int* out2,
                                                     bool* flag, int* out3) {
    // Three parameter bytes: first, second and level. The reply's flag is read from byte 3 and its
    // level from byte 2, the reverse of getBlendLevel.
    return feature8350_detail::read_blend(
        *this, feature8350_detail::kSetBlend, audio::low_bytes(first, second, level),
        feature8350_detail::kFourthByte, feature8350_detail::kThirdByte, out1, out2, flag, out3);
}

bool Feature8350MicrophoneBlendAdjust::getModeChangeBtnCount(int* count) {
    return audio::read_bytes(*this, feature8350_detail::kGetButtons, {}, {count});
}

bool Feature8350MicrophoneBlendAdjust::getModeCount(int button, int* out1, int* out2) {
    // The button goes as one parameter byte, with two outputs to fill.
    return audio::read_bytes(*this, feature8350_detail::kGetModeCount, audio::low_bytes(button),
                             {out1, out2});
}

bool Feature8350MicrophoneBlendAdjust::getMode(int button, int* out, feature8350_detail::Mode* mode) {
    return feature8350_detail::read_mode(*this, feature8350_detail::kGetMode, audio::low_bytes(button), out,
                                         mode);
}

bool Feature8350MicrophoneBlendAdjust::setMode(int button, feature8350_detail::Mode mode, int* out,
                                               feature8350_detail::Mode* result) {
    // Button, then mode, as two parameter bytes. result holds the mode the device replies with,
    // which can differ from the one asked for.
    return feature8350_detail::read_mode(*this, feature8350_detail::kSetMode, audio::low_bytes(button, mode),
                                         out, result);
}

// Example: 2 gives "Sidetone Blend", while 3 and -1 give "UNKNOWN MODE".
std::string Feature8350MicrophoneBlendAdjust::getModeFromInt(int mode) {
    // Chosen on the whole int: 256 has no name.
    return mode >= 0 && static_cast<std::size_t>(mode) < feature8350_detail::kModeNames.size()
               ? feature8350_detail::kModeNames[mode]
               : feature8350_detail::kUnknownMode;
}

void Feature8350MicrophoneBlendAdjust::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // An empty payload is an error whatever its function; a handled one too short for its event too.
    if (audio::too_short(payload, 1)) {
        return;
    }
    // Mode events need two bytes and blend events three. Example: function 1 with a one-byte
    // payload passes the empty check above, fails this one and produces no callback. Function 2
    // produces none whatever its length.
    if (function == feature8350_detail::kModeChanged &&
        !audio::too_short(payload, feature8350_detail::kModeBytes)) {
        // Values are copied into the callback, so it does not refer to the payload after this
        // call; the mode byte is cast to Mode unchecked.
        const int button = payload[0];
        const feature8350_detail::Mode mode = static_cast<feature8350_detail::Mode>(payload[1]);
        Producer<Report>::produce(
            [button, mode](Report* subscriber) { subscriber->onMicModeChanged(button, mode); },
            feature8350_detail::kModeChangedJob);
    } else if (function == feature8350_detail::kBlendChanged &&
               !audio::too_short(payload, feature8350_detail::kBlendChangedBytes)) {
        const int first = payload[0];
        const int second = payload[1];
        const int third = payload[2];
        Producer<Report>::produce(
            [first, second, third](Report* subscriber) {
                subscriber->onMicBlendLevelChanged(first, second, third);
            },
            feature8350_detail::kBlendChangedJob);
    }
}

} // namespace devio
