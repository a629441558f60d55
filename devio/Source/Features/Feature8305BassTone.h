/*
 * Declares the bass-tone feature: one level read into an int reference and set from a const int
 * reference, both returning success as bool. A Report listener learns the new level through
 * onBassToneChangeEvent and subscribes through the Producer base of IFeature8305BassTone.
 * Feature8305BassTone combines that interface with Feature and FeatureCreator.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8305: a headset's bass-tone level, one device byte.
class IIFeature8305BassTone {
public:
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onBassToneChangeEvent(unsigned int level) = 0;
    };

    virtual ~IIFeature8305BassTone() = default;
    virtual bool getBassToneLevel(int& level) = 0;
    virtual bool setBassToneLevel(const int& level) = 0;
};

class IFeature8305BassTone : public IIFeature8305BassTone, public Producer<IIFeature8305BassTone::Report> {};

class Feature8305BassTone : public Feature,
                            public FeatureCreator<Feature8305BassTone>,
                            public IFeature8305BassTone {
public:
    Feature8305BassTone(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getBassToneLevel(int& level) override;
    bool setBassToneLevel(const int& level) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8305 {
public:
    IFeatureForceInclusion8305();
};
// Each unit including this header gets its own static copy, constructed at start-up.
static IFeatureForceInclusion8305 ForceInclusion8305;

} // namespace devio
