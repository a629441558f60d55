/*
 * Declares the global-damping interface with its Event sink, the Producer-backed interface that
 * callers subscribe through, and the implementing class built on Feature and FeatureCreator.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8133: the global damping of a racing wheel, one 16-bit value of the device.
class IIFeature8133GlobalDamping {
public:
    class Event {
    public:
        virtual ~Event() = default;
        // Receives each reported damping value as a single unsigned 16-bit number.
        virtual void OnGlobalDampingUpdated(unsigned short globalDamping) = 0;
    };

    virtual ~IIFeature8133GlobalDamping() = default;
    // Takes an output pointer, which the implementation refuses when it is null.
    virtual bool getGlobalDamping(unsigned short* globalDamping) = 0;
    virtual bool setGlobalDamping(unsigned short globalDamping) = 0;
};

class IFeature8133GlobalDamping : public IIFeature8133GlobalDamping,
                                  public Producer<IIFeature8133GlobalDamping::Event> {};

class Feature8133GlobalDamping : public Feature,
                                 public FeatureCreator<Feature8133GlobalDamping>,
                                 public IFeature8133GlobalDamping {
public:
    Feature8133GlobalDamping(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getGlobalDamping(unsigned short* globalDamping) override;
    bool setGlobalDamping(unsigned short globalDamping) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8133 {
public:
    IFeatureForceInclusion8133();
};
// Static in a header, so each including translation unit constructs its own instance during static
// initialization.
static IFeatureForceInclusion8133 ForceInclusion8133;

} // namespace devio
