#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureVersion.h"

namespace devio {

// HID++ 2.0 feature 0x8310: a headset's equaliser (band count, gain limits, band frequencies and
// gains) and its microphone noise reduction. No events.
class IFeature8310Equalizer {
public:
    struct EQInfo {
        int count = 0;
        int dbRange = 0;
        int capabilities = 0;
        std::int8_t dbMin = 0;
        std::int8_t dbMax = 0;
    };

    virtual ~IFeature8310Equalizer() = default;
    virtual bool getEQInfo(EQInfo& info) = 0;
    // The frequencies from band `start` on, as many as one reply holds; the vector is cleared first.
    virtual bool getFrequencies(int start, std::vector<int>& frequencies) = 0;
    // The gains from band 0 on, as many as one reply holds, appended to the vector.
    virtual bool getFrequencyGains(std::vector<int>& gains) = 0;
    virtual bool setFrequencyGains(const int& leading, const std::vector<int>& gains) = 0;
    virtual bool getMicNoiseReduction(int& value) = 0;
    virtual bool setMicNoiseReduction(const int& value) = 0;
};

class Feature8310Equalizer : public Feature,
                             public FeatureCreator<Feature8310Equalizer>,
                             public IFeature8310Equalizer {
public:
    Feature8310Equalizer(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    bool getEQInfo(EQInfo& info) override;
    bool getFrequencies(int start, std::vector<int>& frequencies) override;
    bool getFrequencyGains(std::vector<int>& gains) override;
    bool setFrequencyGains(const int& leading, const std::vector<int>& gains) override;
    bool getMicNoiseReduction(int& value) override;
    bool setMicNoiseReduction(const int& value) override;

    // The version the Root gives for the feature, asked until one answer came; the version that
    // discovery stored is not consulted.
    int version() override;
    void cacheFeatureVersion();

private:
    RootVersionCache m_version;
};

class IFeatureForceInclusion8310 {
public:
    IFeatureForceInclusion8310();
};
static IFeatureForceInclusion8310 ForceInclusion8310;

} // namespace devio
