#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/Feature0000Root.h"
#include "devio/Source/Features/FeatureVersion.h"

namespace devio {

// HID++ 2.0 feature 0x8070: the lighting zones of a device and the effects each zone runs. From
// version 1 on also the non-volatile lighting configuration, LED bin data, software control, stored
// effect settings, the cycling sense, the current colour and effect synchronisation.
class IIFeature8070ColorLEDEffects {
public:
    // The device's values, carried unchanged.
    enum NvCapability : std::uint32_t {};
    enum ExtCapability : std::uint32_t {};
    enum ZoneLocation : std::uint32_t {};
    enum EffectId : std::uint32_t {};
    struct ZoneInfo {
        int index = 0;
        int location = 0;
        int effectCount = 0;
        int attributes = 0;
    };
    struct EffectInfo {
        int effectId = -1;
        std::uint16_t attributes = 0;
        std::uint16_t parameter = 0;
    };
    using LedBinIndex = Byte;
    struct LedBinInfo {
        std::uint32_t value0 = 0;
        std::uint32_t value1 = 0;
        std::uint32_t value2 = 0;
        std::uint32_t value3 = 0;
    };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void onSyncReport(const std::vector<Byte>& payload) = 0;
    };

    virtual ~IIFeature8070ColorLEDEffects() = default;
    virtual bool GetInfo(int& zoneCount, NvCapability& nvCapability, ExtCapability& extCapability) = 0;
    virtual bool GetZoneInfo(int zoneIndex, ZoneInfo& info) = 0;
    virtual bool GetZoneEffect(int zoneIndex, int& effectIndex, std::vector<Byte>& settings,
                               bool selector) = 0;
    virtual bool GetZoneEffectInfo(int zoneIndex, int effectIndex, EffectInfo& info) = 0;
    virtual bool SetZoneEffectByIndex(int zoneIndex, int effectIndex, const std::vector<Byte>& settings,
                                      bool noWait) = 0;
    virtual bool SetZoneEffect(const ZoneLocation& location, const EffectId& effectId,
                               const std::vector<Byte>& settings, bool noWait) = 0;
    virtual bool SetEffect(const EffectId& effectId, const std::vector<Byte>& settings, bool noWait) = 0;
    virtual future<void> SetZoneEffectByIndexAsync(int zoneIndex, int effectIndex,
                                                   const std::vector<Byte>& settings) = 0;
    virtual future<void> SetZoneEffectAsync(const ZoneLocation& location, const EffectId& effectId,
                                            const std::vector<Byte>& settings) = 0;
    virtual bool isVersion1OrLater() = 0;
    virtual bool GetNvConfig(const NvCapability capability, unsigned char* value1, unsigned char* value2,
                             unsigned char* value3, unsigned char* byte0, unsigned char* byte1) = 0;
    virtual bool SetNvConfig(const NvCapability capability, unsigned char value1, unsigned char value2,
                             unsigned char value3) = 0;
    virtual bool GetLEDBinInfo(int index, const LedBinIndex& binIndex, LedBinInfo& info) = 0;
    virtual bool GetSWControl(bool& first, bool& second) = 0;
    virtual bool SetSWControl(bool first, bool second) = 0;
    virtual bool GetEffectSettings(int zoneIndex, int& firstByte, std::vector<Byte>& settings) = 0;
    virtual bool ClearEffectSettings(int zoneIndex) = 0;
    virtual bool SetCyclingSense(int sense) = 0;
    virtual bool GetCurrentColor(int zoneIndex, int& red, int& green, int& blue) = 0;
    virtual bool SynchronizeEffect(int zoneIndex, int value) = 0;
};

class IFeature8070ColorLEDEffects : public IIFeature8070ColorLEDEffects,
                                    public Producer<IIFeature8070ColorLEDEffects::Report> {
public:
    ~IFeature8070ColorLEDEffects() override = default;
};

// Keeps a table of the device's zones and their effects, enumerated once, through which effects are
// addressed by location and id; and its version, read from the Root. The table is built under its
// mutex, held across the enumeration's requests, so that a caller on another thread waits for the
// whole table.
class Feature8070ColorLEDEffects : public Feature,
                                   public FeatureCreator<Feature8070ColorLEDEffects>,
                                   public IFeature8070ColorLEDEffects {
public:
    Feature8070ColorLEDEffects(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8070ColorLEDEffects() override = default;

    bool GetInfo(int& zoneCount, NvCapability& nvCapability, ExtCapability& extCapability) override;
    bool GetZoneInfo(int zoneIndex, ZoneInfo& info) override;
    bool GetZoneEffect(int zoneIndex, int& effectIndex, std::vector<Byte>& settings, bool selector) override;
    bool GetZoneEffectInfo(int zoneIndex, int effectIndex, EffectInfo& info) override;
    bool SetZoneEffectByIndex(int zoneIndex, int effectIndex, const std::vector<Byte>& settings,
                              bool noWait) override;
    bool SetZoneEffect(const ZoneLocation& location, const EffectId& effectId,
                       const std::vector<Byte>& settings, bool noWait) override;
    bool SetEffect(const EffectId& effectId, const std::vector<Byte>& settings, bool noWait) override;
    future<void> SetZoneEffectByIndexAsync(int zoneIndex, int effectIndex,
                                           const std::vector<Byte>& settings) override;
    future<void> SetZoneEffectAsync(const ZoneLocation& location, const EffectId& effectId,
                                    const std::vector<Byte>& settings) override;
    bool isVersion1OrLater() override;
    bool GetNvConfig(const NvCapability capability, unsigned char* value1, unsigned char* value2,
                     unsigned char* value3, unsigned char* byte0, unsigned char* byte1) override;
    bool SetNvConfig(const NvCapability capability, unsigned char value1, unsigned char value2,
                     unsigned char value3) override;
    bool GetLEDBinInfo(int index, const LedBinIndex& binIndex, LedBinInfo& info) override;
    bool GetSWControl(bool& first, bool& second) override;
    bool SetSWControl(bool first, bool second) override;
    bool GetEffectSettings(int zoneIndex, int& firstByte, std::vector<Byte>& settings) override;
    bool ClearEffectSettings(int zoneIndex) override;
    bool SetCyclingSense(int sense) override;
    bool GetCurrentColor(int zoneIndex, int& red, int& green, int& blue) override;
    bool SynchronizeEffect(int zoneIndex, int value) override;

    // The version the Root gives for the feature, asked until one answer came.
    int version() override;
    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

    // Builds the zone table unless it is there; false, with the table empty, when a request failed. A
    // caller on another thread waits for an enumeration under way.
    bool enumerateZones();
    void cacheFeatureVersion();

private:
    struct Zone {
        int location = 0;
        std::vector<EffectInfo> effects;
    };

    bool zone_in_range(int zoneIndex) const;
    // The zone and effect index of the first effect `effectId` in a zone at `location`.
    std::optional<std::pair<int, int>> find_effect(const ZoneLocation& location, const EffectId& effectId,
                                                   bool first_zone_only) const;
    // The version (when asked), zones and range gates, in that order.
    bool zone_gates(int zoneIndex, bool versioned);
    bool version_gate() { return isVersion1OrLater(); }

    // Recursive: the enumeration's own GetZoneInfo calls pass the zones gate on the enumerating
    // thread, and see the entry under construction.
    mutable std::recursive_mutex m_zonesMutex;
    std::vector<Zone> m_zones; // m_zonesMutex
    RootVersionCache m_version;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8070 {
public:
    IFeatureForceInclusion8070();
};
static IFeatureForceInclusion8070 ForceInclusion8070;

} // namespace devio
