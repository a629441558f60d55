#pragma once

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1802: one parameterless command that restarts the device. The outcome is only traced
// and left in the thread's last-error record.
class IFeature1802DeviceReset {
public:
    virtual ~IFeature1802DeviceReset() = default;
    virtual void forceDeviceReset() = 0;
};

class Feature1802DeviceReset : public Feature,
                               public FeatureCreator<Feature1802DeviceReset>,
                               public IFeature1802DeviceReset {
public:
    using Feature::Feature;

    void forceDeviceReset() override;
};

class IFeatureForceInclusion1802 {
public:
    IFeatureForceInclusion1802();
};
static IFeatureForceInclusion1802 ForceInclusion1802;

} // namespace devio
