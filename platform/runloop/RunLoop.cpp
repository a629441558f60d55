#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/syslog/SystemLog.h"

namespace platform {

namespace {

// The loop knows nothing of the logs above it: without a handler of its owner, what escapes a
// callback is told to the system log.
void report_to_system_log(const std::string& line) {
    system_log(line.c_str());
}

template <typename Callback>
void call_guarded(const RunLoop::ExceptionReport& report, const char* what, Callback&& callback) {
    try {
        callback();
    } catch (const std::exception& e) {
        report(std::string("RunLoop: exception escaped a ") + what + ": " + e.what());
    } catch (...) {
        report(std::string("RunLoop: unknown exception escaped a ") + what);
    }
}

int make_wake_fd() {
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    return fd;
}

} // namespace

RunLoop::RunLoop(ExceptionReport report)
    : m_wake_fd(make_wake_fd()), m_report(report ? std::move(report) : report_to_system_log) {}

RunLoop::~RunLoop() {
    ::close(m_wake_fd);
}

void RunLoop::run() {
    while (!take_stop()) {
        pass(std::chrono::milliseconds::max());
    }
}

bool RunLoop::run_once(std::chrono::milliseconds max_wait) {
    if (take_stop()) {
        return false;
    }
    pass(max_wait);
    return true;
}

void RunLoop::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop_requested = true;
    }
    wake_up();
}

void RunLoop::close() {
    std::deque<std::function<void()>> blocks;
    std::map<TimerId, Timer> timers;
    std::map<SourceId, Source> sources;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_stop_requested = true;
        blocks.swap(m_blocks);
        timers.swap(m_timers);
        sources.swap(m_sources);
    }
    wake_up();
    // What they captured ends here, outside the lock: a capture's destructor may hand the loop more.
}

bool RunLoop::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void RunLoop::perform(std::function<void()> block) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return; // dropped here, on the caller's thread, as the block leaves this frame
        }
        m_blocks.push_back(std::move(block));
    }
    wake_up();
}

void RunLoop::wake_up() {
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) already means "wake up"; nothing else can fail on a valid eventfd.
    [[maybe_unused]] const auto written = write(m_wake_fd, &one, sizeof one);
}

RunLoop::TimerId RunLoop::add_timer(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                                    std::function<void()> callback) {
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_next_id++;
        if (m_closed) {
            return id;
        }
        m_timers.emplace(id, Timer{platform::clock()->now() + delay, interval, std::move(callback)});
    }
    wake_up();
    return id;
}

void RunLoop::cancel_timer(TimerId id) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

RunLoop::SourceId RunLoop::add_source(int fd, short events, std::function<void(short)> callback) {
    SourceId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_next_id++;
        if (m_closed) {
            return id;
        }
        m_sources.emplace(id, Source{fd, events, std::move(callback)});
    }
    wake_up();
    return id;
}

void RunLoop::remove_source(SourceId id) {
    std::lock_guard lock(m_mutex);
    m_sources.erase(id);
}

// A closed loop's stop is never used up.
bool RunLoop::take_stop() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_stop_requested, m_closed);
}

void RunLoop::pass(std::chrono::milliseconds max_wait) {
    std::vector<pollfd> fds{{m_wake_fd, POLLIN, 0}};
    std::vector<SourceId> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, source] : m_sources) {
            fds.push_back({source.fd, source.events, 0});
            ids.push_back(id);
        }
    }
    const int ready = poll(fds.data(), fds.size(), poll_timeout(max_wait));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        drain_wake_up();
    }
    run_queued_blocks();
    fire_due_timers();
    if (ready > 0) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (fds[i + 1].revents != 0) {
                dispatch_source(ids[i], fds[i + 1].revents);
            }
        }
    }
}

// Sleeps no longer than the caller allows and than the next timer; not at all when work is waiting.
int RunLoop::poll_timeout(std::chrono::milliseconds max_wait) {
    using std::chrono::milliseconds;
    std::lock_guard lock(m_mutex);
    if (!m_blocks.empty() || m_stop_requested) {
        return 0;
    }
    milliseconds wait = max_wait;
    const auto now = platform::clock()->now();
    for (const auto& [id, timer] : m_timers) {
        // Round up so that a timer is never found not yet due after the wait.
        const auto left = std::chrono::ceil<milliseconds>(timer.deadline - now);
        wait = std::min(wait, std::max(left, milliseconds::zero()));
    }
    constexpr auto kForever = -1;
    if (wait == milliseconds::max()) {
        return kForever;
    }
    return static_cast<int>(std::min<milliseconds::rep>(wait.count(), std::numeric_limits<int>::max()));
}

// Runs the blocks that were queued when the pass began, in order; blocks they queue wait for the next
// pass. A stop leaves the rest queued for the next run.
void RunLoop::run_queued_blocks() {
    std::size_t count;
    {
        std::lock_guard lock(m_mutex);
        count = m_blocks.size();
    }
    for (; count > 0; --count) {
        std::function<void()> block;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop_requested || m_blocks.empty()) {
                return;
            }
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        call_guarded(m_report, "performed block", block);
    }
}

void RunLoop::fire_due_timers() {
    std::vector<TimerId> due;
    {
        std::lock_guard lock(m_mutex);
        const auto now = platform::clock()->now();
        for (const auto& [id, timer] : m_timers) {
            if (timer.deadline <= now) {
                due.push_back(id);
            }
        }
    }
    for (const TimerId id : due) {
        fire_timer(id);
    }
}

// Looks the timer up again: an earlier callback of this pass may have cancelled it.
void RunLoop::fire_timer(TimerId id) {
    std::function<void()> callback;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_timers.find(id);
        if (it == m_timers.end() || m_stop_requested) {
            return;
        }
        Timer& timer = it->second;
        if (timer.interval <= Clock::duration::zero()) {
            callback = std::move(timer.callback);
            m_timers.erase(it);
        } else {
            callback = timer.callback;
            // A late loop skips the ticks it missed rather than firing them in a burst.
            timer.deadline += timer.interval;
            const auto now = platform::clock()->now();
            if (timer.deadline <= now) {
                timer.deadline = now + timer.interval;
            }
        }
    }
    call_guarded(m_report, "timer callback", callback);
}

void RunLoop::dispatch_source(SourceId id, short revents) {
    std::function<void(short)> callback;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_sources.find(id);
        if (it == m_sources.end() || m_stop_requested) {
            return;
        }
        callback = it->second.callback;
    }
    call_guarded(m_report, "source callback", [&] { callback(revents); });
}

void RunLoop::drain_wake_up() {
    std::uint64_t count;
    [[maybe_unused]] const auto read_bytes = read(m_wake_fd, &count, sizeof count);
}

} // namespace platform
