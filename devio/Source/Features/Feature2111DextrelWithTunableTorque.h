/*
 * Declares feature 0x2111's interface and its Feature-based implementation, which FeatureCreator
 * builds and the cpp registers under 0x2111. Every file that includes this header gets a static
 * object of the force-inclusion class, and that object keeps the registration linked.
 */
#pragma once

#include <memory>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/IFeature211XDextrelBase.h"

namespace devio {

// HID++ 2.0 feature 0x2111: the ratchet control of 0x2110 with a capabilities read and a torque.
class IFeature2111DextrelWithTunableTorque : public IFeature211XDextrelBase {
public:
    ~IFeature2111DextrelWithTunableTorque() override = default;
};

class Feature2111DextrelWithTunableTorque : public Feature,
                                            public FeatureCreator<Feature2111DextrelWithTunableTorque>,
                                            public IFeature2111DextrelWithTunableTorque {
public:
    // Passes its four arguments straight to Feature.
    Feature2111DextrelWithTunableTorque(int id, Byte index, std::weak_ptr<IDevice> device,
                                        FeatureProtocol protocol);
    ~Feature2111DextrelWithTunableTorque() override = default;

    // Asks function 0 and needs four reply bytes.
    bool GetCapabilities(bool* flag, Byte* first, Byte* second, Byte* third) override;
    bool GetRatchetControlMode(unsigned int* mode, Byte* parameter, Byte* torque) override;
    // Sends the mode, parameter and torque as one byte each.
    bool SetRatchetControlMode(unsigned int mode, Byte parameter, Byte torque, unsigned int* modeOut,
                               Byte* parameterOut, Byte* torqueOut) override;
};

class IFeatureForceInclusionFeature2111DextrelWithTunableTorque {
public:
    IFeatureForceInclusionFeature2111DextrelWithTunableTorque();
};
using IFeatureForceInclusion2111 = IFeatureForceInclusionFeature2111DextrelWithTunableTorque;
// Each including file builds its own copy, and the constructor is defined outside this header.
static IFeatureForceInclusion2111 ForceInclusion2111;

} // namespace devio
