#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/Eventually.h"

namespace testsupport {

// True while the thread of this process sleeps in the kernel: it waits on a lock, a condition or a
// join. The state letter follows the name, which is in parentheses and may hold either.
inline bool thread_asleep(pid_t id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'S';
}

// Waits, with the shared bound, until the thread sleeps in the kernel: a test sees a thread reach a
// wait (a lock another thread holds) before it lets that other thread go on.
inline bool wait_until_asleep(pid_t id) {
    return id != 0 && eventually([id] { return thread_asleep(id); });
}

// A thread of the test whose state in the kernel the test reads, as above. Joined when it goes out of
// scope.
class WatchedThread {
public:
    explicit WatchedThread(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
              m_id = static_cast<pid_t>(syscall(SYS_gettid));
              body();
          }) {}
    ~WatchedThread() { join(); }
    WatchedThread(const WatchedThread&) = delete;
    WatchedThread& operator=(const WatchedThread&) = delete;

    // Waits, with the shared bound, until the thread sleeps in the kernel.
    bool wait_until_asleep() const {
        return eventually([this] {
            const pid_t id = m_id;
            return id != 0 && thread_asleep(id);
        });
    }
    void join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    std::atomic<pid_t> m_id{0};
    std::thread m_thread;
};

} // namespace testsupport
