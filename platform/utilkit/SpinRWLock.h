#pragma once

#include <shared_mutex>

namespace thekogans::util {

// The kit's reader-writer lock. Waiters block rather than spin here: nothing on this platform holds
// it for short enough to make spinning pay.
using SpinRWLock = std::shared_mutex;

} // namespace thekogans::util
