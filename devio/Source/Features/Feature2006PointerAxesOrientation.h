#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x2006: the orientation of the pointer's axes, one 16-bit device number.
class IFeature2006PointerAxesOrientation {
public:
    virtual ~IFeature2006PointerAxesOrientation() = default;
    virtual bool GetOrientation(unsigned short* orientation) = 0;
    // `orientationOut` receives what the device answers, not what was sent.
    virtual bool SetOrientation(unsigned short orientation, unsigned short* orientationOut) = 0;
};

class Feature2006PointerAxesOrientation : public Feature,
                                          public FeatureCreator<Feature2006PointerAxesOrientation>,
                                          public IFeature2006PointerAxesOrientation {
public:
    using Feature::Feature;
    ~Feature2006PointerAxesOrientation() override = default;

    bool GetOrientation(unsigned short* orientation) override;
    bool SetOrientation(unsigned short orientation, unsigned short* orientationOut) override;
};

class IFeatureForceInclusionFeature2006PointerAxesOrientation {
public:
    IFeatureForceInclusionFeature2006PointerAxesOrientation();
};
using IFeatureForceInclusion2006 = IFeatureForceInclusionFeature2006PointerAxesOrientation;
static IFeatureForceInclusionFeature2006PointerAxesOrientation ForceInclusion2006;

} // namespace devio
