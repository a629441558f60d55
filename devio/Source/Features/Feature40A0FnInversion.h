/*
 * Declares the feature's interface, the class that implements it over the shared Feature base, and
 * a static registration object.
 */
#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x40A0: the keyboard's global Fn inversion, first generation.
class IFeature40A0FnInversion {
public:
    virtual ~IFeature40A0FnInversion() = default;
    virtual bool GetGlobalFnInversion(bool& inverted) = 0;
    virtual bool SetGlobalFnInversion(bool inverted) = 0;
};

// The using-declaration inherits Feature's constructors, so this class is built exactly as Feature
// is.
class Feature40A0FnInversion : public Feature,
                               public FeatureCreator<Feature40A0FnInversion>,
                               public IFeature40A0FnInversion {
public:
    using Feature::Feature;
    ~Feature40A0FnInversion() override = default;

    bool GetGlobalFnInversion(bool& inverted) override;
    bool SetGlobalFnInversion(bool inverted) override;
};

class IFeatureForceInclusionFeature40A0FnInversion {
public:
    IFeatureForceInclusionFeature40A0FnInversion();
};
using IFeatureForceInclusion40A0 = IFeatureForceInclusionFeature40A0FnInversion;
// Each translation unit that includes this header gets its own instance, and its constructor runs
// during static initialization.
static IFeatureForceInclusionFeature40A0FnInversion ForceInclusion40A0;

} // namespace devio
