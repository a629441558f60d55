#pragma once

#include <cstdint>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1BC0: the host reports lists of HID usages of one usage page to the device, and
// the device reports usages back as events.
class IIFeature1BC0ReportHIDUsages {
public:
    struct UsagePackage {
        std::uint32_t usagePage = 0;      // only the low 16 bits travel
        std::vector<unsigned int> usages; // only the low 16 bits of each travel
    };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void OnUsageEvent(const UsagePackage& /*package*/) {}
    };

    virtual ~IIFeature1BC0ReportHIDUsages() = default;
};

class IFeature1BC0ReportHIDUsages : public IIFeature1BC0ReportHIDUsages,
                                    public Producer<IIFeature1BC0ReportHIDUsages::Report> {
public:
    // Nothing to ask the device: always true.
    virtual bool getInfo() = 0;
    // Sends the usages six to a request. Lists that would leave a single usage for a request of its
    // own (fewer than two, 7, 13, ...) are refused before anything is sent.
    virtual bool reportUsages(Byte b, UsagePackage package) = 0;
    virtual bool resetAllUsages() = 0;
};

class Feature1BC0ReportHIDUsages : public Feature,
                                   public FeatureCreator<Feature1BC0ReportHIDUsages>,
                                   public IFeature1BC0ReportHIDUsages {
public:
    using Feature::Feature;

    bool getInfo() override;
    bool reportUsages(Byte b, UsagePackage package) override;
    bool resetAllUsages() override;

    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion1BC0 {
public:
    IFeatureForceInclusion1BC0();
};
static IFeatureForceInclusion1BC0 ForceInclusion1BC0;

} // namespace devio
