#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x2201: a pointing device's sensor resolutions.
class IFeature2201AdjustableDPI {
public:
    virtual ~IFeature2201AdjustableDPI() = default;
    virtual bool GetSensorCount(unsigned int& count) = 0;
    // `list` and `step` are reset before the request; entries read before a failure stay.
    virtual bool GetSensorDPIList(std::vector<unsigned short>& list, unsigned int& step, unsigned int index) = 0;
    virtual bool GetSensorDPI(unsigned short& dpi, unsigned int index) = 0;
    virtual bool GetDefaultDPI(unsigned short& dpi, unsigned int index) = 0;
    // The request carries `dpiLevel` from feature version 2 on.
    virtual bool SetSensorDPI(unsigned short dpi, unsigned int index, unsigned int dpiLevel) = 0;
    // `dpi` held within the first and last entries of the sensor's list.
    virtual bool SetSensorDPIwithClamping(unsigned short dpi, unsigned int index, unsigned int dpiLevel) = 0;
};

// The request layout of SetSensorDPI depends on the feature version, which this class learns from the
// device's Root feature on first need, whatever discovery gave the base.
class Feature2201AdjustableDPI : public Feature,
                                 public FeatureCreator<Feature2201AdjustableDPI>,
                                 public IFeature2201AdjustableDPI {
public:
    Feature2201AdjustableDPI(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature2201AdjustableDPI() override = default;

    bool GetSensorCount(unsigned int& count) override;
    bool GetSensorDPIList(std::vector<unsigned short>& list, unsigned int& step, unsigned int index) override;
    bool GetSensorDPI(unsigned short& dpi, unsigned int index) override;
    bool GetDefaultDPI(unsigned short& dpi, unsigned int index) override;
    bool SetSensorDPI(unsigned short dpi, unsigned int index, unsigned int dpiLevel) override;
    bool SetSensorDPIwithClamping(unsigned short dpi, unsigned int index, unsigned int dpiLevel) override;

    // The learned version; asks the Root again while it is not known (255).
    int version() override;
    void cacheFeatureVersion();

private:
    // Versions 0 and 1 set the resolution without a level; an unknown version sends it.
    bool level_in_request();

    // Two callers may both find it unknown and both ask; they store the same answer.
    std::atomic<unsigned int> m_cachedVersion;
};

class IFeatureForceInclusionFeature2201AdjustableDPI {
public:
    IFeatureForceInclusionFeature2201AdjustableDPI();
};
using IFeatureForceInclusion2201 = IFeatureForceInclusionFeature2201AdjustableDPI;
static IFeatureForceInclusion2201 ForceInclusion2201;

} // namespace devio
