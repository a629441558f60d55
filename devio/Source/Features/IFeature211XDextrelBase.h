#pragma once

#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

// The operations that the two ratchet-control features 0x2110 and 0x2111 share, so that a client
// drives either the same way. Mode, parameter and torque are the device's numbers, passed through.
class IFeature211XDextrelBase {
public:
    virtual ~IFeature211XDextrelBase() = default;
    virtual bool GetCapabilities(bool* flag, Byte* first, Byte* second, Byte* third) = 0;
    virtual bool GetRatchetControlMode(unsigned int* mode, Byte* parameter, Byte* torque) = 0;
    // The outputs are what the device answers, not what was sent.
    virtual bool SetRatchetControlMode(unsigned int mode, Byte parameter, Byte torque, unsigned int* modeOut,
                                       Byte* parameterOut, Byte* torqueOut) = 0;
};

namespace dextrel {

// Sends a mode read or write and decodes the reply, whose minimum is 2 bytes without torque and 3
// with it; the torque output is written only by the feature that has one.
inline bool exchange_mode(Feature& feature, int function, const std::vector<Byte>& params, bool with_torque,
                          unsigned int* mode, Byte* parameter, Byte* torque) {
    std::vector<Byte> payload;
    if (!feature.sendFeatureCommand(function, params, payload, Cached::No)) {
        return false;
    }
    if (!wire::has_minimum(payload, with_torque ? 3 : 2)) {
        return false;
    }
    write_out(mode, static_cast<unsigned int>(payload[0]));
    write_out(parameter, payload[1]);
    if (with_torque) {
        write_out(torque, payload[2]);
    }
    return true;
}

} // namespace dextrel

} // namespace devio
