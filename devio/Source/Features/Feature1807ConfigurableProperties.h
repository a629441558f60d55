#pragma once

#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1807: numbered properties of any size in the device's storage. The device keeps
// the selected property between requests, so the composite read and write (select, then 16-byte
// pieces) must not interleave on one device; their callers serialise them.
class IFeature1807ConfigurableProperties {
public:
    virtual ~IFeature1807ConfigurableProperties() = default;
    virtual bool getPropertyInfo(Byte propertyId, bool& corrupted, bool& present, bool& supported,
                                 unsigned short& size) = 0;
    virtual bool selectProperty(Byte propertyId, unsigned short selectValue1,
                                unsigned short selectValue2) = 0;
    // The next piece of the selected property: the whole reply payload.
    virtual bool readProperty(std::vector<Byte>& data) = 0;
    // One request with all of `data`; the transport decides whether a report that long can go out.
    virtual bool writeProperty(const std::vector<Byte>& data) = 0;
    virtual bool deleteProperty(Byte propertyId) = 0;
    // A whole property: supported, present and intact, then selected and read piece by piece.
    virtual bool readProperty(Byte propertyId, std::vector<Byte>& data) = 0;
    // A whole supported property, selected and written piece by piece.
    virtual bool writeProperty(Byte propertyId, const std::vector<Byte>& data) = 0;
};

class Feature1807ConfigurableProperties : public Feature,
                                          public FeatureCreator<Feature1807ConfigurableProperties>,
                                          public IFeature1807ConfigurableProperties {
public:
    using Feature::Feature;

    bool getPropertyInfo(Byte propertyId, bool& corrupted, bool& present, bool& supported,
                         unsigned short& size) override;
    bool selectProperty(Byte propertyId, unsigned short selectValue1, unsigned short selectValue2) override;
    bool readProperty(std::vector<Byte>& data) override;
    bool writeProperty(const std::vector<Byte>& data) override;
    bool deleteProperty(Byte propertyId) override;
    bool readProperty(Byte propertyId, std::vector<Byte>& data) override;
    bool writeProperty(Byte propertyId, const std::vector<Byte>& data) override;

private:
    enum class Use { Read, Write };
    bool selectAvailable(const char* function, Byte propertyId, Use use, unsigned short& size);
};

class IFeatureForceInclusion1807 {
public:
    IFeatureForceInclusion1807();
};
static IFeatureForceInclusion1807 ForceInclusion1807;

} // namespace devio
