#pragma once

#include <functional>

namespace devio {

// Whether the system is at least the given version. This platform is no macOS, so the answer is no
// unless a test puts its own question in place.
using OperatingSystemVersionQuery = std::function<bool(int major, int minor, int patch)>;

bool operating_system_at_least(int major, int minor, int patch);
// Replaces the question (null restores this platform's) and answers the previous one.
OperatingSystemVersionQuery set_operating_system_version_query(OperatingSystemVersionQuery query);

} // namespace devio
