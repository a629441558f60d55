#pragma once

#include <atomic>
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

// The version of a feature that learns it from the Root on first use: unknown until a lookup
// succeeds, and asked again on every query until then. Atomic, so two first queries at once both
// end with the device's version (or with unknown when the lookups failed).
class RootVersionCache {
public:
    explicit RootVersionCache(unsigned int id) : m_id(id) {}

    int get(const std::shared_ptr<IDevice>& device) {
        if (m_version.load() == kFeatureVersionUnknown) {
            learn(device);
        }
        return m_version.load();
    }

    // Asks the Root (Cached::No); a failed lookup or an answer of unknown keeps what was there.
    void learn(const std::shared_ptr<IDevice>& device) {
        const int asked = root_feature_version(device, m_id, Cached::No);
        if (asked != kFeatureVersionUnknown) {
            m_version.store(asked);
        }
    }

private:
    const unsigned int m_id;
    std::atomic<int> m_version{kFeatureVersionUnknown};
};

} // namespace devio
