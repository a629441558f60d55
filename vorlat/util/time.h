#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The analytics library's one clock, in whole seconds since 1970-01-01 UTC. Time stamps, the
// session index and the batching policy all read it, so a test moves them together.
namespace kestr::vorlat::util::time {

using epoch_clock = std::function<std::int64_t()>;

std::int64_t current_epoch_seconds();
// Replaces the clock; an empty one restores the system clock.
void set_epoch_clock(epoch_clock clock);

// The current UTC time as 2024-01-02T03:04:05Z.
std::string get_iso_current_timestamp();

} // namespace kestr::vorlat::util::time
