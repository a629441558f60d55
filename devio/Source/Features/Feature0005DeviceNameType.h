#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x0005: the device's own name, handed out in chunks from a character index,
// and a device-type byte.
class IFeature0005DeviceNameType {
public:
    // The device-type byte as the device sent it; no value is named.
    enum class Type : std::uint32_t {};

    virtual ~IFeature0005DeviceNameType() = default;
    virtual bool GetCount(unsigned* count) = 0;
    virtual bool GetDeviceName(Byte charIndex, std::vector<Byte>* chunk) = 0;
    virtual bool GetDeviceType(Byte* type) = 0;
    virtual bool GetDeviceType(Type& type) = 0;
    // The whole name; read once, then kept.
    virtual bool GetDeviceName(std::string* name) = 0;
};

class Feature0005DeviceNameType : public Feature,
                                  public FeatureCreator<Feature0005DeviceNameType>,
                                  public IFeature0005DeviceNameType {
public:
    Feature0005DeviceNameType(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool GetCount(unsigned* count) override;
    bool GetDeviceName(Byte charIndex, std::vector<Byte>* chunk) override;
    bool GetDeviceType(Byte* type) override;
    bool GetDeviceType(Type& type) override;
    bool GetDeviceName(std::string* name) override;

private:
    bool read_type(Byte& type);
    // The name's chunks up to `length`, cut there and at the first zero byte.
    bool read_whole_name(unsigned length, std::string& name);

    std::mutex m_name_mutex;
    bool m_name_known = false; // m_name_mutex
    std::string m_name;        // m_name_mutex
};

class IFeatureForceInclusion0005 {
public:
    IFeatureForceInclusion0005();
};
static IFeatureForceInclusion0005 ForceInclusion0005;

} // namespace devio
