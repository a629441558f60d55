/*
 * Declares the angle snapping interface and the Feature-based class that implements it with
 * Feature's own constructors.
 */
#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x2230: whether angle snapping is on.
class IFeature2230AngleSnapping {
public:
    virtual ~IFeature2230AngleSnapping() = default;
    // Returns false and leaves `on` unchanged when the request fails or its reply is empty.
    virtual bool GetAngleSnapping(bool& on) = 0;
    virtual bool SetAngleSnapping(bool on) = 0;
};

class Feature2230AngleSnapping : public Feature,
                                 public FeatureCreator<Feature2230AngleSnapping>,
                                 public IFeature2230AngleSnapping {
public:
    using Feature::Feature;
    ~Feature2230AngleSnapping() override = default;

    bool GetAngleSnapping(bool& on) override;
    bool SetAngleSnapping(bool on) override;
};

class IFeatureForceInclusionFeature2230AngleSnapping {
public:
    IFeatureForceInclusionFeature2230AngleSnapping();
};
using IFeatureForceInclusion2230 = IFeatureForceInclusionFeature2230AngleSnapping;
// A static object per including translation unit; its constructor runs at static initialization.
static IFeatureForceInclusionFeature2230AngleSnapping ForceInclusion2230;

} // namespace devio
