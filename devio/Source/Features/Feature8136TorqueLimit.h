/*
 * Declares the torque-limit interface, its update Event, the Producer-backed interface for
 * subscribers, and the implementing class built on Feature and FeatureCreator.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8136: the torque limit of a racing wheel and an information byte.
class IIFeature8136TorqueLimit {
public:
    class Event {
    public:
        virtual ~Event() = default;
        // Receives the limit from each two-byte update report as one unsigned 16-bit value.
        virtual void onTorqueLimitUpdated(unsigned short torqueLimit) = 0;
    };

    virtual ~IIFeature8136TorqueLimit() = default;
    virtual bool getInfo(unsigned char* info) = 0;
    // Fills the pointer with the limit once a reply of at least two bytes has arrived.
    virtual bool getTorqueLimit(unsigned short* torqueLimit) = 0;
    virtual bool setTorqueLimit(unsigned short torqueLimit) = 0;
};

class IFeature8136TorqueLimit : public IIFeature8136TorqueLimit,
                                public Producer<IIFeature8136TorqueLimit::Event> {};

class Feature8136TorqueLimit : public Feature,
                               public FeatureCreator<Feature8136TorqueLimit>,
                               public IFeature8136TorqueLimit {
public:
    Feature8136TorqueLimit(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getInfo(unsigned char* info) override;
    bool getTorqueLimit(unsigned short* torqueLimit) override;
    bool setTorqueLimit(unsigned short torqueLimit) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8136 {
public:
    IFeatureForceInclusion8136();
};
// Static in a header, so each including translation unit constructs its own instance during static
// initialization.
static IFeatureForceInclusion8136 ForceInclusion8136;

} // namespace devio
