/*
 * Declares the brake-force interface, its change Event, the Producer-backed interface that
 * subscribers attach to, and the implementing class. Its method names are capitalized, where the
 * neighbouring features use lower-case names.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8134: the maximum load point of a racing brake pedal.
class IIFeature8134BrakeForce {
public:
    class Event {
    public:
        virtual ~Event() = default;
        // Receives the new maximum load point from each change report.
        virtual void OnMaxLoadPointChanged(unsigned short maxLoadPoint) = 0;
    };

    virtual ~IIFeature8134BrakeForce() = default;
    // Filled through the pointer with reply byte 0.
    virtual bool GetInfo(unsigned char* info) = 0;
    virtual bool GetMaxLoadPoint(unsigned short* maxLoadPoint) = 0;
    virtual bool SetMaxLoadPoint(unsigned short maxLoadPoint) = 0;
};

class IFeature8134BrakeForce : public IIFeature8134BrakeForce,
                               public Producer<IIFeature8134BrakeForce::Event> {};

// Reply bytes the answer lacks read as 0: the getters test no length.
class Feature8134BrakeForce : public Feature,
                              public FeatureCreator<Feature8134BrakeForce>,
                              public IFeature8134BrakeForce {
public:
    Feature8134BrakeForce(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool GetInfo(unsigned char* info) override;
    bool GetMaxLoadPoint(unsigned short* maxLoadPoint) override;
    bool SetMaxLoadPoint(unsigned short maxLoadPoint) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8134 {
public:
    IFeatureForceInclusion8134();
};
// Static in a header, so each including translation unit constructs its own instance during static
// initialization.
static IFeatureForceInclusion8134 ForceInclusion8134;

} // namespace devio
