/*
 * Declares the centre-spring feature in three layers: an interface with one 16-bit get and set, an
 * interface that adds a Producer of Event subscribers, and the concrete Feature that implements
 * both and receives the device's reports.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8131: the centre spring of a racing wheel, one 16-bit value of the device.
class IIFeature8131CenterSpring {
public:
    class Event {
    public:
        virtual ~Event() = default;
        // Receives the 16-bit value carried in the report.
        virtual void onCenterSpringUpdated(unsigned short centerSpring) = 0;
    };

    virtual ~IIFeature8131CenterSpring() = default;
    virtual bool getCenterSpring(unsigned short* centerSpring) = 0;
    virtual bool setCenterSpring(unsigned short centerSpring) = 0;
};

class IFeature8131CenterSpring : public IIFeature8131CenterSpring,
                                 public Producer<IIFeature8131CenterSpring::Event> {};

class Feature8131CenterSpring : public Feature,
                                public FeatureCreator<Feature8131CenterSpring>,
                                public IFeature8131CenterSpring {
public:
    // The device is held through a weak_ptr, so the feature does not keep it alive.
    Feature8131CenterSpring(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getCenterSpring(unsigned short* centerSpring) override;
    bool setCenterSpring(unsigned short centerSpring) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8131 {
public:
    IFeatureForceInclusion8131();
};
// Each translation unit that includes this header gets its own instance, built during static
// initialisation.
static IFeatureForceInclusion8131 ForceInclusion8131;

} // namespace devio
