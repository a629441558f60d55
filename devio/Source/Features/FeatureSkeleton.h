#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/ErrorCode.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Future.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"

// The three shapes every gaming, lighting, racing and audio feature operation takes: a synchronous
// request with its reply minimum, an asynchronous write whose reply is dropped, and a notification
// handed to the subscribers of the feature's own event interface. The feature classes state only
// their parameters, minimums, decoders and job names.
namespace devio::skeleton {

// A reply shorter than `bytes` fails the operation. By default with CommandResponseTooShort (no
// text, system value 0); some operations report another code, and some leave the thread's record
// as the request left it (`error` empty).
struct Minimum {
    std::size_t bytes = 0;
    std::optional<ErrorCode> error = ErrorCode::CommandResponseTooShort;
};

// A minimum that fails silently: false, the record as the successful request left it.
inline Minimum silent_minimum(std::size_t bytes) {
    return {bytes, std::nullopt};
}

inline bool meets(const std::vector<Byte>& reply, const Minimum& minimum) {
    if (reply.size() >= minimum.bytes) {
        return true;
    }
    if (minimum.error) {
        ErrorStatus(*minimum.error).extract();
    }
    return false;
}

// A refused argument: nothing is sent, the outputs stay, and the thread's record keeps the previous
// call's error unless the operation names one of its own.
inline bool refuse() {
    return false;
}

inline bool refuse(ErrorCode code) {
    ErrorStatus(code).extract();
    return false;
}

// An asynchronous operation that fails before sending: a future already failed with `status`.
inline future<void> failed(const ErrorStatus& status) {
    return failed_future(status);
}

// ... with the error a synchronous step left in the thread's record.
inline future<void> failed_with_record() {
    return failed(ErrorStatus(errcode, errcode_str, errcode_sys));
}

// The synchronous skeleton: sends `params` under `function`, waits, and tests the minimum. On true
// `reply` holds the answer from its byte 4 on; on false the record says why (see Minimum).
inline bool request(IIFeature& feature, int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
                    Minimum minimum = {}, Cached cached = Cached::No) {
    return wire::request(feature, function, params, reply, 0, cached) && meets(reply, minimum);
}

// The synchronous skeleton with its decoder: `decode(reply)` writes the outputs only after the
// request and its minimum passed, so a failure leaves them as they were. A decoder that returns bool
// may still refuse the reply's content (with its own error).
template <typename Decode>
bool query(IIFeature& feature, int function, const std::vector<Byte>& params, Minimum minimum, Decode&& decode,
           Cached cached = Cached::No) {
    std::vector<Byte> reply;
    if (!request(feature, function, params, reply, minimum, cached)) {
        return false;
    }
    if constexpr (std::is_same_v<decltype(decode(reply)), bool>) {
        return decode(reply);
    } else {
        decode(reply);
        return true;
    }
}

// A write whose answer is not read: the request's own result.
using wire::command;

// A read of one byte (a count, a mode, a register): reply byte 0, zero-extended, into `value` once
// the request passed; a failure leaves it.
template <typename T>
bool read_byte(IIFeature& feature, int function, const std::vector<Byte>& params, T& value,
               Cached cached = Cached::No) {
    return query(feature, function, params, {1}, [&](const std::vector<Byte>& reply) { value = reply[0]; },
                 cached);
}

// The asynchronous skeleton: queues `params` under `function` (Cached::No, no match indices, priority
// 0) with the supersede predicate `match`, and completes once the device answered, whatever the
// answer holds. The request's failure passes through unchanged; a gone device gives a future that has
// already failed with DeviceRemoved, and nothing is sent. The continuation runs inline on the thread
// that completes the reply, under `job_name`.
inline future<void> send_async(IIFeature& feature, int function, const std::vector<Byte>& params,
                               const char* job_name, IIFeature::MatchFunction match = {}) {
    auto reply = feature.send(function, params, Cached::No, std::move(match), {}, 0, RequestOptions::None);
    reply.on(immediate());
    return reply.then([](future<std::vector<Byte>> answered) { answered.get(); }, job_name);
}

// The supersede predicate of the effect and colour writes: a waiting write with the same first
// parameter byte (zone, cluster) takes the newer write's bytes.
inline bool same_first_byte(const std::vector<Byte>& waiting, const std::vector<Byte>& added) {
    return !waiting.empty() && !added.empty() && waiting.front() == added.front();
}

// The parameters of the effect writes: zone (or cluster) and effect index as their low bytes, then
// the caller's setting bytes as they are.
inline std::vector<Byte> effect_params(int zone, int effect, const std::vector<Byte>& settings) {
    return wire::joined({static_cast<Byte>(zone), static_cast<Byte>(effect)}, settings);
}

// The effect description of the lighting features: id, attributes and parameter from reply bytes 2
// to 7, the first two not examined.
template <typename EffectInfo>
void decode_effect_info(const std::vector<Byte>& reply, EffectInfo& info) {
    info.effectId = wire::be16(reply, 2);
    info.attributes = wire::be16(reply, 4);
    info.parameter = wire::be16(reply, 6);
}

// The notification skeleton: a notification of `listed` with at least `minimum` payload bytes
// becomes one job named `job_name` per subscriber of `producer`, carrying `call` (which holds its own
// copies of the decoded arguments). Anything else is dropped silently. True when produced.
template <typename Event>
bool notify(Producer<Event>& producer, int function, const std::vector<Byte>& payload, int listed,
            std::size_t minimum, const std::string& job_name,
            const std::function<std::function<void(Event*)>(const std::vector<Byte>&)>& call) {
    if (function != listed || payload.size() < minimum) {
        return false;
    }
    producer.produce(call(payload), job_name);
    return true;
}

// The event call of the notifications that hand their payload on undecoded: `method` with a copy.
template <typename Event>
std::function<std::function<void(Event*)>(const std::vector<Byte>&)>
whole_payload(void (Event::*method)(const std::vector<Byte>&)) {
    return [method](const std::vector<Byte>& payload) {
        return [method, copy = payload](Event* subscriber) { (subscriber->*method)(copy); };
    };
}

// The single 16-bit settings of the racing features: read from reply bytes 0-1 into `out` (skipped
// when null), written as two parameter bytes, both high byte first.
inline bool read_be16(IIFeature& feature, int function, unsigned short* out, Minimum minimum = {},
                      Cached cached = Cached::No) {
    return query(
        feature, function, {}, minimum, [out](const std::vector<Byte>& reply) { write_out(out, wire::be16(reply, 0)); },
        cached);
}

inline bool write_be16(IIFeature& feature, int function, unsigned int value) {
    std::vector<Byte> params;
    wire::append_be16(params, value);
    return command(feature, function, params);
}

// The event call of the notifications that announce one 16-bit value in payload bytes 0-1.
template <typename Event>
std::function<std::function<void(Event*)>(const std::vector<Byte>&)>
be16_value(void (Event::*method)(unsigned short)) {
    return [method](const std::vector<Byte>& payload) {
        const unsigned short value = wire::be16(payload, 0);
        return [method, value](Event* subscriber) { (subscriber->*method)(value); };
    };
}

} // namespace devio::skeleton
