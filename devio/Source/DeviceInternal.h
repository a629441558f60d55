#pragma once

// Shared by the files that make up devio::Device; not part of its interface.

#include <algorithm>
#include <string>
#include <vector>

#include "devio/Source/Future.h"
#include "devio/Source/Hex.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Types.h"

namespace devio {
// The write being made on this thread is a sensitive request's (set by the command attempt around
// the hardware device's write): transports show only its header.
bool sensitive_write_in_progress();
} // namespace devio

namespace devio::device_internal {

inline constexpr const char* kTag = "Device";
inline constexpr const char* kTimeoutTag = "Timeout";
inline constexpr unsigned kWarning = 1;
inline constexpr unsigned kInfo = 2;
inline constexpr unsigned kDebug = 3;
inline constexpr unsigned kVerbose = 4;

// What the Connect subscribers were told last.
inline constexpr int kReportedNothing = 0;
inline constexpr int kReportedDisconnected = 1;
inline constexpr int kReportedConnected = 2;

inline constexpr unsigned int kDefaultCommandTimeoutMs = 3000;
inline constexpr unsigned int kRaisedCommandTimeoutMs = 6000;

// The bytes of a report that a trace or a monitor copy may show: a sensitive one shows only its
// header.
inline std::vector<Byte> shown_bytes(const std::vector<Byte>& bytes, bool sensitive) {
    if (!sensitive) {
        return bytes;
    }
    return {bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), hidpp::kHeaderSize))};
}

inline std::string shown_hex(const std::vector<Byte>& bytes, bool sensitive) {
    const auto shown = shown_bytes(bytes, sensitive);
    return hex_bytes_lowercase(shown.data(), shown.size());
}

inline future<void> ready_future() {
    promise<void> done;
    done.set_value();
    return done.get_future();
}

inline const char* true_false(bool value) {
    return value ? "true" : "false";
}

} // namespace devio::device_internal
