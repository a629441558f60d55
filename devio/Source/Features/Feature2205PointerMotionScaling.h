/*
 * Declares the pointer scaling interface and its Feature-based implementation, which takes
 * Feature's constructors as they are.
 */
#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x2205: the pointer scaling value, 0 to 65535, without a unit.
class IFeature2205PointerMotionScaling {
public:
    virtual ~IFeature2205PointerMotionScaling() = default;
    // On any failure the pointed-to int keeps its old value; it is written only after a reply of
    // at least two bytes.
    virtual bool GetPointerScalingValue(int* value) = 0;
    virtual bool SetPointerScalingValue(int value) = 0;
};

class Feature2205PointerMotionScaling : public Feature,
                                        public FeatureCreator<Feature2205PointerMotionScaling>,
                                        public IFeature2205PointerMotionScaling {
public:
    using Feature::Feature;
    ~Feature2205PointerMotionScaling() override = default;

    bool GetPointerScalingValue(int* value) override;
    bool SetPointerScalingValue(int value) override;
};

class IFeatureForceInclusionFeature2205PointerMotionScaling {
public:
    IFeatureForceInclusionFeature2205PointerMotionScaling();
};
using IFeatureForceInclusion2205 = IFeatureForceInclusionFeature2205PointerMotionScaling;
// Each translation unit that includes this header gets its own static instance of this object.
static IFeatureForceInclusionFeature2205PointerMotionScaling ForceInclusion2205;

} // namespace devio
