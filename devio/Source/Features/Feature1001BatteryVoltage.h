/*
 * Declares feature 0x1001's interface in two layers. IIFeature1001BatteryVoltage holds the
 * BatteryInfo record and the Report callback, and IFeature1001BatteryVoltage adds the read and
 * show calls and the Producer of Report. Feature1001BatteryVoltage implements them over Feature,
 * and the static force-inclusion object at the end is built in every file that includes this
 * header.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1001: the battery's voltage and status bits, read and announced.
class IIFeature1001BatteryVoltage {
public:
    struct BatteryInfo {
        Byte marker = 0; // 1 in the record an announcement delivers; a read leaves it alone
        std::uint16_t voltage = 0;
        bool flagBit7 = false;
        bool flagBit4 = false;
        bool flagBit3 = false;
        int statusBits = 0; // 0..7
    };

    class Report {
    public:
        virtual ~Report() = default;
        // Empty by default, so a subscriber overrides only what it needs.
        virtual void OnBatteryInfoChange(const BatteryInfo& /*info*/) {}
    };

    virtual ~IIFeature1001BatteryVoltage() = default;
};

class IFeature1001BatteryVoltage : public IIFeature1001BatteryVoltage,
                                   public Producer<IIFeature1001BatteryVoltage::Report> {
public:
    virtual bool getBatteryInfo(BatteryInfo& info) = 0;
    virtual bool showBatteryStatus() = 0;
};

class Feature1001BatteryVoltage : public Feature,
                                  public FeatureCreator<Feature1001BatteryVoltage>,
                                  public IFeature1001BatteryVoltage {
public:
    using Feature::Feature;

    bool getBatteryInfo(BatteryInfo& info) override;
    bool showBatteryStatus() override;

    // Only function 0 with four or more bytes becomes an event.
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1001 {
public:
    IFeatureForceInclusion1001();
};
static IFeatureForceInclusion1001 ForceInclusion1001;

} // namespace devio
