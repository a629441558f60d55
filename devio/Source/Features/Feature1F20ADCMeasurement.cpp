/*
 * Reads a 16-bit big-endian measurement with four flag bits, a stored sleep timeout and one
 * extended setting from a HID++ 2.0 device through feature 0x1F20. The feature version is learned
 * on first need from the root feature and kept in the atomic m_cachedVersion. Calls for the
 * extended setting first make sure the version is known, and refuse below version 4. Status events
 * are decoded like the state reply and passed to each Report target.
 */
#include "devio/Source/Features/Feature1F20ADCMeasurement.h"

#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Features/FeatureVersion.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1F20, regHIDPP200x1F20, IFeature1F20ADCMeasurement, 0x1F20,
                   Feature1F20ADCMeasurement, FeatureProtocol::Hpp20)

namespace feature1f20_detail {

constexpr unsigned int kId = 0x1F20;
constexpr int kGetDeviceState = 0;
constexpr int kGetNvSleepTimeout = 1;
constexpr int kSetNvSleepTimeout = 2;
constexpr int kGetExtendedSettings = 3;
constexpr int kSetExtendedSetting = 4;
constexpr int kStatusEvent = 0;

constexpr unsigned int kUnknownVersion = kFeatureVersionUnknown;
constexpr unsigned int kExtendedSettingsVersion = 4;
// Only indexes 0 to 15 are sent: 5 goes out as 5, while 0x12 is refused by kRefusedIndexBits
// before any request.
constexpr int kIndexMask = 0x0F;
constexpr int kRefusedIndexBits = 0xF0;
// Two measurement bytes and one flags byte.
constexpr std::size_t kStateSize = 3;
constexpr std::size_t kSettingsSize = 2;
// The notification carries one byte more than the state, not read.
constexpr std::size_t kEventMinimum = 4;

// The bytes 01 2C 05 give the measurement 300 with flagBit0 and flagBit2 set.
IIFeature1F20ADCMeasurement::DeviceState decode_state(const std::vector<Byte>& payload) {
    const Byte flags = wire::byte_at(payload, 2);
    IIFeature1F20ADCMeasurement::DeviceState state;
    state.measurement = wire::be16(payload, 0);
    state.flagBit1 = (flags & 0x02) != 0;
    state.flagBit0 = (flags & 0x01) != 0;
    state.flagBit2 = (flags & 0x04) != 0;
    state.flagBit3 = (flags & 0x08) != 0;
    return state;
}

// This feature's replies too short fail without a code of their own.
bool answered(IIFeature& feature, int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
              std::size_t minimum) {
    return feature.sendFeatureCommand(function, params, reply, Cached::No) && reply.size() >= minimum;
}

} // namespace feature1f20_detail

bool Feature1F20ADCMeasurement::GetDeviceState(DeviceState& state, int index) {
    if ((index & feature1f20_detail::kRefusedIndexBits) != 0) {
        return false;
    }
    std::vector<Byte> reply;
    if (!feature1f20_detail::answered(*this, feature1f20_detail::kGetDeviceState,
                                      {static_cast<Byte>(index & feature1f20_detail::kIndexMask)}, reply,
                                      feature1f20_detail::kStateSize)) {
        return false;
    }
    state = feature1f20_detail::decode_state(reply);
    return true;
}

bool Feature1F20ADCMeasurement::GetNvSleepTimeout(unsigned char& timeout) {
    std::vector<Byte> reply;
    if (!feature1f20_detail::answered(*this, feature1f20_detail::kGetNvSleepTimeout, {}, reply, 1)) {
        return false;
    }
    timeout = reply[0];
    return true;
}

bool Feature1F20ADCMeasurement::SetNvSleepTimeout(unsigned char timeout) {
    return wire::command(*this, feature1f20_detail::kSetNvSleepTimeout, {timeout});
}

bool Feature1F20ADCMeasurement::GetExtendedSettings(SettingsFlags& flags, unsigned char& value) {
    std::vector<Byte> reply;
    // With the version unknown or below 4, this fails without sending anything.
    if (!extendedSettingsSupported() ||
        !feature1f20_detail::answered(*this, feature1f20_detail::kGetExtendedSettings, {}, reply,
                                      feature1f20_detail::kSettingsSize)) {
        return false;
    }
    flags = static_cast<SettingsFlags>(reply[0]);
    // value is written only when bit 0 is set; otherwise the caller's variable is untouched.
    if ((reply[0] & SettingBit0) != 0) {
        // Only the lowest bit is kept: 0x03 gives 1.
        value = reply[1] & 1;
    }
    return true;
}

bool Feature1F20ADCMeasurement::SetExtendedSetting(SettingsFlags setting, unsigned char value) {
    // Only SettingBit0 can be written, and other settings fail before any request.
    if (setting != SettingBit0 || !extendedSettingsSupported()) {
        return false;
    }
    return wire::command(*this, feature1f20_detail::kSetExtendedSetting,
                         {static_cast<Byte>(SettingBit0), value});
}

int Feature1F20ADCMeasurement::version() {
    // While the version stays unknown, every call asks the device again.
    if (m_cachedVersion == feature1f20_detail::kUnknownVersion) {
        cacheFeatureVersion();
    }
    // When the version is still unknown, kFeatureVersionUnknown is returned, converted to int.
    return static_cast<int>(m_cachedVersion.load());
}

void Feature1F20ADCMeasurement::cacheFeatureVersion() {
    const int learned = root_feature_version(device(), feature1f20_detail::kId, Cached::No);
    // An unknown answer is not stored, so the sentinel remains and a later call retries.
    if (learned != kFeatureVersionUnknown) {
        m_cachedVersion = static_cast<unsigned int>(learned);
    }
}

bool Feature1F20ADCMeasurement::hasExtendedSettings() const {
    // One load into a local, so both comparisons see the same value.
    const unsigned int known = m_cachedVersion;
    return known != feature1f20_detail::kUnknownVersion &&
           known >= feature1f20_detail::kExtendedSettingsVersion;
}

bool Feature1F20ADCMeasurement::extendedSettingsSupported() {
    // Called only to fill the cache; the check below reads the cached value.
    version();
    return hasExtendedSettings();
}

void Feature1F20ADCMeasurement::onFeatureReport(int event, const std::vector<Byte>& payload) {
    // A status event shorter than four bytes is dropped without any notice.
    if (event != feature1f20_detail::kStatusEvent || payload.size() < feature1f20_detail::kEventMinimum) {
        return;
    }
    const DeviceState state = feature1f20_detail::decode_state(payload);
    // The state is captured by value, so each target gets its own copy of the decoded report.
    Producer<Report>::produce([state](Report* target) { target->onStatusChange(state); },
                              "IFeature1F20ADCMeasurement::Report::onStatusChange");
}

} // namespace devio
