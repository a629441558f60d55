/*
 * Declares feature 0x6010: the eight-flag Gestures6010 record, an empty Report listener, the
 * interface that reads four such sets and writes one, and Feature6010Gestures, which implements
 * that interface on top of Feature.
 */
#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x6010: four sets of eight on/off touchpad firmware items, one byte each
// (member k at bit 7 - k).
class IIFeature6010Gestures {
public:
    struct Gestures6010 {
        bool item0 = false;
        bool item1 = false;
        bool item2 = false;
        bool item3 = false;
        bool item4 = false;
        bool item5 = false;
        bool item6 = false;
        bool item7 = false;
    };
    // Nothing is produced on it: the feature has no notifications.
    class Report {
    public:
        virtual ~Report() = default;
    };
    virtual ~IIFeature6010Gestures() = default;
};

class IFeature6010Gestures : public IIFeature6010Gestures, public Producer<IIFeature6010Gestures::Report> {
public:
    ~IFeature6010Gestures() override = default;
    virtual bool GetTouchpadFWItems(Gestures6010& a, Gestures6010& b, Gestures6010& c, Gestures6010& d) = 0;
    virtual bool SetTouchpadFWItems(Gestures6010 items) = 0;
};

// Inherits Feature's constructors, so it is built like any other feature object.
class Feature6010Gestures : public Feature, public FeatureCreator<Feature6010Gestures>, public IFeature6010Gestures {
public:
    using Feature::Feature;
    ~Feature6010Gestures() override = default;

    bool GetTouchpadFWItems(Gestures6010& a, Gestures6010& b, Gestures6010& c, Gestures6010& d) override;
    bool SetTouchpadFWItems(Gestures6010 items) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature6010Gestures {
public:
    IFeatureForceInclusionFeature6010Gestures();
};
using IFeatureForceInclusion6010 = IFeatureForceInclusionFeature6010Gestures;
// Being static at namespace scope, one instance exists in each translation unit that includes this
// header, and its constructor runs during that unit's static initialization.
static IFeatureForceInclusionFeature6010Gestures ForceInclusion6010;

} // namespace devio
