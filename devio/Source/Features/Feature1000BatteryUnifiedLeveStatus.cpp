/*
 * Reads the battery's level status and capability through two feature functions and turns each
 * level-status notification into an onBatteryLevelStatus event. Both reads send an empty parameter
 * list, refuse a reply shorter than their fixed size, write the decoded values to the caller's
 * outputs and trace them. The level status is asked with Cached::No, the capability with
 * Cached::Yes. The notification path decodes the same three bytes as the level-status read through
 * level_status_of, so a read and an event report a given payload alike.
 */
#include "devio/Source/Features/Feature1000BatteryUnifiedLeveStatus.h"

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1000, regHIDPP200x1000, IFeature1000BatteryUnifiedLevelStatus, 0x1000,
                   Feature1000BatteryUnifiedLeveStatus, FeatureProtocol::Hpp20)

namespace feature1000_detail {

constexpr const char* kTag = "Feature1000BatteryUnifiedLeveStatus";
constexpr unsigned kInfo = 2;

constexpr int kGetLevelStatus = 0;
constexpr int kGetCapability = 1;
// Replies and notifications shorter than three bytes are dropped before level_status_of runs, so
// it is only ever given its three bytes.
constexpr std::size_t kLevelStatusBytes = 3;
// Levels, flags, two life bytes and the critical level, so a four-byte reply fails.
constexpr std::size_t kCapabilityBytes = 5;
constexpr const char* kLevelStatusJob = "Feature1000BatteryUnifiedLeveStatus::Report::onBatteryLevelStatus";

// The three level-status bytes, each read unsigned: a level of 0xC8 is 200.
struct LevelStatus {
    short level;
    short next_level;
    short status;
};

LevelStatus level_status_of(const std::vector<Byte>& payload) {
    return {static_cast<short>(wire::byte_at(payload, 0)), static_cast<short>(wire::byte_at(payload, 1)),
            static_cast<short>(wire::byte_at(payload, 2))};
}

} // namespace feature1000_detail

bool Feature1000BatteryUnifiedLeveStatus::GetBatteryLevelStatus(short* BatteryDischargeLevel,
                                                                short* BatteryDischargeNextLevel,
                                                                short* BatteryStatus) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1000_detail::kGetLevelStatus, {}, reply, Cached::No) ||
        !wire::has_minimum(reply, feature1000_detail::kLevelStatusBytes)) {
        return false;
    }
    // Example: a reply of 0x32 0x1E 0x00 writes 50, 30 and 0.
    const feature1000_detail::LevelStatus read = feature1000_detail::level_status_of(reply);
    write_out(BatteryDischargeLevel, read.level);
    write_out(BatteryDischargeNextLevel, read.next_level);
    write_out(BatteryStatus, read.status);
    DEVIO_TRACE(feature1000_detail::kTag, feature1000_detail::kInfo,
                "Feature1000BatteryUnifiedLeveStatus::GetBatteryLevelStatus(*BatteryDischargeLevel = %d, "
                "*BatteryDischargeNextLevel = %d, *BatteryStatus = %d)",
                read.level, read.next_level, read.status);
    return true;
}

bool Feature1000BatteryUnifiedLeveStatus::GetBatteryCapability(short* NumberOfLevels, short* Flags,
                                                               unsigned int* NominalBatteryLife,
                                                               unsigned int* BatteryCriticalLevel) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature1000_detail::kGetCapability, {}, reply, Cached::Yes) ||
        !wire::has_minimum(reply, feature1000_detail::kCapabilityBytes)) {
        return false;
    }
    const auto levels = static_cast<short>(reply[0]);
    const auto flags = static_cast<short>(reply[1]);
    // Bytes 2 and 3 together form the nominal life through wire::be16, while byte 4, the critical
    // level, is read whole.
    const unsigned int life = wire::be16(reply, 2);
    const unsigned int critical = reply[4];
    write_out(NumberOfLevels, levels);
    write_out(Flags, flags);
    write_out(NominalBatteryLife, life);
    write_out(BatteryCriticalLevel, critical);
    DEVIO_TRACE(
        feature1000_detail::kTag, feature1000_detail::kInfo,
        "Feature1000BatteryUnifiedLeveStatus::GetBatteryCapability(*NumberOfLevels = %d, *Flags = %d, "
        "*NominalBatteryLife = %d, *BatteryCriticalLevel = %d)",
        levels, flags, life, critical);
    return true;
}

void Feature1000BatteryUnifiedLeveStatus::onFeatureReport(int /*function*/, const std::vector<Byte>& payload) {
    // An announcement shorter than three bytes raises no event at all.
    if (!wire::has_minimum(payload, feature1000_detail::kLevelStatusBytes)) {
        return;
    }
    const feature1000_detail::LevelStatus read = feature1000_detail::level_status_of(payload);
    // The lambda captures the decoded values by copy, so it needs nothing of payload after this
    // call; the string names the job passed to produce.
    Producer<Report>::produce(
        [read](Report* subscriber) {
            subscriber->onBatteryLevelStatus(read.level, read.next_level, read.status);
        },
        feature1000_detail::kLevelStatusJob);
}

} // namespace devio
