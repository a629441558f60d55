#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Feature.h"
#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"

// What the headset audio features share: one-byte values both ways, operations whose outputs are
// all required, notifications that report a short payload as an error, and the level report of the
// jack and microphone features.
namespace devio::audio {

// A notification shorter than the bytes its handling reads: CommandResponseTooShort on the
// delivering thread, and no event.
inline bool too_short(const std::vector<Byte>& payload, std::size_t bytes) {
    if (payload.size() >= bytes) {
        return false;
    }
    ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
    return true;
}

// A null output refuses the call before anything is sent; the record stays as it was.
template <typename... Out>
bool all_given(Out*... outs) {
    return ((outs != nullptr) && ...);
}

// Each int argument as its low byte, in order.
template <typename... Int>
std::vector<Byte> low_bytes(Int... values) {
    return {static_cast<Byte>(values)...};
}

// A request whose reply bytes 0 to n - 1 go, zero-extended, to its n outputs in order; it needs
// those n bytes.
inline bool read_bytes(IIFeature& feature, int function, const std::vector<Byte>& params,
                       std::initializer_list<int*> outs) {
    for (int* out : outs) {
        if (!out) {
            return skeleton::refuse();
        }
    }
    return skeleton::query(feature, function, params, {outs.size()}, [outs](const std::vector<Byte>& reply) {
        std::size_t at = 0;
        for (int* out : outs) {
            *out = wire::byte_at(reply, at++);
        }
    });
}

// A one-byte getter: reply byte 0, zero-extended, into `out`; it needs that byte.
inline bool read_byte(IIFeature& feature, int function, int& out) {
    return read_bytes(feature, function, {}, {&out});
}

// The four operations of the jack and microphone features: a count, the information of one item,
// and the reading and setting of one adjustable part of it.
inline bool count(IIFeature& feature, int* out) {
    return read_bytes(feature, 0, {}, {out});
}

inline bool info(IIFeature& feature, int item, int* first, int* second) {
    return read_bytes(feature, 1, low_bytes(item), {first, second});
}

inline bool part_info(IIFeature& feature, int item, int part, int* first, int* second, int* third,
                      int* fourth) {
    return read_bytes(feature, 2, low_bytes(item, part), {first, second, third, fourth});
}

inline bool set_part_info(IIFeature& feature, int item, int part, int value, int* first, int* second,
                          int* third) {
    return read_bytes(feature, 3, low_bytes(item, part, value), {first, second, third});
}

// The level report of the jack and microphone features, function 0: the selector (byte 0), the
// flag (byte 1 equal to 1) and the levels (bytes 2 to the end, possibly none). An empty payload is
// an error whatever its function.
template <typename Event>
void level_report(Producer<Event>& producer, int function, const std::vector<Byte>& payload,
                  void (Event::*method)(int, bool, std::vector<int>), const char* job_name) {
    constexpr int kLevels = 0;
    constexpr std::size_t kLevelsFrom = 2;
    if (too_short(payload, 1) || function != kLevels || too_short(payload, kLevelsFrom)) {
        return;
    }
    const int selector = payload[0];
    const bool flag = payload[1] == 1;
    std::vector<int> levels(payload.begin() + kLevelsFrom, payload.end());
    producer.produce([method, selector, flag,
                      levels](Event* subscriber) { (subscriber->*method)(selector, flag, levels); },
                     job_name);
}

} // namespace devio::audio
