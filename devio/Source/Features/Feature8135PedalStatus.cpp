/*
 * Reads the status of every pedal port in one request: the reply's first byte counts the ports,
 * and each port follows as two bytes. The output vector is touched only after the whole list is
 * known to be present. A refused reply therefore leaves it as it was.
 */
#include "devio/Source/Features/Feature8135PedalStatus.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8135, regHIDPP200x8135, IFeature8135PedalStatus, 0x8135,
                   Feature8135PedalStatus, FeatureProtocol::Hpp20)

namespace feature8135_detail {

constexpr int kGetPedalStatus = 0;
// Each port takes two bytes after the count byte.
constexpr std::size_t kPortBytes = 2;

} // namespace feature8135_detail

Feature8135PedalStatus::Feature8135PedalStatus(int id, Byte index, std::weak_ptr<IDevice> device,
                                               FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8135PedalStatus::getPedalStatus(std::vector<PortInfo>* ports) {
    if (!ports) {
        return skeleton::refuse();
    }
    // An empty reply, or one that holds fewer ports than it counts, is refused without a code.
    return skeleton::query(*this, feature8135_detail::kGetPedalStatus, {}, skeleton::silent_minimum(1),
                           [&](const std::vector<Byte>& reply) {
                               // Worked example: reply 02 0A 0B 0C 0D has count 2, needs 1 + 2*2 =
                               // 5 bytes, and yields ports {0x0A, 0x0B} and {0x0C, 0x0D}.
                               const std::size_t count = reply[0];
                               if (reply.size() < 1 + feature8135_detail::kPortBytes * count) {
                                   return false;
                               }
                               // Cleared only here, after the length test, so the new list
                               // replaces old entries rather than being appended to them.
                               ports->clear();
                               for (std::size_t port = 0; port < count; ++port) {
                                   ports->push_back({reply[1 + feature8135_detail::kPortBytes * port],
                                                     reply[2 + feature8135_detail::kPortBytes * port]});
                               }
                               return true;
                           });
}

} // namespace devio
