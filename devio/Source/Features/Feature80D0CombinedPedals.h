#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x80D0: the combined-pedals mode of a racing pedal set.
class IIFeature80D0CombinedPedals {
public:
    class Event {
    public:
        virtual ~Event() = default;
        virtual void onCombinedPedalsChanged(bool combined) = 0;
    };

    virtual ~IIFeature80D0CombinedPedals() = default;
    // The mode itself: false both when it is off and when the request fails (the thread's record
    // tells them apart).
    virtual bool getCombinedPedals() = 0;
    virtual bool setCombinedPedals(bool combined) = 0;
};

class IFeature80D0CombinedPedals : public IIFeature80D0CombinedPedals,
                                   public Producer<IIFeature80D0CombinedPedals::Event> {};

class Feature80D0CombinedPedals : public Feature,
                                  public FeatureCreator<Feature80D0CombinedPedals>,
                                  public IFeature80D0CombinedPedals {
public:
    Feature80D0CombinedPedals(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getCombinedPedals() override;
    bool setCombinedPedals(bool combined) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion80d0 {
public:
    IFeatureForceInclusion80d0();
};
static IFeatureForceInclusion80d0 ForceInclusion80d0;

} // namespace devio
