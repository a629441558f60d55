/*
 * Declares feature 0x8071 in three layers. IIFeature8071RGBEffects holds the pure virtual
 * operations and the Report callbacks. IFeature8071RGBEffects joins that interface to a Producer
 * of those Reports. Feature8071RGBEffects implements both on top of Feature and FeatureCreator.
 * Each synchronous operation returns a bool and hands its answer back through reference or pointer
 * parameters, while SetEffectByIndex_Async returns a future<void>. Device reports for the feature
 * reach the concrete class through onFeatureReport as a function number and a payload.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/Feature0000Root.h"

namespace devio {

// HID++ 2.0 feature 0x8071: lighting effects of a device organised in RGB clusters. Nothing is kept:
// every query goes to the device. Functions 3, 5, 7 and 8 read with a leading 0x00 and write with
// 0x01.
class IIFeature8071RGBEffects {
public:
    // Answer of GetInfo. The two capability words are 32-bit, while the cluster count and the
    // attributes are 16-bit.
    struct DeviceInfo {
        std::uint16_t clusterCount = 0;
        std::uint32_t nvCapabilities = 0;
        std::uint32_t extCapabilities = 0;
        std::uint16_t attributes = 0;
    };
    // Answer of GetRgbClusterInfo for one cluster, held as plain ints rather than the fixed-width
    // types of DeviceInfo.
    struct ClusterInfo {
        int index = 0;
        int location = 0;
        int effectCount = 0;
        int attributes = 0;
    };
    // Answer of GetEffectInfo. Unlike every other member here, effectId starts at -1 rather than
    // 0.
    struct EffectInfo {
        int effectId = -1;
        std::uint16_t attributes = 0;
        std::uint16_t parameter = 0;
    };
    // key1 and key2 are the inputs; the rest comes from seven pages of answers.
    struct SpecificEffectInfo {
        Byte key1 = 0;
        Byte key2 = 0;
        Byte page0Byte5 = 0;
        std::uint16_t page0Word6 = 0;
        std::uint16_t page0Word8 = 0;
        std::uint16_t page1Word5 = 0;
        std::uint16_t page1Word7 = 0;
        std::uint16_t page1Word9 = 0;
        Byte page1Byte11 = 0;
        std::array<Byte, 11> page2Bytes{};
        std::array<Byte, 5> page3Bytes{};
        std::array<Byte, 11> page4Bytes{};
        std::array<Byte, 11> page5Bytes{};
        std::array<Byte, 11> page6Bytes{};
    };
    // It has no enumerators, so a capability is any 32-bit value cast in, and GetNvConfig and
    // SetNvConfig take it as it stands.
    enum NvCapability : std::uint32_t {};
    using LedBinIndex = Byte;
    struct LedBinInfo {
        std::uint32_t value0 = 0;
        std::uint32_t value1 = 0;
        std::uint32_t value2 = 0;
        std::uint32_t value3 = 0;
    };
    // Also empty, so flag words pass through as raw 32-bit values; GetRgbPowerModeConfig and
    // SetRgbPowerModeConfig pair them with two 16-bit parameters.
    enum RgbPowerModeFlags : std::uint32_t {};
    struct RgbPowerModeParameters {
        std::uint16_t parameter1 = 0;
        std::uint16_t parameter2 = 0;
    };
    // Empty as well: GetRgbPowerMode and SetRgbPowerMode carry whatever 32-bit mode value the
    // caller or the device supplies.
    enum RgbPowerMode : std::uint32_t {};

    // Callbacks for subscribers. Each one receives the raw report payload; nothing is decoded at
    // this level.
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onSyncReport(const std::vector<Byte>& payload) = 0;
        virtual void onUserActivity(const std::vector<Byte>& payload) = 0;
    };

    virtual ~IIFeature8071RGBEffects() = default;
    virtual bool GetInfo(DeviceInfo& info) = 0;
    virtual bool GetRgbClusterInfo(int clusterIndex, ClusterInfo& info) = 0;
    virtual bool GetEffectInfo(int clusterIndex, int effectIndex, EffectInfo& info) = 0;
    virtual bool GetEffectSpecificInfo(SpecificEffectInfo& info) = 0;
    virtual bool SetEffectByIndex(int clusterIndex, int effectIndex, const std::vector<Byte>& settings) = 0;
    virtual future<void> SetEffectByIndex_Async(int clusterIndex, int effectIndex,
                                                const std::vector<Byte>& settings) = 0;
    // Gives seven separate output bytes for one capability. They mirror, in the same order, the
    // seven input bytes of SetNvConfig.
    virtual bool GetNvConfig(const NvCapability capability, unsigned char* value1, unsigned char* value2,
                             unsigned char* value3, unsigned char* value4, unsigned char* value5,
                             unsigned char* value6, unsigned char* value7) = 0;
    virtual bool SetNvConfig(const NvCapability capability, unsigned char value1, unsigned char value2,
                             unsigned char value3, unsigned char value4, unsigned char value5, unsigned char value6,
                             unsigned char value7) = 0;
    virtual bool GetSWControl(int& first, int& second) = 0;
    virtual bool SetSWControl(int first, int second) = 0;
    // Takes both a plain index and a bin index, and fills four 32-bit values.
    virtual bool GetLEDBinInfo(int index, const LedBinIndex& binIndex, LedBinInfo& info) = 0;
    virtual bool SetMultiLedRgbClusterPattern(int clusterIndex, int pattern) = 0;
    virtual bool GetRgbPowerModeConfig(RgbPowerModeFlags& flags, RgbPowerModeParameters& parameters) = 0;
    virtual bool SetRgbPowerModeConfig(RgbPowerModeFlags flags, RgbPowerModeParameters parameters) = 0;
    virtual bool GetRgbPowerMode(RgbPowerMode& mode) = 0;
    virtual bool SetRgbPowerMode(RgbPowerMode mode) = 0;
    virtual bool SynchronizeEffect(int clusterIndex, int value) = 0;
};

// Adds Producer<Report> to the operations, so a single reference to this type reaches both the
// calls and the producer side of the Report callbacks.
class IFeature8071RGBEffects : public IIFeature8071RGBEffects, public Producer<IIFeature8071RGBEffects::Report> {
public:
    ~IFeature8071RGBEffects() override = default;
};

// Overrides every operation of the interface. The constructor takes the same four arguments as the
// other features in this set: id, index, owning device and protocol.
class Feature8071RGBEffects : public Feature,
                              public FeatureCreator<Feature8071RGBEffects>,
                              public IFeature8071RGBEffects {
public:
    Feature8071RGBEffects(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8071RGBEffects() override = default;

    bool GetInfo(DeviceInfo& info) override;
    bool GetRgbClusterInfo(int clusterIndex, ClusterInfo& info) override;
    bool GetEffectInfo(int clusterIndex, int effectIndex, EffectInfo& info) override;
    bool GetEffectSpecificInfo(SpecificEffectInfo& info) override;
    bool SetEffectByIndex(int clusterIndex, int effectIndex, const std::vector<Byte>& settings) override;
    future<void> SetEffectByIndex_Async(int clusterIndex, int effectIndex, const std::vector<Byte>& settings) override;
    bool GetNvConfig(const NvCapability capability, unsigned char* value1, unsigned char* value2, unsigned char* value3,
                     unsigned char* value4, unsigned char* value5, unsigned char* value6,
                     unsigned char* value7) override;
    bool SetNvConfig(const NvCapability capability, unsigned char value1, unsigned char value2, unsigned char value3,
                     unsigned char value4, unsigned char value5, unsigned char value6, unsigned char value7) override;
    bool GetSWControl(int& first, int& second) override;
    bool SetSWControl(int first, int second) override;
    bool GetLEDBinInfo(int index, const LedBinIndex& binIndex, LedBinInfo& info) override;
    bool SetMultiLedRgbClusterPattern(int clusterIndex, int pattern) override;
    bool GetRgbPowerModeConfig(RgbPowerModeFlags& flags, RgbPowerModeParameters& parameters) override;
    bool SetRgbPowerModeConfig(RgbPowerModeFlags flags, RgbPowerModeParameters parameters) override;
    bool GetRgbPowerMode(RgbPowerMode& mode) override;
    bool SetRgbPowerMode(RgbPowerMode mode) override;
    bool SynchronizeEffect(int clusterIndex, int value) override;

    // Entry for the device's reports on this feature, given by function number with the report's
    // bytes.
    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8071 {
public:
    IFeatureForceInclusion8071();
};
// Being static in a header, it gives each including translation unit its own copy. Constructing
// that copy before main refers to the constructor's definition.
static IFeatureForceInclusion8071 ForceInclusion8071;

} // namespace devio
