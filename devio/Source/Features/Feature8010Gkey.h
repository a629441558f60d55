#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8010: the G-keys of a gaming device. How many there are and their physical
// layout (both fixed, so answered from the response cache), software control of them, and their
// button reports.
class IIFeature8010Gkey {
public:
    // The device's physical-layout code, widened from its 16 bits on the wire; no code is named.
    enum GkeyLayout : std::uint32_t {};

    class Report {
    public:
        virtual ~Report() = default;
        // The whole notification payload.
        virtual void onButtonReport(const std::vector<Byte>& report) = 0;
    };

    virtual ~IIFeature8010Gkey() = default;
    virtual bool GetCount(int& count) = 0;
    virtual bool GetPhysicalLayout(GkeyLayout& layout) = 0;
    virtual bool EnableSoftwareControl(bool enable) = 0;
};

class IFeature8010Gkey : public IIFeature8010Gkey, public Producer<IIFeature8010Gkey::Report> {
public:
    ~IFeature8010Gkey() override = default;
};

class Feature8010Gkey : public Feature, public FeatureCreator<Feature8010Gkey>, public IFeature8010Gkey {
public:
    Feature8010Gkey(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8010Gkey() override = default;

    bool GetCount(int& count) override;
    bool GetPhysicalLayout(GkeyLayout& layout) override;
    bool EnableSoftwareControl(bool enable) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8010 {
public:
    IFeatureForceInclusion8010();
};
static IFeatureForceInclusion8010 ForceInclusion8010;

} // namespace devio
