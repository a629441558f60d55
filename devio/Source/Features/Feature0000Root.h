#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// The target-software byte of the Root's protocol answer, carried unchanged.
enum TargetSwBitValue : std::uint32_t {};

// HID++ 2.0 feature 0x0000, at index 0 of every device: maps a feature id to its index, and
// probes and pings the device.
class IIFeature0000Root {
public:
    struct GetFeatureResponse {
        unsigned int index = 0; // 0: the device has no such feature
        bool obsolete = false;
        bool swHidden = false;
        bool engineeringHidden = false;
        unsigned int version = 0;
    };
    struct TargetSwResponse {
        Byte protocol = 0;
        TargetSwBitValue targetsw{};
    };

    virtual ~IIFeature0000Root() = default;
    virtual future<GetFeatureResponse> GetFeature(unsigned int featureId, Cached cached) = 0;
    virtual future<TargetSwResponse> TargetSw() = 0;
    virtual future<void> Ping(unsigned int ping_value) = 0;
    virtual bool GetFeature(unsigned int featureId, unsigned int* index, bool* obsolete, bool* swHidden,
                            bool* engineeringHidden, unsigned int* version, Cached cached) = 0;
    virtual bool GetProtocolVersion(Byte ping_sent, Byte* protocol, Byte* targetsw, Byte* ping_received) = 0;
    virtual bool TargetSw(Byte* protocol, TargetSwBitValue* targetsw) = 0;
    virtual bool Ping(Byte ping) = 0;
    virtual future<std::vector<Byte>> TestPingWithMerge(int ping) = 0;
};

class IFeature0000Root : public IIFeature0000Root {
public:
    ~IFeature0000Root() override = default;
};

class Feature0000Root : public Feature, public FeatureCreator<Feature0000Root>, public IFeature0000Root {
public:
    Feature0000Root(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);
    ~Feature0000Root() override = default;

    future<GetFeatureResponse> GetFeature(unsigned int featureId, Cached cached) override;
    future<TargetSwResponse> TargetSw() override;
    future<void> Ping(unsigned int ping_value) override;
    bool GetFeature(unsigned int featureId, unsigned int* index, bool* obsolete, bool* swHidden,
                    bool* engineeringHidden, unsigned int* version, Cached cached) override;
    bool GetProtocolVersion(Byte ping_sent, Byte* protocol, Byte* targetsw, Byte* ping_received) override;
    bool TargetSw(Byte* protocol, TargetSwBitValue* targetsw) override;
    bool Ping(Byte ping) override;
    future<std::vector<Byte>> TestPingWithMerge(int ping) override;
};

// Every file that uses the feature keeps the feature's file, and its registration, linked.
class IFeatureForceInclusionFeature0000Root {
public:
    IFeatureForceInclusionFeature0000Root();
};
static IFeatureForceInclusionFeature0000Root ForceInclusionFeature0000Root;

} // namespace devio
