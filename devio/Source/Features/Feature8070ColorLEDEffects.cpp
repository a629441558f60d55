/*
 * Implements the colour LED effects feature. A zone table (m_zones, guarded by m_zonesMutex) is
 * built on first need by enumerateZones: one GetInfo, then GetZoneInfo for each zone and
 * GetZoneEffectInfo for each of its effects. The table is cleared on any failure so the next call
 * starts over. Location and effect-id lookups resolve through that table to zone and effect
 * indices, and SetZoneEffectByIndex then sends the write, waiting, streamed or as a future.
 * Version-1 calls pass version_gate first, and zone calls pass zone_gates: the optional version
 * check, the built table, then the index bound. Sync events go to subscribers as whole payloads.
 */
#include "devio/Source/Features/Feature8070ColorLEDEffects.h"

#include <ctime>
#include <optional>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureVersion.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// The Root's force-inclusion object (from its header) is built before this registration.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8070, regHIDPP200x8070, IFeature8070ColorLEDEffects, 0x8070,
                   Feature8070ColorLEDEffects, FeatureProtocol::Hpp20)

namespace feature8070_detail {

constexpr const char* kTag = "Feature8070ColorLEDEffects";
constexpr unsigned kDebug = 3;
// Handed to m_version at construction.
constexpr unsigned int kFeatureId = 0x8070;

// Function numbers 0 to 14, one per request this class sends.
constexpr int kGetInfo = 0;
constexpr int kGetZoneInfo = 1;
constexpr int kGetZoneEffectInfo = 2;
constexpr int kSetZoneEffect = 3;
constexpr int kGetNvConfig = 4;
constexpr int kSetNvConfig = 5;
constexpr int kGetLedBinInfo = 6;
constexpr int kGetSwControl = 7;
constexpr int kSetSwControl = 8;
constexpr int kGetEffectSettings = 9;
constexpr int kClearEffectSettings = 10;
constexpr int kSetCyclingSense = 11;
constexpr int kGetCurrentColor = 12;
constexpr int kSynchronizeEffect = 13;
constexpr int kGetZoneEffect = 14;

// Shortest accepted replies, per request.
constexpr std::size_t kInfoMinimum = 1;
constexpr std::size_t kZoneInfoMinimum = 5;
constexpr std::size_t kEffectInfoMinimum = 4;
constexpr std::size_t kNvConfigMinimum = 5;
constexpr std::size_t kZoneEffectSettings = 2; // ten setting bytes from here
// Exclusive end, so GetZoneEffect copies offsets 2 through 11.
constexpr std::size_t kZoneEffectSettingsEnd = 12;

// Inclusive bounds: version 1 and 254 pass, while 0 and 255 fail.
constexpr unsigned int kFirstVersion1 = 1;
constexpr unsigned int kLastVersion1 = 254;

// Sync events use function 0 and need at least four payload bytes.
constexpr int kSyncEvent = 0;
constexpr std::size_t kEventMinimum = 4;

// Turns clock ticks into milliseconds for the enumeration trace.
constexpr double kMillisecondsPerSecond = 1000.0;

// Keeps only the low byte: 300 becomes 44, and -1 becomes 255.
Byte low_byte(int value) {
    return static_cast<Byte>(value);
}

} // namespace feature8070_detail

// The version holder starts from the feature number 0x8070.
Feature8070ColorLEDEffects::Feature8070ColorLEDEffects(int id, Byte index, std::weak_ptr<IDevice> device,
                                                       FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), m_version(feature8070_detail::kFeatureId) {}

// The version and the zone table.

int Feature8070ColorLEDEffects::version() {
    // The version comes from m_version, given this feature's device.
    return m_version.get(device());
}

void Feature8070ColorLEDEffects::cacheFeatureVersion() {
    m_version.learn(device());
}

bool Feature8070ColorLEDEffects::isVersion1OrLater() {
    IIFeature& feature = *this;
    // The int becomes unsigned, so a negative version turns huge and fails the upper bound instead
    // of passing the lower one.
    const auto version = static_cast<unsigned int>(feature.version());
    return version >= feature8070_detail::kFirstVersion1 && version <= feature8070_detail::kLastVersion1;
}

