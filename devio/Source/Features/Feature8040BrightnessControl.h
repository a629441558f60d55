#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8040: the brightness description of a device's lighting, its current
// brightness as a 16-bit value, and the changes made on the device.
class IIFeature8040BrightnessControl {
public:
    // Reply bytes 0 to 3, carried without a meaning of ours.
    struct Info {
        std::uint16_t word0 = 0; // bytes 0-1
        Byte byte2 = 0;
        std::uint16_t byte3 = 0;
    };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void onBrightnessChanged(unsigned short brightness) = 0;
    };

    virtual ~IIFeature8040BrightnessControl() = default;
    virtual bool getInfo(Info& info) = 0;
    virtual bool getBrightness(unsigned short& brightness) = 0;
    virtual bool setBrightness(unsigned short brightness) = 0;
};

class IFeature8040BrightnessControl : public IIFeature8040BrightnessControl,
                                      public Producer<IIFeature8040BrightnessControl::Report> {
public:
    ~IFeature8040BrightnessControl() override = default;
};

class Feature8040BrightnessControl : public Feature,
                                     public FeatureCreator<Feature8040BrightnessControl>,
                                     public IFeature8040BrightnessControl {
public:
    Feature8040BrightnessControl(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8040BrightnessControl() override = default;

    bool getInfo(Info& info) override;
    bool getBrightness(unsigned short& brightness) override;
    bool setBrightness(unsigned short brightness) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8040 {
public:
    IFeatureForceInclusion8040();
};
static IFeatureForceInclusion8040 ForceInclusion8040;

} // namespace devio
