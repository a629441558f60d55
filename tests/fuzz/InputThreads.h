#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "support/ProcessThreads.h"

namespace fuzzsupport {

// How long the threads of an input may take to end once it is over.
inline constexpr std::chrono::seconds kThreadsEndBound{10};
using testsupport::thread_count;

// Waits, with a bound, until no more threads run than `most`; false when some stay.
inline bool threads_end(std::size_t most) {
    return testsupport::threads_end(most, kThreadsEndBound);
}

// Made before everything an input makes, so that it goes last: it waits until every thread the
// input started has ended, the detached ones too (a Device destroyed on its own write thread, a
// simulator on its own read thread), and says so on standard error when some outlive the bound.
//
// libFuzzer looks for leaks the moment an input returns, and LeakSanitizer (clang 14) skips a thread
// its registry does not find. Once the process's thread ids wrap around (pid_max, 32768 by default)
// it does not find a running thread whose id an earlier, joined thread of the process had: what that
// thread holds on its stack (a delivery in progress, a request, its promise) is then reported as
// leaked. With no thread of the input left running, every thread it scans is one that started
// before the first wrap: the main thread and the process's long-lived workers.
class InputThreads {
public:
    InputThreads() : m_before(thread_count()) {}
    ~InputThreads() {
        if (!threads_end(m_before)) {
            std::fprintf(stderr, "%zu threads still run %lld s after the input, %zu before it\n", thread_count(),
                         static_cast<long long>(kThreadsEndBound.count()), m_before);
        }
    }
    InputThreads(const InputThreads&) = delete;
    InputThreads& operator=(const InputThreads&) = delete;

private:
    std::size_t m_before;
};

} // namespace fuzzsupport
