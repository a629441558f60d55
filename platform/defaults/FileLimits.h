#pragma once

#include <cstddef>

namespace platform {

// Bounds on the settings, cache and consent files the system reads. Each of them holds a few keys, so
// a file past either bound is damaged: it reads as absent, and the system never takes the time, the
// memory or the stack such a file would cost.

// The largest such file read, 4 MiB.
inline constexpr std::size_t kLargestSettingsFile = std::size_t{4} << 20;

// The deepest nesting of containers in such a file: settings nest a few dictionaries deep, and the
// bound keeps readers that recurse into nested values well inside the stack.
inline constexpr std::size_t kDeepestNesting = 64;

} // namespace platform
