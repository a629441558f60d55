#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8330: the pickup pattern of a device's microphone, the patterns it supports,
// and their names and numbers.
class IIFeature8330MicrophonePolarPattern {
public:
    enum PolarPattern : std::uint16_t {
        Unknown = 0,
        Cardioid_Stereo = 1,
        Cardioid_Mono = 2,
        Bidirectional = 3,
        Omnidirectional = 4,
    };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void onMicPolarPatternChanged(PolarPattern pattern) = 0;
    };

    virtual ~IIFeature8330MicrophonePolarPattern() = default;
    // Appends the supported patterns to the vector.
    virtual bool getInfo(std::vector<PolarPattern>* patterns) = 0;
    virtual bool getMicPolarPattern(PolarPattern* pattern) = 0;
    virtual bool setMicPolarPattern(PolarPattern pattern, PolarPattern* result) = 0;
    // Local, no device traffic.
    virtual std::string helperGetPatternName(PolarPattern pattern) = 0;
    virtual int helperGetIntFromPattern(PolarPattern pattern) = 0;
    virtual PolarPattern helperGetPatternFromInt(int value) = 0;
};

class IFeature8330MicrophonePolarPattern : public IIFeature8330MicrophonePolarPattern,
                                           public Producer<IIFeature8330MicrophonePolarPattern::Report> {};

class Feature8330MicrophonePolarPattern : public Feature,
                                          public FeatureCreator<Feature8330MicrophonePolarPattern>,
                                          public IFeature8330MicrophonePolarPattern {
public:
    Feature8330MicrophonePolarPattern(int id, Byte index, std::weak_ptr<IDevice> device,
                                      FeatureProtocol protocol);

    bool getInfo(std::vector<PolarPattern>* patterns) override;
    bool getMicPolarPattern(PolarPattern* pattern) override;
    bool setMicPolarPattern(PolarPattern pattern, PolarPattern* result) override;
    std::string helperGetPatternName(PolarPattern pattern) override;
    int helperGetIntFromPattern(PolarPattern pattern) override;
    PolarPattern helperGetPatternFromInt(int value) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

    // A pattern byte of the device: 1 to 4 name their pattern, every other byte is Unknown.
    static PolarPattern getPatternIdFromByte(Byte value);
};

class IFeatureForceInclusion8330 {
public:
    IFeatureForceInclusion8330();
};
static IFeatureForceInclusion8330 ForceInclusion8330;

} // namespace devio
