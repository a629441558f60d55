/*
 * Declares the operating-range interface, its update Event, the Producer-backed interface for
 * subscribers, and the implementing class built on Feature and FeatureCreator.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8138: the operating range of a racing wheel within the bounds the device gives.
class IIFeature8138OperatingRange {
public:
    class Event {
    public:
        virtual ~Event() = default;
        // Receives each reported operating range as one unsigned 16-bit value.
        virtual void operatingRangeUpdated(unsigned short operatingRange) = 0;
    };

    virtual ~IIFeature8138OperatingRange() = default;
    virtual bool getInfo(unsigned short* lowerBound, unsigned short* upperBound, unsigned short* value3) = 0;
    virtual bool getOperatingRange(unsigned short* operatingRange) = 0;
    // Refused when the value falls outside the inclusive bounds that getInfo reports.
    virtual bool setOperatingRange(unsigned short operatingRange) = 0;
};

class IFeature8138OperatingRange : public IIFeature8138OperatingRange,
                                   public Producer<IIFeature8138OperatingRange::Event> {};

class Feature8138OperatingRange : public Feature,
                                  public FeatureCreator<Feature8138OperatingRange>,
                                  public IFeature8138OperatingRange {
public:
    Feature8138OperatingRange(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getInfo(unsigned short* lowerBound, unsigned short* upperBound, unsigned short* value3) override;
    bool getOperatingRange(unsigned short* operatingRange) override;
    bool setOperatingRange(unsigned short operatingRange) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8138 {
public:
    IFeatureForceInclusion8138();
};
// Static in a header, so each including translation unit constructs its own instance during static
// initialization.
static IFeatureForceInclusion8138 ForceInclusion8138;

} // namespace devio
