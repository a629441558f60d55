/*
 * Declares the call interface of feature 0x8350, the Report callbacks it sends, and the concrete
 * class that serves both. Callers drive the device through the IIFeature8350 methods, each of
 * which answers through pointer outputs and a bool result. Notifications enter through
 * onFeatureReport and reach the subscribers of Producer<Report>. The static inclusion object at
 * the end is built in every translation unit that includes the header.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x8350: the blend levels of an audio device's signals and the modes of its
// mode-change buttons. Selectors, levels and modes are the device's bytes, passed through.
class IIFeature8350MicrophoneBlendAdjust {
public:
    // Any mode byte of the device is kept; these three have names.
    enum Mode : std::uint16_t {
        MicrophoneGain = 0,
        HeadphoneVolume = 1,
        SidetoneBlend = 2,
    };

    class Report {
    public:
        virtual ~Report() = default;
        virtual void onMicBlendLevelChanged(int first, int second, int third) = 0;
        virtual void onMicModeChanged(int button, Mode mode) = 0;
    };

    virtual ~IIFeature8350MicrophoneBlendAdjust() = default;
    virtual bool getNumberOfSignals(int* count) = 0;
    virtual bool getBlendLevel(int first, int second, int* out1, int* out2, bool* flag, int* out3) = 0;
    virtual bool setBlendLevel(int first, int second, int level, int* out1, int* out2, bool* flag,
                               int* out3) = 0;
    virtual bool getModeChangeBtnCount(int* count) = 0;
    virtual bool getModeCount(int button, int* out1, int* out2) = 0;
    virtual bool getMode(int button, int* out, Mode* mode) = 0;
    virtual bool setMode(int button, Mode mode, int* out, Mode* result) = 0;
    // Local, no device traffic.
    virtual std::string getModeFromInt(int mode) = 0;
};

// Joins the calls with Producer<Report>, so one object both serves requests and hands
// notifications to its subscribers.
class IFeature8350MicrophoneBlendAdjust : public IIFeature8350MicrophoneBlendAdjust,
                                          public Producer<IIFeature8350MicrophoneBlendAdjust::Report> {};

class Feature8350MicrophoneBlendAdjust : public Feature,
                                         public FeatureCreator<Feature8350MicrophoneBlendAdjust>,
                                         public IFeature8350MicrophoneBlendAdjust {
public:
    // The device is held as a weak_ptr, so the feature never keeps a removed device alive.
    Feature8350MicrophoneBlendAdjust(int id, Byte index, std::weak_ptr<IDevice> device,
                                     FeatureProtocol protocol);

    bool getNumberOfSignals(int* count) override;
    bool getBlendLevel(int first, int second, int* out1, int* out2, bool* flag, int* out3) override;
    bool setBlendLevel(int first, int second, int level, int* out1, int* out2, bool* flag,
                       int* out3) override;
    bool getModeChangeBtnCount(int* count) override;
    bool getModeCount(int button, int* out1, int* out2) override;
    bool getMode(int button, int* out, Mode* mode) override;
    bool setMode(int button, Mode mode, int* out, Mode* result) override;
    std::string getModeFromInt(int mode) override;

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusion8350 {
public:
    IFeatureForceInclusion8350();
};
// Static gives each including translation unit its own instance, and each one is constructed
// during static initialisation.
static IFeatureForceInclusion8350 ForceInclusion8350;

} // namespace devio
