#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1D4B: a wireless device tells, unasked, that its link came back and whether
// it needs configuring again. It has no functions of its own.
class IIFeature1D4BWirelessStatus {
public:
    class Report {
    public:
        virtual void onWirelessStatusEvent(bool /*reconnect*/, bool /*config_needed*/, bool /*powerswitch*/) {
        }
        virtual ~Report() = default;
    };

    virtual ~IIFeature1D4BWirelessStatus() = default;
};

class IFeature1D4BWirelessStatus : public IIFeature1D4BWirelessStatus,
                                   public Producer<IIFeature1D4BWirelessStatus::Report> {
public:
    ~IFeature1D4BWirelessStatus() override = default;
};

class Feature1D4BWirelessStatus : public Feature,
                                  public FeatureCreator<Feature1D4BWirelessStatus>,
                                  public IFeature1D4BWirelessStatus {
public:
    Feature1D4BWirelessStatus(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature1D4BWirelessStatus() override = default;

    // Every notification is read the same way, whatever its event number.
    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusionFeature1D4BWirelessStatus {
public:
    IFeatureForceInclusionFeature1D4BWirelessStatus();
};
using IFeatureForceInclusion1D4B = IFeatureForceInclusionFeature1D4BWirelessStatus;
static IFeatureForceInclusionFeature1D4BWirelessStatus ForceInclusion1D4B;

} // namespace devio
