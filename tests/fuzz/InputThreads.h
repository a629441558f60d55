#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

namespace fuzzsupport {

// How long the threads of an input may take to end once it is over.
inline constexpr std::chrono::seconds kThreadsEndBound{10};
// /proc tells no thread's end; it is looked at this often until the bound.
inline constexpr std::chrono::microseconds kThreadsLook{100};

// The process's threads now, as the kernel lists them: a thread that has ended but is still being
// joined or torn down counts until it is gone.
inline std::size_t thread_count() {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error)) {
        ++count;
    }
    return count;
}

// Waits, with a bound, until no more threads run than `most`; false when some stay.
inline bool threads_end(std::size_t most) {
    const auto deadline = std::chrono::steady_clock::now() + kThreadsEndBound;
    while (thread_count() > most) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kThreadsLook);
    }
    return true;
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
