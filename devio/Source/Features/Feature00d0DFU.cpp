/*
 * Implements feature 0x00D0, the firmware transfer: function 4 starts it, functions 0 to 3 carry
 * data packets, and function 5 restarts the device without awaiting a reply. Every start and data
 * call goes through command, which decodes a reply into the status at byte 4 plus the whole
 * payload. The blocking forms wait through wait_keeping_error, and the outputs change only on
 * success. Packet answers from DFUSendPacketAsync and device reports carrying a packet number both
 * reach Report subscribers through report_status.
 */
#include "devio/Source/Features/Feature00d0DFU.h"

#include <type_traits>
#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion00d0, regHIDPP200x00d0, IFeature00d0DFU, 0x00D0, Feature00d0DFU,
                   FeatureProtocol::Hpp20)

namespace feature00d0_detail {

constexpr const char* kTag = "Feature00d0DFU";
constexpr unsigned kInfo = 2;

constexpr int kStart = 4;
constexpr int kRestart = 5;
// Data packets rotate through functions 0 to 3 by the two low bits of their number.
constexpr unsigned int kDataFunctionMask = 3;
// A device report starts with a four-byte big-endian packet number. The status byte follows at
// index 4.
constexpr std::size_t kPacketNumberAt = 0;
constexpr std::size_t kPacketNumberSize = 4;
constexpr std::size_t kStatusAt = 4;
constexpr const char* kStatusJob = "IFeature00d0DFU::Report::onDfuStatus";

// data keeps the entire payload, including the bytes ahead of the status, so subscribers and
// callers see it unchanged.
IIFeature00d0DFU::DfuCmdDataResult decoded(std::vector<Byte> payload) {
    IIFeature00d0DFU::DfuCmdDataResult result;
    result.status = static_cast<DfuStatus>(wire::byte_at(payload, kStatusAt));
    result.data = std::move(payload);
    return result;
}

// Uses only the low two bits. For example, packet 6 goes on function 2 and packet 8 on function 0.
int data_function(unsigned int packet) {
    return static_cast<int>(packet & kDataFunctionMask);
}

// The wait of the start and data commands: unlike the library's other synchronous forms it keeps an
// earlier error until a failure of its own replaces it, and lets other exceptions through; the
// update core reads them so. A failure leaves the caller's outputs alone.
template <typename T, typename OnValue>
bool wait_keeping_error(future<T> answer, const executor& internal_queue, OnValue on_value) {
    // If this wait is refused, the answer is ignored and false is returned immediately without
    // touching any output.
    if (detail::refuse_wait_on_queue_thread(answer.get_shared_state().get(), internal_queue)) {
        answer.ignore();
        return false;
    }
    try {
        // A void future has nothing to pass on, so on_value is called with no arguments only after
        // get() completes.
        if constexpr (std::is_void_v<T>) {
            answer.get();
            on_value();
        } else {
            on_value(answer.get());
        }
        return true;
    } catch (const DevioException& failure) {
        failure.extract();
        return false;
    }
}

} // namespace feature00d0_detail

future<IIFeature00d0DFU::DfuCmdDataResult> Feature00d0DFU::command(int function, std::vector<Byte> data) {
    auto answer = send(function, data, Cached::No, {}, {}, 0, RequestOptions::None);
    answer.on(immediate());
    return answer.then(
        [](future<std::vector<Byte>> answered) { return feature00d0_detail::decoded(answered.get()); },
        "decoding Feature00d0DFU answer");
}

// The function number is passed through unchecked, so DfuCmdData can also reach the start or
// restart numbers.
future<IIFeature00d0DFU::DfuCmdDataResult> Feature00d0DFU::DfuCmdData(int function, std::vector<Byte> data) {
    return command(function, std::move(data));
}

future<IIFeature00d0DFU::DfuCmdDataResult> Feature00d0DFU::DfuStart(std::vector<Byte> data) {
    return command(feature00d0_detail::kStart, std::move(data));
}

future<void> Feature00d0DFU::DFUSendPacketAsync(unsigned int packet, std::vector<Byte> data) {
    // The number traced, sent and reported is packet + 1. For example, packet 7 becomes 8 and goes
    // on function 0. 0xFFFFFFFF wraps to 0.
    const unsigned int next = packet + 1;
    DEVIO_TRACE(feature00d0_detail::kTag, feature00d0_detail::kInfo, "DFUSendPacket:Sending packet : 0x%04x",
                next);
    auto answer = DfuCmdData(feature00d0_detail::data_function(next), std::move(data));
    answer.on(immediate());
    // The answer may come after the caller let go of the feature: the continuation keeps it.
    auto self = std::static_pointer_cast<Feature00d0DFU>(shared_from_this());
    // Every answered packet is reported to Report subscribers under its number next, together with
    // the full reply payload.
    return answer.then(
        [self, next](future<DfuCmdDataResult> answered) { self->report_status(next, answered.get().data); },
        "Feature00d0DFU::DFUSendPacketAsync answer");
}

