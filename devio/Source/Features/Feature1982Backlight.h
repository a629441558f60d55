/*
 * Declares feature 0x1982 in layers. IIFeature1982Backlight holds the value types and the Report
 * subscriber. IFeature1982Backlight adds Producer<Report> and the four operations.
 * Feature1982Backlight implements them on Feature and receives notifications through
 * onFeatureReport.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1982: the backlight's configuration with the options and effects the device
// supports, its information bytes, its effect, and information changes.
class IIFeature1982Backlight {
public:
    // These are the flags GetBacklightConfig reads and SetBacklightConfig sends back. All four are
    // false until set.
    struct Configuration {
        bool config0 = false;
        bool option0 = false;
        bool option1 = false;
        bool option2 = false;
    };
    // Marks which of Configuration's three options the device supports. Each flag is filled from
    // one bit of reply byte 2.
    struct SupportedOptions {
        bool option0 = false;
        bool option1 = false;
        bool option2 = false;
    };
    // Entry i: effect number i is supported.
    using BacklightEffectList = std::array<bool, 7>;
    // The enum has no named values; a variable of it carries the device's raw effect number.
    enum BacklightEffect : std::uint8_t {};
    // The enum has no named values; a variable of it carries the device's raw status byte.
    enum BacklightStatus : std::uint8_t {};

    // Subscribers override onBacklightInfoEvent; the empty default ignores the event.
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onBacklightInfoEvent(Byte /*value0*/, Byte /*value1*/, BacklightStatus /*status*/,
                                          BacklightEffect /*effect*/) {}
    };

    virtual ~IIFeature1982Backlight() = default;
};

// Through Producer<Report>, callers can subscribe using only the interface.
class IFeature1982Backlight : public IIFeature1982Backlight, public Producer<IIFeature1982Backlight::Report> {
public:
    virtual bool GetBacklightConfig(Configuration* config, SupportedOptions* supported,
                                    BacklightEffectList* effects) = 0;
    virtual bool SetBacklightConfig(const Configuration& config, BacklightEffect effect) = 0;
    virtual bool GetBacklightInfo(Byte* value0, Byte* value1, BacklightStatus* status, BacklightEffect* effect) = 0;
    virtual bool SetBacklightEffect(BacklightEffect effect) = 0;
};

class Feature1982Backlight : public Feature,
                             public FeatureCreator<Feature1982Backlight>,
                             public IFeature1982Backlight {
public:
    using Feature::Feature;

    bool GetBacklightConfig(Configuration* config, SupportedOptions* supported,
                            BacklightEffectList* effects) override;
    bool SetBacklightConfig(const Configuration& config, BacklightEffect effect) override;
    bool GetBacklightInfo(Byte* value0, Byte* value1, BacklightStatus* status, BacklightEffect* effect) override;
    bool SetBacklightEffect(BacklightEffect effect) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1982 {
public:
    IFeatureForceInclusion1982();
};
static IFeatureForceInclusion1982 ForceInclusion1982;

} // namespace devio
