/*
 * Declares feature 0x1004's interface. IIFeature1004UnifiedBattery holds the level and status
 * types and the BatteryStatus callback, IFeature1004UnifiedBattery adds the three calls and the
 * Producer of BatteryStatus, and Feature1004UnifiedBattery implements them over Feature. The
 * stream operator prints a BatteryLevel by name.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1004: the battery's level, charging and external power, read and announced.
class IIFeature1004UnifiedBattery {
public:
    using SupportedLevels = Byte;
    using Capabilities = Byte;

    // Each value is also the index of its name for operator<< and of its flag bit in the level
    // decoding, so renumbering changes both.
    enum BatteryLevel : std::uint32_t { Critical = 0, Low = 1, Good = 2, Full = 3 };
    // The device's status codes, passed through as numbers.
    enum ChargingStatus : std::uint32_t {};
    // Enums with no named values hold whatever device code is cast into them.
    enum ExternalPowerStatus : std::uint32_t {};

    class BatteryStatus {
    public:
        virtual ~BatteryStatus() = default;
        virtual void onBatteryStatus(unsigned int /*value*/, BatteryLevel /*level*/, ChargingStatus /*charging*/,
                                     ExternalPowerStatus /*externalPower*/) {}
    };

    virtual ~IIFeature1004UnifiedBattery() = default;
};

std::ostream& operator<<(std::ostream& out, const IIFeature1004UnifiedBattery::BatteryLevel& level);

class IFeature1004UnifiedBattery : public IIFeature1004UnifiedBattery,
                                   public Producer<IIFeature1004UnifiedBattery::BatteryStatus> {
public:
    // SupportedLevels and Capabilities are single raw bytes taken from the reply.
    virtual bool GetCapabilities(SupportedLevels* levels, Capabilities* capabilities) = 0;
    virtual bool GetStatus(unsigned int* value, BatteryLevel* level, ChargingStatus* charging,
                           ExternalPowerStatus* externalPower) = 0;
    // Returns true on any answer to the command.
    virtual bool ShowBatteryStatus() = 0;
};

class Feature1004UnifiedBattery : public Feature,
                                  public FeatureCreator<Feature1004UnifiedBattery>,
                                  public IFeature1004UnifiedBattery {
public:
    using Feature::Feature;

    bool GetCapabilities(SupportedLevels* levels, Capabilities* capabilities) override;
    bool GetStatus(unsigned int* value, BatteryLevel* level, ChargingStatus* charging,
                   ExternalPowerStatus* externalPower) override;
    bool ShowBatteryStatus() override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1004 {
public:
    IFeatureForceInclusion1004();
};
static IFeatureForceInclusion1004 ForceInclusion1004;

} // namespace devio
