#include "support/HangReport.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <execinfo.h>
#include <fstream>
#include <semaphore.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// The sanitizers' runtime names the function and line of an address; absent without them.
extern "C" void __sanitizer_symbolize_pc(void* pc, const char* format, char* out, std::size_t size)
    __attribute__((weak));

namespace testsupport {

namespace {

constexpr int kMaxFrames = 64;
constexpr std::time_t kPerThreadSeconds = 5; // a sanitizer's own threads never answer

constexpr std::size_t kFrameText = 512;

constexpr std::size_t kMaxThreads = 512;

// Each thread's stack is taken by the thread itself in the signal handler, which does no more than
// that, into a slot of its own, and printed by the watch once the handler has posted. The handler
// of a thread asked before, answering late, finds itself no longer the target and does nothing.
struct TakenStack {
    void* frames[kMaxFrames];
    int count = 0;
};
TakenStack g_stacks[kMaxThreads];
std::atomic<pid_t> g_target{0};
std::atomic<std::size_t> g_slot{0};
sem_t g_taken;

void takeOwnStack(int) {
    const std::size_t slot = g_slot.load(std::memory_order_acquire);
    if (static_cast<pid_t>(syscall(SYS_gettid)) != g_target.load(std::memory_order_acquire)) {
        return;
    }
    TakenStack& stack = g_stacks[slot];
    stack.count = backtrace(stack.frames, kMaxFrames);
    sem_post(&g_taken);
}

void printTakenStack(const TakenStack& stack) {
    if (!__sanitizer_symbolize_pc) {
        backtrace_symbols_fd(stack.frames, stack.count, STDERR_FILENO);
        return;
    }
    for (int i = 0; i < stack.count; ++i) {
        char text[kFrameText];
        __sanitizer_symbolize_pc(stack.frames[i], "%p %F %L", text, sizeof text);
        std::fprintf(stderr, "    #%d %s\n", i, text);
    }
}

std::vector<pid_t> threadIds() {
    std::vector<pid_t> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.') {
                ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
            }
        }
        closedir(tasks);
    }
    return ids;
}

std::string threadName(pid_t id) {
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

// The watch has begun waiting before the tests run: a test that forks must not find its start-up
// under way, holding a lock of the sanitizers' allocator that the child would then wait on for ever.
HangReport::HangReport(std::chrono::seconds after) : m_thread([this, after] { watch(after); }) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_watching; });
}

HangReport::~HangReport() {
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void HangReport::watch(std::chrono::seconds after) {
    {
        std::unique_lock lock(m_mutex);
        m_watching = true;
        m_changed.notify_all();
        if (m_changed.wait_for(lock, after, [this] { return m_done; })) {
            return;
        }
    }
    std::fprintf(stderr, "\n*** still running after %lld s; the stack of each thread follows\n",
                 static_cast<long long>(after.count()));
    sem_init(&g_taken, 0, 0);
    void* warmUp[1];
    backtrace(warmUp, 1); // its first call loads the unwinder, which a signal handler may not
    const int signal = SIGRTMIN + 5;
    struct sigaction action {};
    action.sa_handler = takeOwnStack;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    std::size_t slot = 0;
    for (const pid_t id : threadIds()) {
        if (id == self || slot == kMaxThreads) {
            continue;
        }
        g_slot.store(slot, std::memory_order_release);
        g_target.store(id, std::memory_order_release);
        std::fprintf(stderr, "--- thread %d (%s)\n", static_cast<int>(id), threadName(id).c_str());
        std::fflush(stderr);
        if (syscall(SYS_tgkill, getpid(), id, signal) != 0) {
            continue;
        }
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += kPerThreadSeconds;
        int waited = 0;
        while ((waited = sem_timedwait(&g_taken, &deadline)) == -1 && errno == EINTR) {
        }
        g_target.store(0, std::memory_order_release);
        if (waited == 0) {
            printTakenStack(g_stacks[slot]);
        }
        ++slot;
    }
    std::fprintf(stderr, "*** ended as hung\n");
    std::fflush(stderr);
    std::_Exit(kHungExit);
}

} // namespace testsupport
