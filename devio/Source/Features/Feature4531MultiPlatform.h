/*
 * Declares HID++ 2.0 feature 0x4531, which reads a keyboard's feature information, its platform
 * descriptors and the platform of each host slot, and sets a host's platform. Callers hold
 * IFeature4531MultiPlatform; each of its methods fills its out-parameters and reports success as a
 * bool. Feature4531MultiPlatform reuses Feature's constructors and delivers platform changes to
 * the Report listeners it produces for.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x4531: the platform descriptors of a keyboard and the platform of each host slot.
class IIFeature4531MultiPlatform {
public:
    // Listener for platform changes; the empty default body lets a listener override only what it
    // needs.
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onPlatformChangeEvent(short /*host*/, short /*platform*/, short /*source*/) {}
    };
    virtual ~IIFeature4531MultiPlatform() = default;
};

// Joins the query interface with Producer, so the object that answers queries also delivers Report
// callbacks.
class IFeature4531MultiPlatform : public IIFeature4531MultiPlatform,
                                  public Producer<IIFeature4531MultiPlatform::Report> {
public:
    ~IFeature4531MultiPlatform() override = default;
    virtual bool GetFeatureInfos(int* capabilityMask, short* numPlatforms, short* numPlatformDescr,
                                 short* numHosts, short* currentHost, short* currentHostPlatform) = 0;
    virtual bool GetPlatformDescriptor(short index, std::vector<Byte>* descriptor) = 0;
    virtual bool GetHostPlatform(short host, short* hostIndex, short* status, short* platform,
                                 short* platformSource, short* autoplatform, short* autoDescr) = 0;
    virtual bool setHostPlatform(short host, short platform) = 0;
};

class Feature4531MultiPlatform : public Feature,
                                 public FeatureCreator<Feature4531MultiPlatform>,
                                 public IFeature4531MultiPlatform {
public:
    using Feature::Feature;
    ~Feature4531MultiPlatform() override = default;

    bool GetFeatureInfos(int* capabilityMask, short* numPlatforms, short* numPlatformDescr, short* numHosts,
                         short* currentHost, short* currentHostPlatform) override;
    bool GetPlatformDescriptor(short index, std::vector<Byte>* descriptor) override;
    bool GetHostPlatform(short host, short* hostIndex, short* status, short* platform, short* platformSource,
                         short* autoplatform, short* autoDescr) override;
    bool setHostPlatform(short host, short platform) override;

    // Every notification is a platform change, whatever its event number.
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature4531MultiPlatform {
public:
    IFeatureForceInclusionFeature4531MultiPlatform();
};
using IFeatureForceInclusion4531 = IFeatureForceInclusionFeature4531MultiPlatform;
// Being static at namespace scope, one instance exists in each translation unit that includes this
// header, and its constructor runs during that unit's static initialization.
static IFeatureForceInclusionFeature4531MultiPlatform ForceInclusion4531;

} // namespace devio
