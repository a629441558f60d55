/*
 * Declares feature 0x1983 in layers. IIFeature1983KeyboardBacklight holds the status type and the
 * Report subscriber. IFeature1983KeyboardBacklight adds Producer<Report> and the four operations.
 * Feature1983KeyboardBacklight implements them on Feature and handles notifications in
 * onFeatureReport.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1983: the keyboard backlight's capabilities, its configuration (a 16-bit value
// and four options), its information bytes, and information changes.
class IIFeature1983KeyboardBacklight {
public:
    // The enum has no named values; a variable of it holds the device's raw status byte unchanged.
    enum BacklightStatus : std::uint8_t {};

    // Subscribers override onBacklightEventChange. The empty default means a subscriber that does
    // not override it ignores the event.
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onBacklightEventChange(Byte /*value0*/, Byte /*value1*/, BacklightStatus /*status*/) {}
    };

    virtual ~IIFeature1983KeyboardBacklight() = default;
};

// Through Producer<Report>, callers can subscribe using only the interface.
class IFeature1983KeyboardBacklight : public IIFeature1983KeyboardBacklight,
                                      public Producer<IIFeature1983KeyboardBacklight::Report> {
public:
    // Each flag is filled from one of bits 0 to 3 of the reply's first byte.
    virtual bool GetBacklightCapabilities(bool* capability0, bool* capability1, bool* capability2,
                                          bool* capability3) = 0;
    // The value is read as a signed big-endian 16-bit number. The options come from the low four
    // bits of the third byte.
    virtual bool GetBacklightConfig(short* value, bool* option0, bool* option1, bool* option2, bool* option3) = 0;
    virtual bool SetBacklightConfig(short value, bool option0, bool option1, bool option2, bool option3) = 0;
    virtual bool GetBacklightInfo(Byte* value0, Byte* value1, BacklightStatus* status) = 0;
};

class Feature1983KeyboardBacklight : public Feature,
                                     public FeatureCreator<Feature1983KeyboardBacklight>,
                                     public IFeature1983KeyboardBacklight {
public:
    using Feature::Feature;

    bool GetBacklightCapabilities(bool* capability0, bool* capability1, bool* capability2,
                                  bool* capability3) override;
    bool GetBacklightConfig(short* value, bool* option0, bool* option1, bool* option2, bool* option3) override;
    bool SetBacklightConfig(short value, bool option0, bool option1, bool option2, bool option3) override;
    bool GetBacklightInfo(Byte* value0, Byte* value1, BacklightStatus* status) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1983 {
public:
    IFeatureForceInclusion1983();
};
static IFeatureForceInclusion1983 ForceInclusion1983;

} // namespace devio
