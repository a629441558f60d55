#pragma once

// The tag and levels of every trace line of the update core.
namespace update_trace {

inline constexpr const char* kTag = "Untagged";
inline constexpr unsigned kError = 0;
inline constexpr unsigned kWarning = 1;
inline constexpr unsigned kInfo = 2;
inline constexpr unsigned kDebug = 3;

} // namespace update_trace
