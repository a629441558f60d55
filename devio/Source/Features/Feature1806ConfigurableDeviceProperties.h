#pragma once

#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1806: writes the device's name in 15-byte pieces and commits it, and reads and
// writes small fixed-size property records.
class IFeature1806ConfigurableDeviceProperties {
public:
    virtual ~IFeature1806ConfigurableDeviceProperties() = default;
    virtual bool getDeviceNameMaxCount(unsigned& maxCount) = 0;
    // Callers start at offset 0, chunk 0; the pieces go out at offsets 0, 15, 30, ... A name whose
    // last piece would start past 255 is refused before anything is sent.
    virtual bool setDeviceName(unsigned offset, std::vector<Byte> name, unsigned chunk) = 0;
    virtual bool setDeviceNameCommit(unsigned length) = 0;
    virtual bool setDeviceProperties(unsigned properties) = 0;
    // Sends 14 data bytes; missing ones go out as 0.
    virtual bool setDevicePropertiesV5(unsigned propertyId, bool flag, unsigned length,
                                       std::vector<Byte> data) = 0;
    // Asks with the caller's values; writes the first 14 bytes of `data`, growing it to 14 if shorter.
    virtual bool getDeviceProperties(unsigned& propertyId, bool& flag, unsigned& length,
                                     std::vector<Byte>& data) = 0;
};

class Feature1806ConfigurableDeviceProperties
    : public Feature,
      public FeatureCreator<Feature1806ConfigurableDeviceProperties>,
      public IFeature1806ConfigurableDeviceProperties {
public:
    using Feature::Feature;

    bool getDeviceNameMaxCount(unsigned& maxCount) override;
    bool setDeviceName(unsigned offset, std::vector<Byte> name, unsigned chunk) override;
    bool setDeviceNameCommit(unsigned length) override;
    bool setDeviceProperties(unsigned properties) override;
    bool setDevicePropertiesV5(unsigned propertyId, bool flag, unsigned length,
                               std::vector<Byte> data) override;
    bool getDeviceProperties(unsigned& propertyId, bool& flag, unsigned& length,
                             std::vector<Byte>& data) override;
};

class IFeatureForceInclusion1806 {
public:
    IFeatureForceInclusion1806();
};
static IFeatureForceInclusion1806 ForceInclusion1806;

} // namespace devio
