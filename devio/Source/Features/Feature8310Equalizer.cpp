/*
 * Drives a headset's equaliser and microphone noise reduction over HID++ 2.0 functions 0 to 5.
 * getEQInfo underlies the band reads: getFrequencies and getFrequencyGains call it first and use
 * its band count to bound what they take from their own reply. The description and frequency
 * queries are asked with Cached::Yes, while the gain query is not. The feature version is kept in
 * a RootVersionCache built with the number 0x8310.
 */
#include "devio/Source/Features/Feature8310Equalizer.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/AudioAdjust.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// The Root's force-inclusion object (from its header) is built before this registration.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8310, regHIDPP200x8310, IFeature8310Equalizer, 0x8310,
                   Feature8310Equalizer, FeatureProtocol::Hpp20)

namespace feature8310_detail {

constexpr const char* kTag = "Feature8310Equalizer";
constexpr unsigned kInfo = 2;
constexpr unsigned int kFeatureId = 0x8310;

constexpr int kGetInfo = 0;
constexpr int kGetFrequencies = 1;
constexpr int kGetGains = 2;
constexpr int kSetGains = 3;
constexpr int kGetNoiseReduction = 4;
constexpr int kSetNoiseReduction = 5;

constexpr std::size_t kInfoBytes = 5;
// The minimum reply length asked for. A reply of a first byte plus one more holds no full
// frequency and yields an empty list.
constexpr std::size_t kFrequenciesMinimum = 2;
constexpr std::size_t kFirstFrequency = 1;
constexpr std::size_t kFrequencyBytes = 2;
// Largest value setMicNoiseReduction accepts, so only 0 and 1 are ever sent.
constexpr unsigned int kLastSwitchValue = 1;

} // namespace feature8310_detail

Feature8310Equalizer::Feature8310Equalizer(int id, Byte index, std::weak_ptr<IDevice> device,
                                           FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), m_version(feature8310_detail::kFeatureId) {}

int Feature8310Equalizer::version() {
    return m_version.get(device());
}

void Feature8310Equalizer::cacheFeatureVersion() {
    m_version.learn(device());
}

bool Feature8310Equalizer::getEQInfo(EQInfo& info) {
    const bool read = skeleton::query(
        *this, feature8310_detail::kGetInfo, {}, {feature8310_detail::kInfoBytes},
        [&info](const std::vector<Byte>& reply) {
            info.count = reply[0];
            info.dbRange = reply[1];
            info.capabilities = reply[2];
            // Read as signed bytes, so a byte above 0x7F gives a negative limit: 0xF4 becomes -12.
            info.dbMin = static_cast<std::int8_t>(reply[3]);
            info.dbMax = static_cast<std::int8_t>(reply[4]);
        },
        Cached::Yes);
    if (read) {
        DEVIO_TRACE(feature8310_detail::kTag, feature8310_detail::kInfo,
                    "Feature8310Equalizer::getEQInfo(count = %d, dbRange = %d, capabilities = %d, dbMin = "
                    "%d, dbMax = %d)",
                    info.count, info.dbRange, info.capabilities, info.dbMin, info.dbMax);
    }
    return read;
}

bool Feature8310Equalizer::getFrequencies(int start, std::vector<int>& frequencies) {
    IFeature8310Equalizer& self = *this;
    EQInfo info;
    // The description is read first, whatever the start; a failed one keeps its own error, and a
    // start outside the bands sets none.
    const bool described = self.getEQInfo(info);
    if (start < 0 || !described || start >= info.count) {
        return skeleton::refuse();
    }
    return skeleton::query(
        *this, feature8310_detail::kGetFrequencies, {static_cast<Byte>(start)},
        {feature8310_detail::kFrequenciesMinimum},
        [&](const std::vector<Byte>& reply) {
            // Frequencies are two-byte pairs after the first byte. Example: a 17-byte reply holds
            // (17 - 1) / 2 = 8. With count 10 and start 4, only 10 - 4 = 6 are taken, from the
            // pairs at bytes 1, 3, 5, 7, 9 and 11.
            const std::size_t held =
                (reply.size() - feature8310_detail::kFirstFrequency) / feature8310_detail::kFrequencyBytes;
            const std::size_t n = std::min(held, static_cast<std::size_t>(info.count - start));
            // Cleared inside the reply handler, so a refused start leaves the caller's vector as
            // it was.
            frequencies.clear();
            for (std::size_t i = 0; i < n; ++i) {
                frequencies.push_back(wire::be16(reply, feature8310_detail::kFirstFrequency +
                                                            feature8310_detail::kFrequencyBytes * i));
            }
        },
        Cached::Yes);
}

bool Feature8310Equalizer::getFrequencyGains(std::vector<int>& gains) {
    IFeature8310Equalizer& self = *this;
    EQInfo info;
    if (!self.getEQInfo(info)) {
        return false;
    }
    return skeleton::query(
        *this, feature8310_detail::kGetGains, {}, {1}, [&](const std::vector<Byte>& reply) {
            // At most one gain per band. With count 5 and a 16-byte reply, bytes 0 to 4 are read
            // through wire::s8 and the rest are ignored.
            const std::size_t n = std::min(reply.size(), static_cast<std::size_t>(info.count));
            for (std::size_t i = 0; i < n; ++i) {
                gains.push_back(wire::s8(reply, i));
            }
        });
}

bool Feature8310Equalizer::setFrequencyGains(const int& leading, const std::vector<int>& gains) {
    // Neither the band count nor the dB range is checked: the device judges the list.
    std::vector<Byte> params{static_cast<Byte>(leading)};
    for (const int gain : gains) {
        params.push_back(static_cast<Byte>(gain));
    }
    return skeleton::command(*this, feature8310_detail::kSetGains, params);
}

bool Feature8310Equalizer::getMicNoiseReduction(int& value) {
    return audio::read_byte(*this, feature8310_detail::kGetNoiseReduction, value);
}

bool Feature8310Equalizer::setMicNoiseReduction(const int& value) {
    // The unsigned cast makes any negative value huge, so -1 is refused just like 2, with
    // Hpp20InvalidArgument and without a command being sent.
    if (static_cast<unsigned int>(value) > feature8310_detail::kLastSwitchValue) {
        return skeleton::refuse(ErrorCode::Hpp20InvalidArgument);
    }
    return skeleton::command(*this, feature8310_detail::kSetNoiseReduction, {static_cast<Byte>(value)});
}

} // namespace devio
