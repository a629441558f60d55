/*
 * Sends a test command as function 0 with the command byte put in front of the caller's
 * parameters, and accepts the reply only when its first byte repeats that command. Each
 * notification is forwarded with its function id and payload to the GenericResponse subscribers.
 */
#include "devio/Source/Features/Feature1800GenericTest.h"

#include <utility>

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1800, regHIDPP200x1800, IFeature1800GenericTest, 0x1800,
                   Feature1800GenericTest, FeatureProtocol::Hpp20)

namespace feature1800_detail {
constexpr int kSendCommand = 0;
} // namespace feature1800_detail

bool Feature1800GenericTest::sendCommand(Byte command, std::vector<Byte> params,
                                         std::vector<Byte>* response) {
    // `params` is taken by value, so putting the command in front leaves the caller's vector
    // unchanged.
    params.insert(params.begin(), command);
    std::vector<Byte> reply;
    // The echo is checked only after the request succeeded; a mismatch fails without filling
    // `response`.
    if (!wire::request(*this, feature1800_detail::kSendCommand, params, reply, 1) ||
        !wire::echo_matches(reply, 0, command)) {
        return false;
    }
    write_out(response, reply);
    return true;
}

void Feature1800GenericTest::onFeatureReport(int event, const std::vector<Byte>& payload) {
    Producer<GenericResponse>::produce(
        [event, payload](GenericResponse* target) { target->onTestResponse(event, payload); },
        "Feature1800GenericTest::GenericResponse::onTestResponse");
}

} // namespace devio
