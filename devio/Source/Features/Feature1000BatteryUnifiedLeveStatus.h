#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1000: the battery's discharge level, next level and status, its capability,
// and an announcement of every change.
class IIFeature1000BatteryUnifiedLevelStatus {
public:
    class Report {
    public:
        virtual void onBatteryLevelStatus(short /*BatteryDischargeLevel*/, short /*BatteryDischargeNextLevel*/,
                                          short /*BatteryStatus*/) {}
        virtual ~Report() = default;
    };

    virtual ~IIFeature1000BatteryUnifiedLevelStatus() = default;
    // Null outputs are skipped; on failure none is written.
    virtual bool GetBatteryLevelStatus(short* BatteryDischargeLevel, short* BatteryDischargeNextLevel,
                                       short* BatteryStatus) = 0;
    // May be answered from the device's response cache.
    virtual bool GetBatteryCapability(short* NumberOfLevels, short* Flags, unsigned int* NominalBatteryLife,
                                      unsigned int* BatteryCriticalLevel) = 0;
};

class IFeature1000BatteryUnifiedLevelStatus : public IIFeature1000BatteryUnifiedLevelStatus,
                                              public Producer<IIFeature1000BatteryUnifiedLevelStatus::Report> {};

// The class name keeps the device library's historical spelling.
class Feature1000BatteryUnifiedLeveStatus : public Feature,
                                            public FeatureCreator<Feature1000BatteryUnifiedLeveStatus>,
                                            public IFeature1000BatteryUnifiedLevelStatus {
public:
    using Feature::Feature;

    bool GetBatteryLevelStatus(short* BatteryDischargeLevel, short* BatteryDischargeNextLevel,
                               short* BatteryStatus) override;
    bool GetBatteryCapability(short* NumberOfLevels, short* Flags, unsigned int* NominalBatteryLife,
                              unsigned int* BatteryCriticalLevel) override;

    // Every notification of the feature, whatever its function id, carries the level status.
    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1000 {
public:
    IFeatureForceInclusion1000();
};
static IFeatureForceInclusion1000 ForceInclusion1000;

} // namespace devio
