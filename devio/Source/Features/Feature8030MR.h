#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8030: the MR key of a gaming device, its LED and its button reports.
class IIFeature8030MR {
public:
    class Report {
    public:
        virtual ~Report() = default;
        // Bit 0 of payload byte 0; the other bits are not the key's.
        virtual void onButtonReport(const bool& state) = 0;
    };

    virtual ~IIFeature8030MR() = default;
    virtual bool SetLED(bool on) = 0;
};

class IFeature8030MR : public IIFeature8030MR, public Producer<IIFeature8030MR::Report> {
public:
    ~IFeature8030MR() override = default;
};

class Feature8030MR : public Feature, public FeatureCreator<Feature8030MR>, public IFeature8030MR {
public:
    Feature8030MR(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8030MR() override = default;

    bool SetLED(bool on) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked. Its
// object alone among the features is named ForceInclude.
class IFeatureForceInclusion8030 {
public:
    IFeatureForceInclusion8030();
};
static IFeatureForceInclusion8030 ForceInclude8030;

} // namespace devio