bool Feature8070ColorLEDEffects::enumerateZones() {
    // The lock is held for the whole build, so other callers wait and then see the finished table.
    // The nested GetZoneInfo calls below re-enter enumerateZones and zone_in_range on this thread
    // and lock the same mutex again.
    std::lock_guard lock(m_zonesMutex);
    // A non-empty table counts as built. A device reporting zero zones leaves it empty, so each
    // call repeats GetInfo.
    if (!m_zones.empty()) {
        return true;
    }
    // std::clock measures processor time, not wall time, so the traced figure excludes time spent
    // waiting.
    const std::clock_t started = std::clock();
    IIFeature8070ColorLEDEffects& self = *this;
    int zoneCount = 0;
    NvCapability nv{};
    ExtCapability ext{};
    // GetInfo is called through the interface reference.
    if (!self.GetInfo(zoneCount, nv, ext)) {
        // Cleared so a partial table never passes for a built one.
        m_zones.clear();
        return false;
    }
    // The count comes from one reply byte, so at most 255 zones.
    for (int i = 0; i < zoneCount; ++i) {
        // In the table before its GetZoneInfo, so that the call's own gates let it pass.
        m_zones.push_back({});
        ZoneInfo zone;
        if (!self.GetZoneInfo(i, zone)) {
            m_zones.clear();
            return false;
        }
        // Of the zone info, only the location is kept. The effect count only drives the loop
        // below.
        m_zones.back().location = zone.location;
        // One request per effect, so a zone with 5 effects costs 6 requests in all.
        for (int j = 0; j < zone.effectCount; ++j) {
            EffectInfo effect;
            if (!self.GetZoneEffectInfo(i, j, effect)) {
                m_zones.clear();
                return false;
            }
            m_zones.back().effects.push_back(effect);
        }
    }
    // For example, 2500 ticks with CLOCKS_PER_SEC at 1,000,000 gives 2.5 ms.
    const double spent = static_cast<double>(std::clock() - started) *
                         feature8070_detail::kMillisecondsPerSecond / CLOCKS_PER_SEC;
    DEVIO_TRACE(feature8070_detail::kTag, feature8070_detail::kDebug,
                "Feature8070ColorLEDEffects, enumerated all zones/effects in %0.2fms\n", spent);
    return true;
}

bool Feature8070ColorLEDEffects::zone_in_range(int zoneIndex) const {
    // Only an upper bound: with 3 zones, index 2 passes and 3 fails.
    std::lock_guard lock(m_zonesMutex);
    // Signed: a negative index passes and goes out as its low byte.
    return zoneIndex < static_cast<int>(m_zones.size());
}

// The checks short-circuit in order: version (only when versioned), table built, then index. A
// failed version check sends nothing.
bool Feature8070ColorLEDEffects::zone_gates(int zoneIndex, bool versioned) {
    if (versioned && !version_gate()) {
        return false;
    }
    return enumerateZones() && zone_in_range(zoneIndex);
}

// Zones and effects.

bool Feature8070ColorLEDEffects::GetInfo(int& zoneCount, NvCapability& nvCapability,
                                         ExtCapability& extCapability) {
    // Only zoneCount is reset before the request.
    zoneCount = 0;
    return skeleton::query(*this, feature8070_detail::kGetInfo, {}, {feature8070_detail::kInfoMinimum},
                           [&](const std::vector<Byte>& reply) {
                               // Byte 0 is the zone count, bytes 1-2 the NV capability and bytes
                               // 3-4 the extended capability.
                               zoneCount = wire::byte_at(reply, 0);
                               nvCapability = static_cast<NvCapability>(wire::be16(reply, 1));
                               extCapability = static_cast<ExtCapability>(wire::be16(reply, 3));
                           });
}

bool Feature8070ColorLEDEffects::GetZoneInfo(int zoneIndex, ZoneInfo& info) {
    // During enumeration this zone's empty entry already exists, so the nested call returns at
    // once.
    if (!enumerateZones()) {
        return false;
    }
    // Set before the range check, so an out-of-range index still reports its index with zero
    // location and effect count. attributes is not reset.
    info.index = zoneIndex;
    info.location = 0;
    info.effectCount = 0;
    if (!zone_in_range(zoneIndex)) {
        return false;
    }
    const Byte zone = feature8070_detail::low_byte(zoneIndex);
    // Parameters are the zone byte and a zero byte.
    return skeleton::query(*this, feature8070_detail::kGetZoneInfo, {zone, 0x00},
                           {feature8070_detail::kZoneInfoMinimum}, [&](const std::vector<Byte>& reply) {
                               // Reply byte 0 must echo the zone sent, and the decoder's false
                               // rejects a reply for another zone.
                               if (!wire::echo_matches(reply, 0, zone)) {
                                   return false;
                               }
                               info.location = wire::be16(reply, 1);
                               info.effectCount = wire::byte_at(reply, 3);
                               info.attributes = wire::byte_at(reply, 4);
                               return true;
                           });
}

