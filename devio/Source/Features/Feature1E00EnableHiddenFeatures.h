#pragma once

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1E00: the one switch that enables the device's hidden features.
class IFeature1E00EnableHiddenFeatures {
public:
    virtual ~IFeature1E00EnableHiddenFeatures() = default;
    // On only when the device answers exactly 1.
    virtual bool GetEnableHiddenFeatures(bool& enabled) = 0;
    virtual bool SetEnableHiddenFeatures(bool enable) = 0;
};

class Feature1E00EnableHiddenFeatures : public Feature,
                                        public FeatureCreator<Feature1E00EnableHiddenFeatures>,
                                        public IFeature1E00EnableHiddenFeatures {
public:
    using Feature::Feature;

    bool GetEnableHiddenFeatures(bool& enabled) override;
    bool SetEnableHiddenFeatures(bool enable) override;
};

class IFeatureForceInclusion1e00 {
public:
    IFeatureForceInclusion1e00();
};
static IFeatureForceInclusion1e00 ForceInclusion1e00;

} // namespace devio
