/*
 * Sends a manufacturing command as the request's function id itself, with the caller's parameters
 * unchanged, and hands the whole reply back. Each notification goes unfiltered to the
 * GenericResponse subscribers.
 */
#include "devio/Source/Features/Feature1801ManufacturingMode.h"

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1801, regHIDPP200x1801, IFeature1801ManufacturingMode, 0x1801,
                   Feature1801ManufacturingMode, FeatureProtocol::Hpp20)

namespace feature1801_detail {
// The function id has four bits: a larger command would go out as another one.
constexpr Byte kCommandLimit = 16;
} // namespace feature1801_detail

bool Feature1801ManufacturingMode::sendCommand(Byte command, std::vector<Byte> params,
                                               std::vector<Byte>* response) {
    // Commands of 16 and above are refused before anything is sent, with an invalid-argument
    // status recorded; for example, 16 fails here instead of reaching the device as another
    // function.
    if (command >= feature1801_detail::kCommandLimit) {
        ErrorStatus(ErrorCode::Hpp20InvalidArgument).extract();
        return false;
    }
    std::vector<Byte> reply;
    if (!wire::request(*this, command, params, reply, 1)) {
        return false;
    }
    // No echo of the command is checked; any successful reply is copied out whole.
    write_out(response, reply);
    return true;
}

void Feature1801ManufacturingMode::onFeatureReport(int event, const std::vector<Byte>& payload) {
    Producer<GenericResponse>::produce(
        [event, payload](GenericResponse* target) { target->onTestResponse(event, payload); },
        "Feature1801ManufacturingMode::GenericResponse::onTestResponse");
}

} // namespace devio
