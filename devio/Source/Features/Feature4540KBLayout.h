#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x4540: the keyboard's layout code, a fixed property of the device.
class IFeature4540KBLayout {
public:
    virtual ~IFeature4540KBLayout() = default;
    virtual bool GetKeyboardLayout(int& layout) = 0;
};

class Feature4540KBLayout : public Feature, public FeatureCreator<Feature4540KBLayout>, public IFeature4540KBLayout {
public:
    using Feature::Feature;
    ~Feature4540KBLayout() override = default;

    bool GetKeyboardLayout(int& layout) override;
};

class IFeatureForceInclusionFeature4540KBLayout {
public:
    IFeatureForceInclusionFeature4540KBLayout();
};
using IFeatureForceInclusion4540 = IFeatureForceInclusionFeature4540KBLayout;
static IFeatureForceInclusionFeature4540KBLayout ForceInclusion4540;

} // namespace devio
