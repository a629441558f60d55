/*
 * Declares the jack-detection feature: getJackStatus fills two short references and returns
 * success as bool, and Report listeners receive the same pair through onJackChange. Listeners
 * subscribe through the Producer base of IFeature8320JackDetection, which Feature8320JackDetection
 * combines with Feature and FeatureCreator.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8320: the jack-detection state of an audio device, two device bytes passed
// through as they are.
class IIFeature8320JackDetection {
public:
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onJackChange(short jackStatuses, short jackAvailable) = 0;
    };

    virtual ~IIFeature8320JackDetection() = default;
    virtual bool getJackStatus(short& jackStatuses, short& jackAvailable) = 0;
};

class IFeature8320JackDetection : public IIFeature8320JackDetection,
                                  public Producer<IIFeature8320JackDetection::Report> {};

class Feature8320JackDetection : public Feature,
                                 public FeatureCreator<Feature8320JackDetection>,
                                 public IFeature8320JackDetection {
public:
    Feature8320JackDetection(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getJackStatus(short& jackStatuses, short& jackAvailable) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8320 {
public:
    IFeatureForceInclusion8320();
};
// Static at namespace scope, so every unit including this header constructs its own copy at
// start-up.
static IFeatureForceInclusion8320 ForceInclusion8320;

} // namespace devio
