#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x1815: what a multi-host device knows of the hosts it is paired with. Null
// outputs are skipped, and a failed read writes none. The values are the device's.
class IFeature1815HostsInfos {
public:
    virtual ~IFeature1815HostsInfos() = default;
    virtual bool GetFeatureInfos(int* capabilityMask, short* nbHost, short* currHost) = 0;
    virtual bool GetHostInfos(short hostIndex, short* currHost, short* status, short* byte2, short* byte3,
                              short* nameLength, short* byte5) = 0;
    virtual bool GetHostDescriptor(short hostIndex, short second, std::vector<Byte>* descriptor) = 0;
    // One chunk of a host's name from `byteIndex`.
    virtual bool GetHostFriendlyName(short hostIndex, short byteIndex, std::vector<Byte>* chunk) = 0;
    // At most 14 bytes of `chunk` go out.
    virtual bool SetHostFriendlyName(short hostIndex, short second, std::vector<Byte> chunk) = 0;
    virtual bool MoveHost(short first, short second) = 0;
    virtual bool DeleteHost(short hostIndex) = 0;
    virtual bool GetHostOSVersion(short hostIndex, short* hostIndexOut, short* OSType,
                                  unsigned int* OSMajorVersion, unsigned int* OSMinorVersion,
                                  unsigned int* OSPatchVersion) = 0;
    virtual bool SetHostOSVersion(short hostIndex, short OSType, unsigned int OSMajorVersion,
                                  unsigned int OSMinorVersion, unsigned int OSPatchVersion) = 0;
    // A host's whole name, read chunk by chunk and kept per host index (0 to 19) until a call with
    // `useCache` false reads it again.
    virtual bool GetHostFriendlyName(short hostIndex, std::string* name, bool useCache) = 0;
};

// The name cache has no lock: calls that touch it are not made concurrently on one object.
class Feature1815HostsInfos : public Feature,
                              public FeatureCreator<Feature1815HostsInfos>,
                              public IFeature1815HostsInfos {
public:
    using Feature::Feature;

    bool GetFeatureInfos(int* capabilityMask, short* nbHost, short* currHost) override;
    bool GetHostInfos(short hostIndex, short* currHost, short* status, short* byte2, short* byte3,
                      short* nameLength, short* byte5) override;
    bool GetHostDescriptor(short hostIndex, short second, std::vector<Byte>* descriptor) override;
    bool GetHostFriendlyName(short hostIndex, short byteIndex, std::vector<Byte>* chunk) override;
    bool SetHostFriendlyName(short hostIndex, short second, std::vector<Byte> chunk) override;
    bool MoveHost(short first, short second) override;
    bool DeleteHost(short hostIndex) override;
    bool GetHostOSVersion(short hostIndex, short* hostIndexOut, short* OSType, unsigned int* OSMajorVersion,
                          unsigned int* OSMinorVersion, unsigned int* OSPatchVersion) override;
    bool SetHostOSVersion(short hostIndex, short OSType, unsigned int OSMajorVersion,
                          unsigned int OSMinorVersion, unsigned int OSPatchVersion) override;
    bool GetHostFriendlyName(short hostIndex, std::string* name, bool useCache) override;

private:
    static constexpr std::size_t kCachedHosts = 20;

    struct CachedName {
        bool valid = false;
        std::string name;
    };

    bool read_name(short hostIndex, std::string& name);

    std::array<CachedName, kCachedHosts> m_names{};
};

class IFeatureForceInclusion1815 {
public:
    IFeatureForceInclusion1815();
};
static IFeatureForceInclusion1815 ForceInclusion1815;

} // namespace devio
