#pragma once

#include <memory>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/Feature0000Root.h"
#include "devio/Source/IDevice.h"

namespace devio {

// A feature version not learned yet: the features that learn theirs from the Root start here.
inline constexpr int kFeatureVersionUnknown = 255;

// The version the device's Root feature gives for the feature id, else kFeatureVersionUnknown with
// the reason in the thread's last-error record (device gone, no Root, a failed request). A gone
// device asks nothing.
inline int root_feature_version(const std::shared_ptr<IDevice>& device, unsigned int id, Cached cached) {
    if (!device) {
        ErrorStatus(ErrorCode::DeviceRemoved).extract();
        return kFeatureVersionUnknown;
    }
    const auto root = device->feature<IFeature0000Root>();
    if (!root) {
        return kFeatureVersionUnknown;
    }
    unsigned int version = 0;
    if (!root->GetFeature(id, nullptr, nullptr, nullptr, nullptr, &version, cached)) {
        return kFeatureVersionUnknown;
    }
    return static_cast<int>(version);
}

} // namespace devio
