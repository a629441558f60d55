#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x2250: the device's analysis mode and its four motion counters, and what other
// programs on the host do with them.
class IIFeature2250ActivityTracking {
public:
    class Event {
    public:
        virtual ~Event() = default;
        virtual void onModeChanged(unsigned int /*swid*/, bool /*on*/) {}
        virtual void onDataFetched(unsigned int /*swid*/, std::uint32_t /*posX*/, std::uint32_t /*negX*/,
                                   std::uint32_t /*posY*/, std::uint32_t /*negY*/) {}
    };
    virtual ~IIFeature2250ActivityTracking() = default;
};

class IFeature2250ActivityTracking : public IIFeature2250ActivityTracking,
                                     public Producer<IIFeature2250ActivityTracking::Event> {
public:
    ~IFeature2250ActivityTracking() override = default;
    virtual bool getAnalysisMode(bool& on, bool* flag) = 0;
    virtual bool setAnalysisMode(bool on) = 0;
    virtual bool getAnalysisData(int& posX, int& negX, int& posY, int& negY) = 0;
};

class Feature2250ActivityTracking : public Feature,
                                    public FeatureCreator<Feature2250ActivityTracking>,
                                    public IFeature2250ActivityTracking {
public:
    using Feature::Feature;
    ~Feature2250ActivityTracking() override = default;

    bool getAnalysisMode(bool& on, bool* flag) override;
    bool setAnalysisMode(bool on) override;
    bool getAnalysisData(int& posX, int& negX, int& posY, int& negY) override;

    // Another program's mode change or data read, seen as a reply no request of ours asked for.
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature2250ActivityTracking {
public:
    IFeatureForceInclusionFeature2250ActivityTracking();
};
using IFeatureForceInclusion2250 = IFeatureForceInclusionFeature2250ActivityTracking;
static IFeatureForceInclusionFeature2250ActivityTracking ForceInclusion2250;

} // namespace devio
