/*
 * Declares feature 0x1981 in layers. IIFeature1981KeyboardBacklight holds the subscriber type
 * Report. IFeature1981KeyboardBacklight adds Producer<Report> and the duration get and set.
 * Feature1981KeyboardBacklight implements these on Feature and receives the feature's
 * notifications through onFeatureReport.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1981: the keyboard backlight's duration byte, and its changes.
class IIFeature1981KeyboardBacklight {
public:
    // Subscribers derive from Report and override only the events they want.
    class Report {
    public:
        virtual ~Report() = default;
        // The empty default lets a subscriber ignore the event.
        virtual void onBacklightChangeEvent(short /*value0*/, short /*value1*/, short /*value2*/) {}
    };

    virtual ~IIFeature1981KeyboardBacklight() = default;
};

// Taking Producer<Report> here lets callers subscribe through the interface, without reference to
// the concrete class.
class IFeature1981KeyboardBacklight : public IIFeature1981KeyboardBacklight,
                                      public Producer<IIFeature1981KeyboardBacklight::Report> {
public:
    virtual bool GetBacklightDuration(short* duration) = 0;
    virtual bool SetBacklightDuration(short duration) = 0;
};

class Feature1981KeyboardBacklight : public Feature,
                                     public FeatureCreator<Feature1981KeyboardBacklight>,
                                     public IFeature1981KeyboardBacklight {
public:
    using Feature::Feature;

    bool GetBacklightDuration(short* duration) override;
    bool SetBacklightDuration(short duration) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1981 {
public:
    IFeatureForceInclusion1981();
};
// Because this static object is defined in a header, each translation unit that includes the
// header gets its own copy.
static IFeatureForceInclusion1981 ForceInclusion1981;

} // namespace devio
