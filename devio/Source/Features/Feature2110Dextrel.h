#pragma once

#include <memory>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/IFeature211XDextrelBase.h"

namespace devio {

// HID++ 2.0 feature 0x2110: the scroll wheel's ratchet control mode and its parameter byte.
class IFeature2110Dextrel : public IFeature211XDextrelBase {
public:
    ~IFeature2110Dextrel() override = default;
};

// This feature has no capabilities read and no torque: GetCapabilities fails with NoCapability
// without a request.
class Feature2110Dextrel : public Feature, public FeatureCreator<Feature2110Dextrel>, public IFeature2110Dextrel {
public:
    Feature2110Dextrel(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature2110Dextrel() override = default;

    bool GetCapabilities(bool* flag, Byte* first, Byte* second, Byte* third) override;
    bool GetRatchetControlMode(unsigned int* mode, Byte* parameter, Byte* torque) override;
    bool SetRatchetControlMode(unsigned int mode, Byte parameter, Byte torque, unsigned int* modeOut,
                               Byte* parameterOut, Byte* torqueOut) override;
};

class IFeatureForceInclusionFeature2110Dextrel {
public:
    IFeatureForceInclusionFeature2110Dextrel();
};
using IFeatureForceInclusion2110 = IFeatureForceInclusionFeature2110Dextrel;
static IFeatureForceInclusion2110 ForceInclusion2110;

} // namespace devio
