/*
 * Declares feature 0x8360's call interface, the Report callback for jack levels, and the class
 * that implements both on top of Feature. The calls take a jack and, for the per-part calls, a
 * part, and they answer through pointer outputs with a bool result. Level notifications that
 * arrive at onFeatureReport reach the subscribers of Producer<Report>. The static inclusion object
 * is built in every translation unit that includes the header.
 */
#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8360: the jacks of an audio device, their information and the adjustable
// parts of each, and the levels the device reports for a jack. Every value is one device byte.
class IIFeature8360MicrophoneHeadphoneAdjust {
public:
    class Report {
    public:
        virtual ~Report() = default;
        // The levels arrive by value, so each subscriber's call owns its own vector.
        virtual void onJackLevelChanged(int jack, bool flag, std::vector<int> levels) = 0;
    };

    virtual ~IIFeature8360MicrophoneHeadphoneAdjust() = default;
    virtual bool getNumberOfJacks(int* count) = 0;
    virtual bool getJackInfo(int jack, int* out1, int* out2) = 0;
    virtual bool getJackFeatureInfo(int jack, int part, int* out1, int* out2, int* out3, int* out4) = 0;
    virtual bool setJackFeatureInfo(int jack, int part, int value, int* out1, int* out2, int* out3) = 0;
};

// One object serves as both the call interface and the Producer that delivers to Report
// subscribers.
class IFeature8360MicrophoneHeadphoneAdjust
    : public IIFeature8360MicrophoneHeadphoneAdjust,
      public Producer<IIFeature8360MicrophoneHeadphoneAdjust::Report> {};

class Feature8360MicrophoneHeadphoneAdjust : public Feature,
                                             public FeatureCreator<Feature8360MicrophoneHeadphoneAdjust>,
                                             public IFeature8360MicrophoneHeadphoneAdjust {
public:
    Feature8360MicrophoneHeadphoneAdjust(int id, Byte index, std::weak_ptr<IDevice> device,
                                         FeatureProtocol protocol);

    bool getNumberOfJacks(int* count) override;
    bool getJackInfo(int jack, int* out1, int* out2) override;
    bool getJackFeatureInfo(int jack, int part, int* out1, int* out2, int* out3, int* out4) override;
    bool setJackFeatureInfo(int jack, int part, int value, int* out1, int* out2, int* out3) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8360 {
public:
    IFeatureForceInclusion8360();
};
static IFeatureForceInclusion8360 ForceInclusion8360;

} // namespace devio
