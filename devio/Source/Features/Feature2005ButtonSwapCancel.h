#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x2005: whether the device's button swap is in force, and its changes by other
// programs.
class IIFeature2005ButtonSwapCancel {
public:
    class SettingChange {
    public:
        virtual ~SettingChange() = default;
        virtual void onSettingChange(unsigned int /*swid*/, bool /*swapped*/) {}
    };
    virtual ~IIFeature2005ButtonSwapCancel() = default;
};

class IFeature2005ButtonSwapCancel : public IIFeature2005ButtonSwapCancel,
                                     public Producer<IIFeature2005ButtonSwapCancel::SettingChange> {
public:
    ~IFeature2005ButtonSwapCancel() override = default;
    virtual bool GetSwapMode(bool* swapped) = 0;
    virtual bool SetSwapMode(bool swap) = 0;
};

class Feature2005ButtonSwapCancel : public Feature,
                                    public FeatureCreator<Feature2005ButtonSwapCancel>,
                                    public IFeature2005ButtonSwapCancel {
public:
    using Feature::Feature;
    ~Feature2005ButtonSwapCancel() override = default;

    bool GetSwapMode(bool* swapped) override;
    bool SetSwapMode(bool swap) override;

    // Another program's SetSwapMode, seen as a reply no request of ours asked for.
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;
};

class IFeatureForceInclusionFeature2005ButtonSwapCancel {
public:
    IFeatureForceInclusionFeature2005ButtonSwapCancel();
};
using IFeatureForceInclusion2005 = IFeatureForceInclusionFeature2005ButtonSwapCancel;
static IFeatureForceInclusionFeature2005ButtonSwapCancel ForceInclusion2005;

} // namespace devio
