#pragma once

#include <memory>
#include <vector>

#include "devio/Source/Feature.h"

namespace devio {

// HID++ 2.0 feature 0x4522: keys switched off and on again by their usages.
class IFeature4522DKU {
public:
    virtual ~IFeature4522DKU() = default;
    virtual bool GetCapabilities(int& capacity) = 0;
    virtual bool DisableKeys(const std::vector<int>& usages) = 0;
    virtual bool EnableKeys(const std::vector<int>& usages) = 0;
    virtual bool EnableAllKeys() = 0;
};

class Feature4522DisableKeysByUsage : public Feature,
                                      public FeatureCreator<Feature4522DisableKeysByUsage>,
                                      public IFeature4522DKU {
public:
    using Feature::Feature;
    ~Feature4522DisableKeysByUsage() override = default;

    bool GetCapabilities(int& capacity) override;
    // Sent in chunks of 15 usages; stops at the first chunk that fails, and the chunks already sent
    // stay in effect.
    bool DisableKeys(const std::vector<int>& usages) override;
    // One request of at most the device's capacity; usages beyond it are dropped.
    bool EnableKeys(const std::vector<int>& usages) override;
    bool EnableAllKeys() override;
};

class IFeatureForceInclusionFeature4522DisableKeysByUsage {
public:
    IFeatureForceInclusionFeature4522DisableKeysByUsage();
};
using IFeatureForceInclusion4522 = IFeatureForceInclusionFeature4522DisableKeysByUsage;
static IFeatureForceInclusionFeature4522DisableKeysByUsage ForceInclusion4522;

} // namespace devio
