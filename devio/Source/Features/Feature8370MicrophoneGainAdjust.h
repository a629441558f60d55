/*
 * Declares feature 0x8370's call interface, the Report callback for microphone levels, and the
 * concrete class built on Feature. The calls address a microphone and, for the per-part ones, one
 * of its parts, and they answer through pointer outputs with a bool result. onFeatureReport is
 * where the device's notifications enter, and from there they reach Report subscribers through
 * Producer<Report>. Every translation unit that includes the header constructs its own static
 * inclusion object.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8370: the microphones of an audio device, their information and the adjustable
// parts of each, and the levels the device reports for a microphone. Every value is one device byte.
class IIFeature8370MicrophoneGainAdjust {
public:
    class Report {
    public:
        virtual ~Report() = default;
        // Taken by value, so each subscriber's call owns its levels.
        virtual void onMicLevelChanged(int microphone, bool flag, std::vector<int> levels) = 0;
    };

    virtual ~IIFeature8370MicrophoneGainAdjust() = default;
    virtual bool getNumberOfMics(int* count) = 0;
    virtual bool getMicInfo(int microphone, int* out1, int* out2) = 0;
    virtual bool getMicFeatureInfo(int microphone, int part, int* out1, int* out2, int* out3, int* out4) = 0;
    virtual bool setMicFeatureInfo(int microphone, int part, int value, int* out1, int* out2, int* out3) = 0;
};

class IFeature8370MicrophoneGainAdjust : public IIFeature8370MicrophoneGainAdjust,
                                         public Producer<IIFeature8370MicrophoneGainAdjust::Report> {};

// Constructed with the feature id, index, weak device pointer and protocol, all of which are
// forwarded to Feature.
class Feature8370MicrophoneGainAdjust : public Feature,
                                        public FeatureCreator<Feature8370MicrophoneGainAdjust>,
                                        public IFeature8370MicrophoneGainAdjust {
public:
    Feature8370MicrophoneGainAdjust(int id, Byte index, std::weak_ptr<IDevice> device,
                                    FeatureProtocol protocol);

    bool getNumberOfMics(int* count) override;
    bool getMicInfo(int microphone, int* out1, int* out2) override;
    bool getMicFeatureInfo(int microphone, int part, int* out1, int* out2, int* out3, int* out4) override;
    bool setMicFeatureInfo(int microphone, int part, int value, int* out1, int* out2, int* out3) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8370 {
public:
    IFeatureForceInclusion8370();
};
static IFeatureForceInclusion8370 ForceInclusion8370;

} // namespace devio