bool Feature8070ColorLEDEffects::GetZoneEffect(int zoneIndex, int& effectIndex, std::vector<Byte>& settings,
                                               bool selector) {
    // Unversioned zone gate: table and index bound only.
    if (!zone_gates(zoneIndex, false)) {
        return false;
    }
    // Cleared first, unlike GetEffectSettings, which appends.
    settings.clear();
    const std::vector<Byte> params{feature8070_detail::low_byte(zoneIndex),
                                   static_cast<Byte>(selector ? 1 : 0)};
    return skeleton::query(*this, feature8070_detail::kGetZoneEffect, params, {},
                           [&](const std::vector<Byte>& reply) {
                               // Byte 1 is the effect index, and the ten settings bytes follow
                               // from offset 2.
                               effectIndex = wire::byte_at(reply, 1);
                               for (std::size_t at = feature8070_detail::kZoneEffectSettings;
                                    at < feature8070_detail::kZoneEffectSettingsEnd; ++at) {
                                   settings.push_back(wire::byte_at(reply, at));
                               }
                           });
}

bool Feature8070ColorLEDEffects::GetZoneEffectInfo(int zoneIndex, int effectIndex, EffectInfo& info) {
    // -1 stays in place when the reply never fills the info.
    info.effectId = -1;
    // No zone gate here. Both indices go out as low bytes, padded with two zero bytes.
    const std::vector<Byte> params{feature8070_detail::low_byte(zoneIndex),
                                   feature8070_detail::low_byte(effectIndex), 0x00, 0x00};
    return skeleton::query(
        *this, feature8070_detail::kGetZoneEffectInfo, params, {feature8070_detail::kEffectInfoMinimum},
        [&](const std::vector<Byte>& reply) { skeleton::decode_effect_info(reply, info); });
}

bool Feature8070ColorLEDEffects::SetZoneEffectByIndex(int zoneIndex, int effectIndex,
                                                      const std::vector<Byte>& settings, bool noWait) {
    // The parameters are built once for both the waiting and the streamed path.
    const auto params = skeleton::effect_params(zoneIndex, effectIndex, settings);
    if (!noWait) {
        return skeleton::command(*this, feature8070_detail::kSetZoneEffect, params);
    }
    // Streamed: a waiting write for the same zone takes these bytes; the outcome is not looked at.
    send(feature8070_detail::kSetZoneEffect, params, Cached::No, skeleton::same_first_byte, {}, 0,
         RequestOptions::None)
        .ignore();
    // The streamed path reports success whatever the device answers.
    return true;
}

std::optional<std::pair<int, int>> Feature8070ColorLEDEffects::find_effect(const ZoneLocation& location,
                                                                           const EffectId& effectId,
                                                                           bool first_zone_only) const {
    std::lock_guard lock(m_zonesMutex);
    // Zones are scanned in table order, which is device zone order because enumeration appends
    // zones 0 to n-1.
    for (std::size_t z = 0; z < m_zones.size(); ++z) {
        if (m_zones[z].location != static_cast<int>(location)) {
            continue;
        }
        const auto& effects = m_zones[z].effects;
        for (std::size_t e = 0; e < effects.size(); ++e) {
            if (effects[e].effectId == static_cast<int>(effectId)) {
                return std::pair{static_cast<int>(z), static_cast<int>(e)};
            }
        }
        // With first_zone_only, the first zone at the location ends the search even without the
        // effect.
        if (first_zone_only) {
            break;
        }
    }
    return std::nullopt;
}

bool Feature8070ColorLEDEffects::SetZoneEffect(const ZoneLocation& location, const EffectId& effectId,
                                               const std::vector<Byte>& settings, bool noWait) {
    // Without a table nothing is looked up or sent.
    if (!enumerateZones()) {
        return false;
    }
    // A zone at the location without the effect does not end the search.
    const auto found = find_effect(location, effectId, false);
    // An effect that is not found returns false without any request.
    return found && SetZoneEffectByIndex(found->first, found->second, settings, noWait);
}

