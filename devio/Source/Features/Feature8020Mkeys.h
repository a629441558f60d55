#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8020: the M-keys of a gaming device. How many there are (fixed, so answered
// from the response cache), which M-key LED is lit, and their button reports.
class IIFeature8020Mkeys {
public:
    // The M-key whose LED SetMkeyLED lights; 4 and above are refused.
    enum Mkey : unsigned int { NoMkey = 0, Mkey1 = 1, Mkey2 = 2, Mkey3 = 3 };

    class Report {
    public:
        virtual ~Report() = default;
        // Payload byte 0: the device's M-key state bits.
        virtual void onButtonReport(const Byte& state) = 0;
    };

    virtual ~IIFeature8020Mkeys() = default;
    virtual bool GetCount(int& count) = 0;
    virtual bool SetMkeyLED(Mkey mkey) = 0;
};

class IFeature8020Mkeys : public IIFeature8020Mkeys, public Producer<IIFeature8020Mkeys::Report> {
public:
    ~IFeature8020Mkeys() override = default;
};

class Feature8020Mkeys : public Feature, public FeatureCreator<Feature8020Mkeys>, public IFeature8020Mkeys {
public:
    Feature8020Mkeys(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8020Mkeys() override = default;

    bool GetCount(int& count) override;
    bool SetMkeyLED(Mkey mkey) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8020 {
public:
    IFeatureForceInclusion8020();
};
static IFeatureForceInclusion8020 ForceInclusion8020;

} // namespace devio
