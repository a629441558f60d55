#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace testsupport {

// /proc tells no thread's end; it is looked at this often until a bound.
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

// The names of the process's threads now.
inline std::vector<std::string> thread_names() {
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error)) {
        std::ifstream comm(task->path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// Waits, with a bound, until no more threads run than `most` (by `count`); false when some stay.
inline bool threads_end(std::size_t most, std::chrono::milliseconds bound,
                        const std::function<std::size_t()>& count = thread_count) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (count() > most) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kThreadsLook);
    }
    return true;
}

// Qt's own D-Bus thread, which a window on X starts: a static of Qt's, ended by Qt at exit.
inline constexpr const char* kQtDbusThread = "QDBusConnection";

// The threads a program run may still have once its main is over: all but Qt's own.
inline std::size_t program_threads() {
    const auto names = thread_names();
    std::size_t count = 0;
    for (const std::string& name : names) {
        count += name != kQtDbusThread ? 1 : 0;
    }
    return count;
}

// A thread the run ended, still being torn down by the kernel, goes within this.
inline constexpr std::chrono::milliseconds kRunThreadsEndBound{2000};

// Whether the run left no thread but the calling one (and Qt's own); when it did, `left` names
// the threads that stay.
inline bool run_left_no_thread(std::string& left) {
    if (threads_end(1, kRunThreadsEndBound, program_threads)) {
        return true;
    }
    for (const std::string& name : thread_names()) {
        left += " " + name;
    }
    return false;
}

} // namespace testsupport
