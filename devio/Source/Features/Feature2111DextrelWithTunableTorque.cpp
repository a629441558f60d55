/*
 * Implements feature 0x2111, where function 0 is a capabilities read, so the ratchet mode get and
 * set sit at functions 1 and 2. Capabilities are parsed here. Both mode calls go through the
 * shared dextrel exchange with the torque flag true, so torque is sent on set and has an output on
 * both.
 */
#include "devio/Source/Features/Feature2111DextrelWithTunableTorque.h"

#include <utility>
#include <vector>

#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature2111DextrelWithTunableTorque, regHIDPP200x2111,
                   IFeature2111DextrelWithTunableTorque, 0x2111, Feature2111DextrelWithTunableTorque,
                   FeatureProtocol::Hpp20)

namespace feature2111_detail {

constexpr int kGetCapabilities = 0;
constexpr int kGetRatchetControlMode = 1;
constexpr int kSetRatchetControlMode = 2;
constexpr std::size_t kCapabilitiesMinimum = 4;

} // namespace feature2111_detail

Feature2111DextrelWithTunableTorque::Feature2111DextrelWithTunableTorque(int id, Byte index,
                                                                         std::weak_ptr<IDevice> device,
                                                                         FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature2111DextrelWithTunableTorque::GetCapabilities(bool* flag, Byte* first, Byte* second, Byte* third) {
    std::vector<Byte> payload;
    // Returns false when the command fails or the reply has fewer than four bytes, and no output
    // is written then.
    if (!sendFeatureCommand(feature2111_detail::kGetCapabilities, {}, payload, Cached::No) ||
        !wire::has_minimum(payload, feature2111_detail::kCapabilitiesMinimum)) {
        return false;
    }
    // Only bit 0 of byte 0 is the flag: a reply of 0x03, 10, 20, 30 gives true, 10, 20, 30.
    write_out(flag, (payload[0] & 0x01) != 0);
    write_out(first, payload[1]);
    write_out(second, payload[2]);
    write_out(third, payload[3]);
    return true;
}

bool Feature2111DextrelWithTunableTorque::GetRatchetControlMode(unsigned int* mode, Byte* parameter, Byte* torque) {
    return dextrel::exchange_mode(*this, feature2111_detail::kGetRatchetControlMode, {}, true, mode,
                                  parameter, torque);
}

bool Feature2111DextrelWithTunableTorque::SetRatchetControlMode(unsigned int mode, Byte parameter, Byte torque,
                                                                unsigned int* modeOut, Byte* parameterOut,
                                                                Byte* torqueOut) {
    // Sends three bytes: the mode cut to its low byte, then the parameter, then the torque.
    return dextrel::exchange_mode(*this, feature2111_detail::kSetRatchetControlMode,
                                  {static_cast<Byte>(mode), parameter, torque}, true, modeOut, parameterOut,
                                  torqueOut);
}

} // namespace devio
