/*
 * Pairs feature 0x0000 under the Verrin++ protocol with Feature0000VerrinRoot through the
 * force-inclusion class.
 */
#include "devio/Source/Features/Feature0000VerrinRoot.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature0000VerrinRoot, regVerrinPP0x0000, IFeature0000Root, 0x0000,
                   Feature0000VerrinRoot, FeatureProtocol::Verpp)

} // namespace devio
