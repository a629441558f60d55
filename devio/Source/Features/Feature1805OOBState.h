#pragma once

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1805: one parameterless command that puts the device back into its out-of-box state.
// The outcome is only traced and left in the thread's last-error record.
class IFeature1805OOBState {
public:
    virtual ~IFeature1805OOBState() = default;
    virtual void SetOobState() = 0;
};

class Feature1805OOBState : public Feature,
                            public FeatureCreator<Feature1805OOBState>,
                            public IFeature1805OOBState {
public:
    using Feature::Feature;

    void SetOobState() override;
};

class IFeatureForceInclusion1805 {
public:
    IFeatureForceInclusion1805();
};
static IFeatureForceInclusion1805 ForceInclusion1805;

} // namespace devio
