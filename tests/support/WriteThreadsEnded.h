#pragma once

#include <chrono>

#include "devio/Source/Device.h"

namespace testsupport {

// How long a test's end waits for every Device write thread to end, one that outlives its Device
// among them (generous: a loaded machine).
inline constexpr std::chrono::seconds kWriteThreadsBound{30};

// True once no Device write thread runs: a Device last held by its write thread ends on that
// thread, which may still use the fake clock, the simulators and the trace. A test's end waits for
// it before it takes those away; false when a Device outlives the test.
inline bool writeThreadsEnded() { return devio::Device::write_threads().wait_until_none(kWriteThreadsBound); }

} // namespace testsupport
