#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Feature.h"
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

// The synchronous skeleton: sends `params` under `function`, waits, and tests the minimum. On true
// `reply` holds the answer from its byte 4 on; on false the record says why (see Minimum).
inline bool request(IIFeature& feature, int function, const std::vector<Byte>& params, std::vector<Byte>& reply,
                    Minimum minimum = {}, Cached cached = Cached::No) {
    reply.clear();
    if (!feature.sendFeatureCommand(function, params, reply, cached)) {
        return false;
    }
    return meets(reply, minimum);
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
inline bool command(IIFeature& feature, int function, const std::vector<Byte>& params) {
    std::vector<Byte> reply;
    return feature.sendFeatureCommand(function, params, reply, Cached::No);
}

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

} // namespace devio::skeleton
