/*
 * Turns the receiver's asynchronous sends into blocking calls and checks replies, recording each
 * failure in the last-error record through ErrorStatus. send_and_wait blocks on the device's
 * internal job queue and gives an empty vector on failure; answered builds on it and adds the
 * short-report size check from too_short. refuse_null guards the command functions against a null
 * device, and padded and exactly reshape replies so fixed offsets can be read.
 */
#include "devio/Source/HPP10Wire.h"

#include "devio/Source/SyncWait.h"

namespace devio::hpp10 {

std::vector<Byte> send_and_wait(const std::shared_ptr<IDevice>& device, const std::vector<Byte>& request,
                                RequestOptions options) {
    return wait_synchronously(send(device, request, {}, options), device->internal_job_queue());
}

bool answered(const std::shared_ptr<IDevice>& device, const std::vector<Byte>& request, std::vector<Byte>& reply,
              RequestOptions options) {
    // An empty reply fails first, leaving the send's own error in place; too_short is only reached
    // for a non-empty reply.
    reply = send_and_wait(device, request, options);
    return !reply.empty() && !too_short(reply, kShortSize);
}

bool answered(const std::shared_ptr<IDevice>& device, const std::vector<Byte>& request) {
    std::vector<Byte> reply;
    return answered(device, request, reply);
}

bool refuse_null(const std::shared_ptr<IDevice>& device, const char* signature, StaticText text,
                 const char* exit_line) {
    // A non-null device returns false with no error recorded and no trace.
    if (device) {
        return false;
    }
    ErrorStatus(ErrorCode::Hpp10InvalidParamValue, text).extract();
    trace(signature, "%s", exit_line);
    return true;
}

bool too_short(const std::vector<Byte>& reply, std::size_t minimum) {
    if (reply.size() >= minimum) {
        return false;
    }
    ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
    return true;
}

std::vector<Byte> padded(std::vector<Byte> reply, std::size_t size) {
    if (reply.size() < size) {
        reply.resize(size, 0);
    }
    return reply;
}

std::vector<Byte> exactly(std::vector<Byte> reply, std::size_t size) {
    // resize both pads with zeros and cuts, unlike padded, which never shrinks.
    reply.resize(size, 0);
    return reply;
}

} // namespace devio::hpp10