// Unlike DFUSendPacketAsync, this form reports nothing to subscribers. Instead, it stamps the
// packet number into the result it returns.
future<IIFeature00d0DFU::DfuCmdDataResult> Feature00d0DFU::DFUSendPacketAsync_WithResult(unsigned int packet,
                                                                                         std::vector<Byte> data) {
    const unsigned int next = packet + 1;
    DEVIO_TRACE(feature00d0_detail::kTag, feature00d0_detail::kInfo, "DFUSendPacket:Sending packet : 0x%04x",
                next);
    auto answer = DfuCmdData(feature00d0_detail::data_function(next), std::move(data));
    answer.on(immediate());
    return answer.then(
        [next](future<DfuCmdDataResult> answered) {
            DfuCmdDataResult result = answered.get();
            result.packet = next;
            return result;
        },
        "Feature00d0DFU::DFUSendPacketAsync_WithResult answer");
}

// Only the low byte of value goes out. For example, 0x105 sends 0x05.
future<void> Feature00d0DFU::RestartAsync(int value) {
    return sendFeatureCommandNoReply(feature00d0_detail::kRestart, {static_cast<Byte>(value & 0xFF)});
}

// The empty callback means success only says the packet was answered and reported; no status is
// handed back.
bool Feature00d0DFU::DFUSendPacket(unsigned int packet, std::vector<Byte> data) {
    return feature00d0_detail::wait_keeping_error(DFUSendPacketAsync(packet, std::move(data)),
                                                  internal_job_queue(), [] {});
}

bool Feature00d0DFU::DfuStart(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply) {
    return waited(DfuStart(std::move(data)), status, reply);
}

// Restart waits through wait_synchronously rather than wait_keeping_error, so its error handling
// follows the library's usual synchronous forms.
bool Feature00d0DFU::Restart(int value) {
    return wait_synchronously(RestartAsync(value), internal_job_queue());
}

// DfuCmdData0 to DfuCmdData3 send on a fixed function without adding one to any packet number, and
// report nothing to subscribers.
bool Feature00d0DFU::DfuCmdData0(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply) {
    return waited(DfuCmdData(0, std::move(data)), status, reply);
}

bool Feature00d0DFU::DfuCmdData1(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply) {
    return waited(DfuCmdData(1, std::move(data)), status, reply);
}

bool Feature00d0DFU::DfuCmdData2(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply) {
    return waited(DfuCmdData(2, std::move(data)), status, reply);
}

bool Feature00d0DFU::DfuCmdData3(std::vector<Byte> data, DfuStatus& status, std::vector<Byte>* reply) {
    return waited(DfuCmdData(3, std::move(data)), status, reply);
}

// status and reply are assigned only inside the success callback, so a failed wait leaves both as
// the caller had them.
bool Feature00d0DFU::waited(future<DfuCmdDataResult> answer, DfuStatus& status, std::vector<Byte>* reply) {
    return feature00d0_detail::wait_keeping_error(std::move(answer), internal_job_queue(),
                                                  [&](DfuCmdDataResult result) {
                                                      status = result.status;
                                                      write_out(reply, result.data);
                                                  });
}

void Feature00d0DFU::onFeatureReport(int /*function*/, const std::vector<Byte>& payload) {
    // The function number is ignored, and reports shorter than the packet number are dropped.
    if (!wire::has_minimum(payload, feature00d0_detail::kPacketNumberSize)) {
        return;
    }
    // For example, a payload starting 00 00 01 02 reports packet 258 with the whole payload.
    report_status(wire::be32(payload, feature00d0_detail::kPacketNumberAt), payload);
}

void Feature00d0DFU::report_status(unsigned int packet, std::vector<Byte> payload) {
    // The payload is moved into the capture, and every subscriber call receives that same byte
    // vector.
    Producer<Report>::produce([packet, payload = std::move(payload)](
                                  Report* subscriber) { subscriber->onDfuStatus(packet, payload); },
                              feature00d0_detail::kStatusJob);
}

} // namespace devio
