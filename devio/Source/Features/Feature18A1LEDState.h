#pragma once

#include <array>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x18A1: the device's LEDs and which of them are in test mode.
class IFeature18A1LEDState {
public:
    // 30 LEDs: six in group A (entries 0 to 5), 24 in group B (entries 6 to 29). On the wire five
    // bytes: group A in bits 0-5 of byte 0, byte 1 unused, group B in bytes 2 to 4, bit 0 first.
    struct LEDList {
        std::array<bool, 6> groupA{};
        std::array<bool, 24> groupB{};
    };

    virtual ~IFeature18A1LEDState() = default;
    virtual bool GetLEDList(LEDList& list) = 0;
    virtual bool GetLEDTestMode(LEDList& list) = 0;
    virtual bool SetLEDTestMode(const LEDList& list) = 0;
};

class Feature18A1LEDState : public Feature,
                            public FeatureCreator<Feature18A1LEDState>,
                            public IFeature18A1LEDState {
public:
    using Feature::Feature;

    bool GetLEDList(LEDList& list) override;
    bool GetLEDTestMode(LEDList& list) override;
    bool SetLEDTestMode(const LEDList& list) override;

private:
    bool readList(int function, LEDList& list);
};

class IFeatureForceInclusion18a1 {
public:
    IFeatureForceInclusion18a1();
};
static IFeatureForceInclusion18a1 ForceInclusion18a1;

} // namespace devio
