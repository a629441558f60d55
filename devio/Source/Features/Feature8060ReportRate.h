#pragma once

#include <cstdint>
#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x8060: how often a gaming device sends its input reports, as the interval in
// milliseconds (1 to 8, checked both ways), and the device's list of supported rates as one byte.
// No events of its own.
class IFeature8060ReportRate {
public:
    virtual ~IFeature8060ReportRate() = default;
    virtual bool GetReportRateList(uint8_t* list) = 0;
    virtual bool GetReportRate(uint8_t* rate) = 0;
    virtual bool SetReportRate(uint8_t rate) = 0;
};

class Feature8060ReportRate : public Feature,
                              public FeatureCreator<Feature8060ReportRate>,
                              public IFeature8060ReportRate {
public:
    Feature8060ReportRate(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature8060ReportRate() override = default;

    bool GetReportRateList(uint8_t* list) override;
    bool GetReportRate(uint8_t* rate) override;
    bool SetReportRate(uint8_t rate) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusion8060 {
public:
    IFeatureForceInclusion8060();
};
static IFeatureForceInclusion8060 ForceInclusion8060;

} // namespace devio
