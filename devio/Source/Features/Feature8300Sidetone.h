/*
 * Declares the sidetone feature: a level and a mute state, each read into an int reference and set
 * from const int references, with every call returning success as bool. Listeners implement
 * Report, whose onSidetoneChangeEvent carries three unsigned values, and subscribe through the
 * Producer base that IFeature8300Sidetone adds. Feature8300Sidetone combines these with the
 * Feature base and its FeatureCreator.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8300: a headset's sidetone level and mute, one device byte each.
class IIFeature8300Sidetone {
public:
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onSidetoneChangeEvent(unsigned int first, unsigned int second, unsigned int third) = 0;
    };

    virtual ~IIFeature8300Sidetone() = default;
    virtual bool getSidetoneLevel(int& level) = 0;
    virtual bool setSidetoneLevel(const int& level) = 0;
    virtual bool getSidetoneMute(int& statuses) = 0;
    // Takes two values, while getSidetoneMute returns one.
    virtual bool setSidetoneMute(const int& first, const int& second) = 0;
};

class IFeature8300Sidetone : public IIFeature8300Sidetone, public Producer<IIFeature8300Sidetone::Report> {};

class Feature8300Sidetone : public Feature,
                            public FeatureCreator<Feature8300Sidetone>,
                            public IFeature8300Sidetone {
public:
    Feature8300Sidetone(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getSidetoneLevel(int& level) override;
    bool setSidetoneLevel(const int& level) override;
    bool getSidetoneMute(int& statuses) override;
    bool setSidetoneMute(const int& first, const int& second) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8300 {
public:
    IFeatureForceInclusion8300();
};
static IFeatureForceInclusion8300 ForceInclusion8300;

} // namespace devio
