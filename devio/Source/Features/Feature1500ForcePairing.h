#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1500: the device's force-pairing capabilities, a force-pairing command, and
// the device's announcement that its force-pairing window timed out. The bytes are the device's.
class IIFeature1500ForcePairing {
public:
    struct GetCapabilitiesResponse {
        int capability0 = 0;
        int capability1 = 0;
    };

    class Report {
    public:
        virtual void onForcePairingTimeoutEvent() {}
        virtual ~Report() = default;
    };

    virtual ~IIFeature1500ForcePairing() = default;
};

class IFeature1500ForcePairing : public IIFeature1500ForcePairing,
                                 public Producer<IIFeature1500ForcePairing::Report> {
public:
    ~IFeature1500ForcePairing() override = default;
    // May be answered from the device's response cache.
    virtual future<GetCapabilitiesResponse> getCapabilities() = 0;
    // Completes once the device answered, whatever the answer holds.
    virtual future<void> setForcePairing(std::vector<Byte> params) = 0;
};

class Feature1500ForcePairing : public Feature,
                                public FeatureCreator<Feature1500ForcePairing>,
                                public IFeature1500ForcePairing {
public:
    using Feature::Feature;

    // Function 0 announces the time-out; other notifications are dropped.
    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

    future<GetCapabilitiesResponse> getCapabilities() override;
    future<void> setForcePairing(std::vector<Byte> params) override;
};

class IFeatureForceInclusion1500 {
public:
    IFeatureForceInclusion1500();
};
static IFeatureForceInclusion1500 ForceInclusion1500;

} // namespace devio
