/*
 * Sends each function of feature 0x1816 as one uncached request and returns a future built on the
 * reply's future. The setters go through send_dropping_reply, which throws away the payload but
 * keeps the outcome. GetPrepairingData instead decodes the payload with decode_prepairing_data.
 */
#include "devio/Source/Features/Feature1816BleProPrepairing.h"

#include <utility>

#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1816, regHIDPP200x1816, IFeature1816BleProPrepairing, 0x1816,
                   Feature1816BleProPrepairing, FeatureProtocol::Hpp20)

namespace feature1816_detail {

constexpr int kPrepairingManagement = 0;
constexpr int kSetLTK = 1;
constexpr int kSetIRKRemote = 2;
constexpr int kSetIRKLocal = 3;
constexpr int kSetCSRKRemote = 4;
constexpr int kSetCSRKLocal = 5;
constexpr int kSetPrepairingData = 6;
constexpr int kGetPrepairingData = 7;

constexpr std::size_t kPayloadFloor = 16;
constexpr std::size_t kDataStart = 1;

// Job names given to the continuations.
constexpr const char* kDroppedReplyJob = "Feature1816BleProPrepairing reply";
constexpr const char* kDataReplyJob = "decoding Feature1816BleProPrepairing::GetPrepairingData response";

} // namespace feature1816_detail

future<void> Feature1816BleProPrepairing::send_dropping_reply(int function, const std::vector<Byte>& params,
                                                              RequestOptions options) {
    auto reply = send(function, params, Cached::No, {}, {}, 0, options);
    reply.on(immediate());
    // get() is called so that a failed request also fails the returned future; the payload itself
    // is thrown away.
    return reply.then([](future<std::vector<Byte>> answered) { answered.get(); },
                      feature1816_detail::kDroppedReplyJob);
}

future<void> Feature1816BleProPrepairing::PrepairingManagement(int selector,
                                                               PrepairingManagementControl control) {
    // Two parameter bytes: the low byte of selector, then the control value.
    return send_dropping_reply(feature1816_detail::kPrepairingManagement,
                               {static_cast<Byte>(selector & 0xFF), static_cast<Byte>(control)},
                               RequestOptions::None);
}

future<void> Feature1816BleProPrepairing::SetLTK(std::vector<Byte> key) {
    return send_dropping_reply(feature1816_detail::kSetLTK, key, RequestOptions::Sensitive);
}

future<void> Feature1816BleProPrepairing::SetIRKRemote(std::vector<Byte> key) {
    return send_dropping_reply(feature1816_detail::kSetIRKRemote, key, RequestOptions::Sensitive);
}

future<void> Feature1816BleProPrepairing::SetIRKLocal(std::vector<Byte> key) {
    return send_dropping_reply(feature1816_detail::kSetIRKLocal, key, RequestOptions::Sensitive);
}

future<void> Feature1816BleProPrepairing::SetCSRKRemote(std::vector<Byte> key) {
    return send_dropping_reply(feature1816_detail::kSetCSRKRemote, key, RequestOptions::Sensitive);
}

future<void> Feature1816BleProPrepairing::SetCSRKLocal(std::vector<Byte> key) {
    return send_dropping_reply(feature1816_detail::kSetCSRKLocal, key, RequestOptions::Sensitive);
}

future<void> Feature1816BleProPrepairing::SetPrepairingData(PrepairingData data) {
    // One type byte, then the data as given, so 3 data bytes make a 4-byte request.
    return send_dropping_reply(feature1816_detail::kSetPrepairingData,
                               wire::joined({static_cast<Byte>(data.type)}, data.data), RequestOptions::None);
}

future<PrepairingData> Feature1816BleProPrepairing::GetPrepairingData(PrepairingDataType type) {
    auto reply = send(feature1816_detail::kGetPrepairingData, {static_cast<Byte>(type)}, Cached::No, {}, {},
                      0, RequestOptions::None);
    reply.on(immediate());
    // A failed request surfaces at get() and fails the returned future; otherwise the payload is
    // decoded.
    return reply.then(
        [](future<std::vector<Byte>> answered) { return decode_prepairing_data(answered.get()); },
        feature1816_detail::kDataReplyJob);
}

PrepairingData Feature1816BleProPrepairing::decode_prepairing_data(std::vector<Byte> payload) {
    // Padding only ever lengthens the payload. A 3-byte payload {t, a, b} decodes as type t with
    // data a, b and 13 zeros, while a 20-byte payload keeps all 19 data bytes. An empty payload
    // gives type 0 and 15 zeros.
    if (payload.size() < feature1816_detail::kPayloadFloor) {
        payload.resize(feature1816_detail::kPayloadFloor, Byte{0});
    }
    return {static_cast<PrepairingDataType>(payload[0]),
            wire::bytes_from(payload, feature1816_detail::kDataStart)};
}

} // namespace devio
