#pragma once

#include "devio/Source/Features/Feature0001FeatureSet.h"

namespace devio {

// The FeatureSet of a Verrin++ device: the same operations, made for protocol 3, whose answers
// count the Root and list several records.
class Feature0001VerrinFeatureSet : public Feature0001FeatureSet,
                                    public FeatureCreator<Feature0001VerrinFeatureSet> {
public:
    using Feature0001FeatureSet::Feature0001FeatureSet;
    ~Feature0001VerrinFeatureSet() override = default;
};

class IFeatureForceInclusionFeature0001VerrinFeatureSet {
public:
    IFeatureForceInclusionFeature0001VerrinFeatureSet();
};
static IFeatureForceInclusionFeature0001VerrinFeatureSet ForceInclusionFeature0001VerrinFeatureSet;

} // namespace devio