bool Feature8070ColorLEDEffects::SetEffect(const EffectId& effectId, const std::vector<Byte>& settings,
                                           bool noWait) {
    if (!enumerateZones()) {
        return false;
    }
    // The matches are taken from the table first; the writes go out without its mutex.
    std::vector<std::pair<int, int>> matches;
    {
        // The scope ends the lock before any write.
        std::lock_guard lock(m_zonesMutex);
        for (std::size_t z = 0; z < m_zones.size(); ++z) {
            const auto& effects = m_zones[z].effects;
            for (std::size_t e = 0; e < effects.size(); ++e) {
                if (effects[e].effectId == static_cast<int>(effectId)) {
                    matches.emplace_back(static_cast<int>(z), static_cast<int>(e));
                }
            }
        }
    }
    // Every match is tried; the first failure is the one reported.
    std::optional<ErrorStatus> first_failure;
    for (const auto& [zone, effect] : matches) {
        // A failing write does not stop the rest. With three matches where the second and third
        // fail, all three are sent and the second's status is kept.
        if (!SetZoneEffectByIndex(zone, effect, settings, noWait) && !first_failure) {
            first_failure = ErrorStatus(errcode, errcode_str, errcode_sys);
        }
    }
    if (first_failure) {
        first_failure->extract();
        return false;
    }
    // No matching effect anywhere still returns true.
    return true;
}

future<void> Feature8070ColorLEDEffects::SetZoneEffectByIndexAsync(int zoneIndex, int effectIndex,
                                                                   const std::vector<Byte>& settings) {
    // Matched like the streamed write, by same_first_byte.
    return skeleton::send_async(
        *this, feature8070_detail::kSetZoneEffect, skeleton::effect_params(zoneIndex, effectIndex, settings),
        "decoding Feature8070ColorLEDEffects::SetZoneEffectByIndexAsync response", skeleton::same_first_byte);
}

future<void> Feature8070ColorLEDEffects::SetZoneEffectAsync(const ZoneLocation& location,
                                                            const EffectId& effectId,
                                                            const std::vector<Byte>& settings) {
    // The one wait of this operation: the table, built once.
    if (!enumerateZones()) {
        // The recorded failure of the enumeration becomes the future's result.
        return skeleton::failed_with_record();
    }
    // Only the first zone at the location counts.
    const auto found = find_effect(location, effectId, true);
    if (!found) {
        // An effect missing from the first zone at the location is reported as an invalid
        // argument.
        return skeleton::failed(ErrorStatus(ErrorCode::Hpp20InvalidArgument));
    }
    return SetZoneEffectByIndexAsync(found->first, found->second, settings);
}

// Version 1 operations.

bool Feature8070ColorLEDEffects::GetNvConfig(const NvCapability capability, unsigned char* value1,
                                             unsigned char* value2, unsigned char* value3,
                                             unsigned char* byte0, unsigned char* byte1) {
    if (!version_gate()) {
        return false;
    }
    std::vector<Byte> params;
    // The capability goes out as two bytes.
    wire::append_be16(params, capability);
    std::vector<Byte> reply;
    // Uncached, so each call reads the device's stored configuration.
    if (!sendFeatureCommand(feature8070_detail::kGetNvConfig, params, reply, Cached::No)) {
        DEVIO_TRACE(feature8070_detail::kTag, feature8070_detail::kDebug,
                    "Feature8070ColorLEDEffects::GetNvConfig failed");
        return false;
    }
    if (!skeleton::meets(reply, skeleton::silent_minimum(feature8070_detail::kNvConfigMinimum))) {
        return false;
    }
    // The reply order is two leading bytes, then the three values.
    write_out(byte0, reply[0]);
    write_out(byte1, reply[1]);
    write_out(value1, reply[2]);
    write_out(value2, reply[3]);
    write_out(value3, reply[4]);
    return true;
}

bool Feature8070ColorLEDEffects::SetNvConfig(const NvCapability capability, unsigned char value1,
                                             unsigned char value2, unsigned char value3) {
    if (!version_gate()) {
        return false;
    }
    std::vector<Byte> params;
    wire::append_be16(params, capability);
    // Five parameter bytes: the capability, then value1 to value3.
    wire::append(params, {value1, value2, value3});
    if (!skeleton::command(*this, feature8070_detail::kSetNvConfig, params)) {
        DEVIO_TRACE(feature8070_detail::kTag, feature8070_detail::kDebug,
                    "Feature8070ColorLEDEffects::SetNvConfig failed");
        return false;
    }
    return true;
}

