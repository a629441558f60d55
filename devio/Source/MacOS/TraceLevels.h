#pragma once

namespace devio::trace_level {

// The trace levels of the HID transports.
inline constexpr unsigned kError = 0;
inline constexpr unsigned kWarning = 1;
inline constexpr unsigned kInfo = 2;
inline constexpr unsigned kDebug = 3;
inline constexpr unsigned kVerbose = 4;

} // namespace devio::trace_level
