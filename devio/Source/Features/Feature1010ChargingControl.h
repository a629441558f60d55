/*
 * Declares the charging-control interface, with one get and one set of the mode byte, and
 * Feature1010ChargingControl, which implements it over Feature and FeatureCreator. The static
 * object at the end is built in each file that includes this header.
 */
#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1010: the device's charging mode, a number of the device's own.
class IFeature1010ChargingControl {
public:
    virtual ~IFeature1010ChargingControl() = default;
    virtual bool GetChargingControlMode(Byte& mode) = 0;
    virtual bool SetChargingControlMode(Byte mode) = 0;
};

class Feature1010ChargingControl : public Feature,
                                   public FeatureCreator<Feature1010ChargingControl>,
                                   public IFeature1010ChargingControl {
public:
    using Feature::Feature;

    bool GetChargingControlMode(Byte& mode) override;
    bool SetChargingControlMode(Byte mode) override;
};

class IFeatureForceInclusion1010 {
public:
    IFeatureForceInclusion1010();
};
static IFeatureForceInclusion1010 ForceInclusion1010;

} // namespace devio
