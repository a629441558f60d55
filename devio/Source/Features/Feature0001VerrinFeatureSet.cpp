/*
 * Pairs feature 0x0001 under Verrin++ with Feature0001VerrinFeatureSet through its force-inclusion
 * class.
 */
#include "devio/Source/Features/Feature0001VerrinFeatureSet.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature0001VerrinFeatureSet, regVerrinPP0x0001,
                   IFeature0001FeatureSet, 0x0001, Feature0001VerrinFeatureSet, FeatureProtocol::Verpp)

} // namespace devio
