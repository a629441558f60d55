#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x2130: whether the ratchet wheel's input is diverted to software, its movement
// notifications, and mode changes made by other programs on the host.
class IIFeature2130RatchetWheel {
public:
    class Report {
    public:
        virtual ~Report() = default;
        // Two signed values of one movement notification.
        virtual void onWheelMovement(int first, int second) = 0;
        // Another program (`swid`) set the divert mode.
        virtual void onModeChanged(unsigned int swid, short divert) = 0;
    };
    virtual ~IIFeature2130RatchetWheel() = default;
};

class IFeature2130RatchetWheel : public IIFeature2130RatchetWheel,
                                 public Producer<IIFeature2130RatchetWheel::Report> {
public:
    ~IFeature2130RatchetWheel() override = default;
    virtual bool GetWheelMode(short* divert) = 0;
    // Marks the device configured first; sends nothing when that fails.
    virtual bool SetWheelMode(short divert) = 0;
};

class Feature2130RatchetWheel : public Feature,
                                public FeatureCreator<Feature2130RatchetWheel>,
                                public IFeature2130RatchetWheel {
public:
    Feature2130RatchetWheel(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature2130RatchetWheel() override = default;

    bool GetWheelMode(short* divert) override;
    bool SetWheelMode(short divert) override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature2130RatchetWheel {
public:
    IFeatureForceInclusionFeature2130RatchetWheel();
};
using IFeatureForceInclusion2130 = IFeatureForceInclusionFeature2130RatchetWheel;
static IFeatureForceInclusion2130 ForceInclusion2130;

} // namespace devio
