/*
 * Reads the battery's capabilities and status, asks the device to show its status, and turns
 * status notifications into onBatteryStatus events for BatteryStatus subscribers. GetStatus and
 * onFeatureReport decode the same byte positions: value, level flags, charging and external power.
 * They differ in edge cases. A read leaves the level unwritten when no flag bit is set and passes
 * the status bytes whole, while an event reports Full and keeps only three bits of each status.
 */
#include "devio/Source/Features/Feature1004UnifiedBattery.h"

#include <optional>

#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1004, regHIDPP200x1004, IFeature1004UnifiedBattery, 0x1004,
                   Feature1004UnifiedBattery, FeatureProtocol::Hpp20)

namespace feature1004_detail {

using BatteryLevel = IIFeature1004UnifiedBattery::BatteryLevel;

constexpr int kGetCapabilities = 0;
constexpr int kGetStatus = 1;
constexpr int kShowBatteryStatus = 2;
constexpr int kStatusEvent = 0;
constexpr std::size_t kCapabilitiesSize = 2;
constexpr std::size_t kStatusMinimum = 3;
// The announcement's status codes are three bits wide; a read passes the whole bytes.
constexpr Byte kEventStatusMask = 0x07;

// The lowest set bit of the flag byte's low nibble names the level; none set gives nothing.
std::optional<BatteryLevel> flagged_level(Byte flags) {
    // The index into this table is the bit number, so the order must stay Critical, Low, Good,
    // Full. Example: flags 0x06 has bit 1 as its lowest set bit and gives Low, while 0x30 sets no
    // low-nibble bit and gives nothing.
    constexpr BatteryLevel kByBit[] = {BatteryLevel::Critical, BatteryLevel::Low, BatteryLevel::Good,
                                       BatteryLevel::Full};
    for (unsigned bit = 0; bit < std::size(kByBit); ++bit) {
        if ((flags & (1u << bit)) != 0) {
            return kByBit[bit];
        }
    }
    return std::nullopt;
}

} // namespace feature1004_detail

std::ostream& operator<<(std::ostream& out, const IIFeature1004UnifiedBattery::BatteryLevel& level) {
    constexpr const char* kNames[] = {"Critical", "Low", "Good", "Full"};
    const auto value = static_cast<std::uint32_t>(level);
    // Values past Full, such as 4, print Unknown rather than reading past kNames.
    return out << (value < std::size(kNames) ? kNames[value] : "Unknown");
}

bool Feature1004UnifiedBattery::GetCapabilities(SupportedLevels* levels, Capabilities* capabilities) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1004_detail::kGetCapabilities, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1004_detail::kCapabilitiesSize)) {
        return false;
    }
    // Both bytes are passed on whole; their meaning is the device's.
    write_out(levels, reply[0]);
    write_out(capabilities, reply[1]);
    return true;
}

bool Feature1004UnifiedBattery::GetStatus(unsigned int* value, feature1004_detail::BatteryLevel* level,
                                          ChargingStatus* charging, ExternalPowerStatus* externalPower) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1004_detail::kGetStatus, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1004_detail::kStatusMinimum)) {
        return false;
    }
    write_out(value, static_cast<unsigned int>(reply[0]));
    if (const auto flagged = feature1004_detail::flagged_level(reply[1])) {
        write_out(level, *flagged);
    }
    write_out(charging, static_cast<ChargingStatus>(reply[2]));
    // A three-byte reply has no power byte: it reads 0.
    write_out(externalPower, static_cast<ExternalPowerStatus>(wire::byte_at(reply, 3)));
    return true;
}

bool Feature1004UnifiedBattery::ShowBatteryStatus() {
    std::vector<Byte> reply;
    // Only the command's success counts, and an answer of any length is accepted.
    return sendFeatureCommand(feature1004_detail::kShowBatteryStatus, {}, reply, Cached::No);
}

void Feature1004UnifiedBattery::onFeatureReport(int event, const std::vector<Byte>& payload) {
    if (event != feature1004_detail::kStatusEvent) {
        return;
    }
    // No length is checked here, unlike GetStatus; every byte comes through wire::byte_at.
    const unsigned int value = wire::byte_at(payload, 0);
    // An announcement without a level bit means the battery is full.
    const feature1004_detail::BatteryLevel level =
        feature1004_detail::flagged_level(wire::byte_at(payload, 1))
            .value_or(feature1004_detail::BatteryLevel::Full);
    // Example: a charging byte of 0x0A is reported as 2.
    const auto charging =
        static_cast<ChargingStatus>(wire::byte_at(payload, 2) & feature1004_detail::kEventStatusMask);
    const auto power =
        static_cast<ExternalPowerStatus>(wire::byte_at(payload, 3) & feature1004_detail::kEventStatusMask);
    Producer<BatteryStatus>::produce(
        [=](BatteryStatus* subscriber) { subscriber->onBatteryStatus(value, level, charging, power); },
        "IFeature1004UnifiedBattery::BatteryStatus::onBatteryStatus");
}

} // namespace devio
