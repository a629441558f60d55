#pragma once

#include <functional>

namespace devio {

// The macOS version this system answers as: 10.15, the first release that asks the user for the
// Bluetooth and input-monitoring permissions, so every check that belongs to them runs here too.
struct OperatingSystemVersion {
    int major;
    int minor;
    int patch;
};
inline constexpr OperatingSystemVersion kStandInOperatingSystemVersion{10, 15, 0};

// Whether the system is at least the given version: the stand-in version above unless a test puts
// its own question in place.
using OperatingSystemVersionQuery = std::function<bool(int major, int minor, int patch)>;

bool operating_system_at_least(int major, int minor, int patch);
// Replaces the question (null restores this platform's) and answers the previous one.
OperatingSystemVersionQuery set_operating_system_version_query(OperatingSystemVersionQuery query);

} // namespace devio
