#pragma once

#include <vector>

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/Types.h"

// What the backlight features 0x1982 and 0x1983 read alike: flag bytes (bit i is flag i) and the
// information notification.
namespace devio::backlight {

inline constexpr std::size_t kInfoEventMinimum = 3;

// Whether a notification is the information event (event 0 with at least three bytes). A shorter one
// sets the delivering thread's last-error record before the event number is looked at; another
// event number is traced as unsupported under the caller's tag and function text.
inline bool is_info_event(int event, const std::vector<Byte>& payload, const char* tag, const char* function) {
    constexpr int kInfoEvent = 0;
    constexpr unsigned kError = 0;
    if (!wire::has_minimum(payload, kInfoEventMinimum)) {
        return false;
    }
    if (event != kInfoEvent) {
        if (GetLoggingEnabled()) {
            xTrace2a(tag, kError, function, "Received unsupported event_id = %d", event);
        }
        return false;
    }
    return true;
}

inline bool bit(Byte byte, unsigned index) {
    return (byte >> index & 1u) != 0;
}

// The flags packed from bit 0 up.
template <typename... Flags>
Byte packed(Flags... flags) {
    unsigned value = 0;
    unsigned index = 0;
    ((value |= (flags ? 1u : 0u) << index++), ...);
    return static_cast<Byte>(value);
}

} // namespace devio::backlight
