/*
 * Implements feature 0x80A3 over the shared skeleton. Each getter checks its output pointers,
 * sends the axis as the first parameter byte where there is one, and decodes a reply of a fixed
 * minimum length into the outputs. A null output fails through skeleton::refuse before any request
 * goes out. SetAxisParameters sends five bytes and decodes nothing.
 */
#include "devio/Source/Features/Feature80A3LegacyAxisResponseCurve.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion80A3, regHIDPP200x80A3, IFeature80A3LegacyAxisResponseCurve, 0x80A3,
                   Feature80A3LegacyAxisResponseCurve, FeatureProtocol::Hpp20)

namespace feature80a3_detail {

constexpr int kGetInfo = 0;
constexpr int kGetAxisInfo = 1;
constexpr int kGetAxisParameters = 2;
constexpr int kSetAxisParameters = 3;
constexpr int kGetCalculatedValue = 4;

// No reply is read past its end: a shorter one fails as too short.
constexpr std::size_t kInfoBytes = 1;
constexpr std::size_t kAxisInfoBytes = 6;
constexpr std::size_t kParameterBytes = 4;
constexpr std::size_t kCalculatedBytes = 2;

} // namespace feature80a3_detail

Feature80A3LegacyAxisResponseCurve::Feature80A3LegacyAxisResponseCurve(int id, Byte index,
                                                                       std::weak_ptr<IDevice> device,
                                                                       FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature80A3LegacyAxisResponseCurve::GetInfo(int* value) {
    if (!value) {
        return skeleton::refuse();
    }
    // The single reply byte becomes the whole value, so it lies in 0 to 255.
    return skeleton::query(*this, feature80a3_detail::kGetInfo, {}, {feature80a3_detail::kInfoBytes},
                           [&](const std::vector<Byte>& reply) { *value = reply[0]; });
}

bool Feature80A3LegacyAxisResponseCurve::GetAxisInfo(int axis, int* value1, int* value2, int* value3,
                                                     axis_properties* properties) {
    if (!value1 || !value2 || !value3 || !properties) {
        return skeleton::refuse();
    }
    // The axis is cast to Byte to form the one request byte.
    return skeleton::query(*this, feature80a3_detail::kGetAxisInfo, {static_cast<Byte>(axis)},
                           {feature80a3_detail::kAxisInfoBytes}, [&](const std::vector<Byte>& reply) {
                               *value1 = wire::be16(reply, 0);
                               *value2 = wire::be16(reply, 2);
                               *value3 = reply[4];
                               // The reply layout is two 16-bit fields at bytes 0 and 2, then
                               // single bytes at 4 and 5; the last byte fills the properties
                               // record.
                               properties->value = reply[5];
                           });
}

bool Feature80A3LegacyAxisResponseCurve::GetAxisParameters(int axis, axis_parameters* parameters) {
    if (!parameters) {
        return skeleton::refuse();
    }
    return skeleton::query(*this, feature80a3_detail::kGetAxisParameters, {static_cast<Byte>(axis)},
                           {feature80a3_detail::kParameterBytes}, [&](const std::vector<Byte>& reply) {
                               parameters->parameter1 = reply[0];
                               parameters->parameter2 = reply[1];
                               parameters->parameter3 = reply[2];
                               // Only bit 0 of byte 3 counts: 0x03 gives true and 0x02 gives
                               // false.
                               parameters->flag = (reply[3] & 0x01) != 0;
                           });
}

bool Feature80A3LegacyAxisResponseCurve::SetAxisParameters(int axis, const axis_parameters& parameters) {
    // Sends five bytes: the axis, the three parameters each cast to Byte, and the flag as 1 or 0,
    // the same bit that GetAxisParameters reads back.
    return skeleton::command(*this, feature80a3_detail::kSetAxisParameters,
                             {static_cast<Byte>(axis), static_cast<Byte>(parameters.parameter1),
                              static_cast<Byte>(parameters.parameter2),
                              static_cast<Byte>(parameters.parameter3),
                              static_cast<Byte>(parameters.flag ? 1 : 0)});
}

bool Feature80A3LegacyAxisResponseCurve::GetCalculatedValue(int axis, int input, int* output) {
    if (!output) {
        return skeleton::refuse();
    }
    // The request is the axis byte followed by the input as a 16-bit field; the first two reply
    // bytes form the output.
    std::vector<Byte> params{static_cast<Byte>(axis)};
    wire::append_be16(params, static_cast<unsigned int>(input));
    return skeleton::query(*this, feature80a3_detail::kGetCalculatedValue, params,
                           {feature80a3_detail::kCalculatedBytes},
                           [&](const std::vector<Byte>& reply) { *output = wire::be16(reply, 0); });
}

} // namespace devio
