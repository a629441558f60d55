#pragma once

#include <memory>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x4521: five fixed keys that can be switched off, one bit each (the first
// argument is bit 4, the fifth bit 0).
class IIFeature4521DisableKeys {
public:
    class SettingChange {
    public:
        virtual ~SettingChange() = default;
        virtual void onSettingChange(unsigned int /*swid*/, bool /*k1*/, bool /*k2*/, bool /*k3*/, bool /*k4*/,
                                     bool /*k5*/) {}
    };
    virtual ~IIFeature4521DisableKeys() = default;
};

class IFeature4521DisableKeys : public IIFeature4521DisableKeys,
                                public Producer<IIFeature4521DisableKeys::SettingChange> {
public:
    ~IFeature4521DisableKeys() override = default;
    virtual bool GetCapabilities(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) = 0;
    virtual bool GetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) = 0;
    virtual bool SetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) = 0;
};

class Feature4521DisableKeys : public Feature,
                               public FeatureCreator<Feature4521DisableKeys>,
                               public IFeature4521DisableKeys {
public:
    using Feature::Feature;
    ~Feature4521DisableKeys() override = default;

    bool GetCapabilities(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) override;
    bool GetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) override;
    bool SetDisabledKeys(bool& k1, bool& k2, bool& k3, bool& k4, bool& k5) override;

    // Another program's change of the disabled keys, seen as a reply no request of ours asked for.
    void onUnexpectedResponse(unsigned int function, unsigned int swid, const std::vector<Byte>& payload) override;

private:
    bool read_keys(int function, Cached cached, bool& k1, bool& k2, bool& k3, bool& k4, bool& k5);
};

class IFeatureForceInclusionFeature4521DisableKeys {
public:
    IFeatureForceInclusionFeature4521DisableKeys();
};
using IFeatureForceInclusion4521 = IFeatureForceInclusionFeature4521DisableKeys;
static IFeatureForceInclusionFeature4521DisableKeys ForceInclusion4521;

} // namespace devio
