#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x40A2: the keyboard's global Fn inversion, and its changes by other programs.
class IIFeature40A2FnInversion {
public:
    class SettingChange {
    public:
        virtual ~SettingChange() = default;
        virtual void onSettingChange(unsigned int /*swid*/, bool /*inverted*/) {}
    };
    virtual ~IIFeature40A2FnInversion() = default;
};

class IFeature40A2FnInversion : public IIFeature40A2FnInversion,
                                public Producer<IIFeature40A2FnInversion::SettingChange> {
public:
    ~IFeature40A2FnInversion() override = default;
    virtual bool GetGlobalFnInversion(bool& inverted, bool& second) = 0;
    virtual bool SetGlobalFnInversion(bool inverted) = 0;
};

class Feature40A2FnInversion : public Feature,
                               public FeatureCreator<Feature40A2FnInversion>,
                               public IFeature40A2FnInversion {
public:
    using Feature::Feature;
    ~Feature40A2FnInversion() override = default;

    bool GetGlobalFnInversion(bool& inverted, bool& second) override;
    bool SetGlobalFnInversion(bool inverted) override;

    // Another program's Set, seen as a reply no request of ours asked for.
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature40A2FnInversion {
public:
    IFeatureForceInclusionFeature40A2FnInversion();
};
using IFeatureForceInclusion40A2 = IFeatureForceInclusionFeature40A2FnInversion;
static IFeatureForceInclusionFeature40A2FnInversion ForceInclusion40A2;

} // namespace devio
