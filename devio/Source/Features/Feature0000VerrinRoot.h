#pragma once

#include "devio/Source/Features/Feature0000Root.h"

namespace devio {

// The Root of a Verrin++ device: the same operations, made for protocol 3, so that its errors are
// read as Verrin++ errors.
class Feature0000VerrinRoot : public Feature0000Root, public FeatureCreator<Feature0000VerrinRoot> {
public:
    using Feature0000Root::Feature0000Root;
    ~Feature0000VerrinRoot() override = default;
};

class IFeatureForceInclusionFeature0000VerrinRoot {
public:
    IFeatureForceInclusionFeature0000VerrinRoot();
};
static IFeatureForceInclusionFeature0000VerrinRoot ForceInclusionFeature0000VerrinRoot;

} // namespace devio
