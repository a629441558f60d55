#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x6012: four sets of four on/off touchpad firmware items, one byte each
// (member k at bit 3 - k; the high nibble is 0).
class IIFeature6012Gestures {
public:
    struct Gestures6012 {
        bool item0 = false;
        bool item1 = false;
        bool item2 = false;
        bool item3 = false;
    };
    // Nothing is produced on it: the feature has no notifications.
    class Report {
    public:
        virtual ~Report() = default;
    };
    virtual ~IIFeature6012Gestures() = default;
};

class IFeature6012Gestures : public IIFeature6012Gestures, public Producer<IIFeature6012Gestures::Report> {
public:
    ~IFeature6012Gestures() override = default;
    virtual bool GetTouchpadWin8FWItems(Gestures6012& a, Gestures6012& b, Gestures6012& c, Gestures6012& d) = 0;
    virtual bool SetTouchpadWin8FWItems(Gestures6012 items) = 0;
};

class Feature6012Gestures : public Feature, public FeatureCreator<Feature6012Gestures>, public IFeature6012Gestures {
public:
    using Feature::Feature;
    ~Feature6012Gestures() override = default;

    bool GetTouchpadWin8FWItems(Gestures6012& a, Gestures6012& b, Gestures6012& c, Gestures6012& d) override;
    bool SetTouchpadWin8FWItems(Gestures6012 items) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature6012Gestures {
public:
    IFeatureForceInclusionFeature6012Gestures();
};
using IFeatureForceInclusion6012 = IFeatureForceInclusionFeature6012Gestures;
static IFeatureForceInclusionFeature6012Gestures ForceInclusion6012;

} // namespace devio
