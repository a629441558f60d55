/*
 * Declares the platform feature's listener interface, its request interface, and the class that
 * implements both over the Feature base, plus a static registration object.
 */
#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x4530: the one platform number a keyboard serves, and its changes.
class IIFeature4530DualPlatform {
public:
    // Listener for platform changes; because the default callback does nothing, subclasses
    // override only the callbacks they want.
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onPlatformChangeEvent(short /*platform*/) {}
    };
    virtual ~IIFeature4530DualPlatform() = default;
};

// As a Producer of Report, this interface is where the feature's notifications are produced to
// listeners.
class IFeature4530DualPlatform : public IIFeature4530DualPlatform,
                                 public Producer<IIFeature4530DualPlatform::Report> {
public:
    ~IFeature4530DualPlatform() override = default;
    virtual bool GetPlatform(short* platform) = 0;
    virtual bool SetPlatform(short platform) = 0;
};

class Feature4530DualPlatform : public Feature,
                                public FeatureCreator<Feature4530DualPlatform>,
                                public IFeature4530DualPlatform {
public:
    using Feature::Feature;
    ~Feature4530DualPlatform() override = default;

    bool GetPlatform(short* platform) override;
    bool SetPlatform(short platform) override;

    // Every notification is a platform change, whatever its event number.
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature4530DualPlatform {
public:
    IFeatureForceInclusionFeature4530DualPlatform();
};
using IFeatureForceInclusion4530 = IFeatureForceInclusionFeature4530DualPlatform;
// Each translation unit that includes this header gets its own instance, constructed during static
// initialization.
static IFeatureForceInclusionFeature4530DualPlatform ForceInclusion4530;

} // namespace devio
