#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8135: the pedal ports of a racing pedal set, two bytes each.
class IIFeature8135PedalStatus {
public:
    struct PortInfo {
        std::uint32_t first = 0;  // the port's first byte
        std::uint32_t second = 0; // the port's second byte
    };

    virtual ~IIFeature8135PedalStatus() = default;
    virtual bool getPedalStatus(std::vector<PortInfo>* ports) = 0;
};

class IFeature8135PedalStatus : public IIFeature8135PedalStatus {};

class Feature8135PedalStatus : public Feature,
                               public FeatureCreator<Feature8135PedalStatus>,
                               public IFeature8135PedalStatus {
public:
    Feature8135PedalStatus(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getPedalStatus(std::vector<PortInfo>* ports) override;
};

class IFeatureForceInclusion8135 {
public:
    IFeatureForceInclusion8135();
};
static IFeatureForceInclusion8135 ForceInclusion8135;

} // namespace devio
