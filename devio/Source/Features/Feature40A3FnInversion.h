#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x40A3: the keyboard's global Fn inversion with the device's own notifications.
class IIFeature40A3FnInversion {
public:
    class Report {
    public:
        virtual ~Report() = default;
        virtual void onFLockChange(short /*state*/, bool /*inverted*/, bool /*second*/, int /*extra*/) {}
    };
    virtual ~IIFeature40A3FnInversion() = default;
};

class IFeature40A3FnInversion : public IIFeature40A3FnInversion, public Producer<IIFeature40A3FnInversion::Report> {
public:
    ~IFeature40A3FnInversion() override = default;
    // `state` goes out as the request byte and comes back as reply byte 0.
    virtual bool GetGlobalFnInversion(Byte& state, bool& inverted, bool& second, int* extra) = 0;
    virtual bool SetGlobalFnInversion(Byte state, bool inverted) = 0;
};

class Feature40A3FnInversion : public Feature,
                               public FeatureCreator<Feature40A3FnInversion>,
                               public IFeature40A3FnInversion {
public:
    using Feature::Feature;
    ~Feature40A3FnInversion() override = default;

    bool GetGlobalFnInversion(Byte& state, bool& inverted, bool& second, int* extra) override;
    bool SetGlobalFnInversion(Byte state, bool inverted) override;

    // Every notification is an Fn-lock change, whatever its event number.
    void onFeatureReport(int event, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature40A3FnInversion {
public:
    IFeatureForceInclusionFeature40A3FnInversion();
};
using IFeatureForceInclusion40A3 = IFeatureForceInclusionFeature40A3FnInversion;
static IFeatureForceInclusionFeature40A3FnInversion ForceInclusion40A3;

} // namespace devio