bool Feature8070ColorLEDEffects::GetLEDBinInfo(int index, const LedBinIndex& binIndex, LedBinInfo& info) {
    if (!version_gate()) {
        return false;
    }
    // The reply is read as four 16-bit values at offsets 2, 4, 6 and 8; bytes 0-1 are not read.
    return skeleton::query(*this, feature8070_detail::kGetLedBinInfo,
                           {feature8070_detail::low_byte(index), binIndex}, {},
                           [&](const std::vector<Byte>& reply) {
                               info.value0 = wire::be16(reply, 2);
                               info.value1 = wire::be16(reply, 4);
                               info.value2 = wire::be16(reply, 6);
                               info.value3 = wire::be16(reply, 8);
                           });
}

bool Feature8070ColorLEDEffects::GetSWControl(bool& first, bool& second) {
    if (!version_gate()) {
        return false;
    }
    return skeleton::query(*this, feature8070_detail::kGetSwControl, {}, {},
                           [&](const std::vector<Byte>& reply) {
                               // Any nonzero byte counts as true.
                               first = wire::byte_at(reply, 0) != 0;
                               second = wire::byte_at(reply, 1) != 0;
                           });
}

bool Feature8070ColorLEDEffects::SetSWControl(bool first, bool second) {
    if (!version_gate()) {
        return false;
    }
    // Each flag becomes one byte, 1 or 0.
    return skeleton::command(*this, feature8070_detail::kSetSwControl,
                             {static_cast<Byte>(first ? 1 : 0), static_cast<Byte>(second ? 1 : 0)});
}

bool Feature8070ColorLEDEffects::GetEffectSettings(int zoneIndex, int& firstByte,
                                                   std::vector<Byte>& settings) {
    // Versioned zone gate: version, table, then index bound.
    if (!zone_gates(zoneIndex, true)) {
        return false;
    }
    // Appended: the caller's bytes stay in front.
    return skeleton::query(*this, feature8070_detail::kGetEffectSettings,
                           {feature8070_detail::low_byte(zoneIndex), 0x00}, {},
                           [&](const std::vector<Byte>& reply) {
                               // Byte 0 goes to firstByte, and bytes from offset 1 on are
                               // appended.
                               firstByte = wire::byte_at(reply, 0);
                               if (!reply.empty()) {
                                   settings.insert(settings.end(), reply.begin() + 1, reply.end());
                               }
                           });
}

bool Feature8070ColorLEDEffects::ClearEffectSettings(int zoneIndex) {
    // Nothing is sent unless every gate passes.
    return zone_gates(zoneIndex, true) && skeleton::command(*this, feature8070_detail::kClearEffectSettings,
                                                            {feature8070_detail::low_byte(zoneIndex), 0x00});
}

bool Feature8070ColorLEDEffects::SetCyclingSense(int sense) {
    // The sense goes out as its low byte, so 257 sends 1.
    return version_gate() && skeleton::command(*this, feature8070_detail::kSetCyclingSense,
                                               {feature8070_detail::low_byte(sense), 0x00});
}

bool Feature8070ColorLEDEffects::GetCurrentColor(int zoneIndex, int& red, int& green, int& blue) {
    if (!zone_gates(zoneIndex, true)) {
        return false;
    }
    return skeleton::query(*this, feature8070_detail::kGetCurrentColor,
                           {feature8070_detail::low_byte(zoneIndex), 0x00}, {},
                           [&](const std::vector<Byte>& reply) {
                               // Offsets 1 to 3 hold red, green and blue; byte 0 is not read.
                               red = wire::byte_at(reply, 1);
                               green = wire::byte_at(reply, 2);
                               blue = wire::byte_at(reply, 3);
                           });
}

bool Feature8070ColorLEDEffects::SynchronizeEffect(int zoneIndex, int value) {
    if (!zone_gates(zoneIndex, true)) {
        return false;
    }
    std::vector<Byte> params{feature8070_detail::low_byte(zoneIndex)};
    // Three parameter bytes: the zone byte, then the value as 16 bits.
    wire::append_be16(params, static_cast<unsigned int>(value));
    return skeleton::command(*this, feature8070_detail::kSynchronizeEffect, params);
}

void Feature8070ColorLEDEffects::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Passed explicitly as its Producer<Report> base.
    Producer<Report>& events = *this;
    skeleton::notify<Report>(
        events, function, payload, feature8070_detail::kSyncEvent, feature8070_detail::kEventMinimum,
        "IFeature8070ColorLEDEffects::Report::onSyncReport", skeleton::whole_payload(&Report::onSyncReport));
}

} // namespace devio
