#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devio/Source/DeviceClock.h"
#include "devio/Source/HardwareResetLimit.h"
#include "devio/Source/Timer.h"

namespace testsupport {

// A timer that only counts down when a test fires it. Its event reaches the subscribers as the real
// timer's does: one job per subscriber on the subscriber's executor.
class FakeTimer : public devio::ITimer {
public:
    explicit FakeTimer(int id) : m_id(id) {}

    void start_if_inactive(int ms) override {
        std::lock_guard lock(m_mutex);
        if (!m_active) {
            m_active = true;
            m_starts.push_back(ms);
        }
    }
    void start(int ms) override {
        std::lock_guard lock(m_mutex);
        m_active = true;
        m_starts.push_back(ms);
    }
    void stop() override {
        std::lock_guard lock(m_mutex);
        m_active = false;
    }

    // Expires a running countdown; false when none runs.
    bool fire() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_active) {
                return false;
            }
            m_active = false;
        }
        const int id = m_id;
        produce([id](devio::IITimer::TimerEvent* target) { target->onTimerEvent(id); },
                "Timer::TimerEvent::onTimerEvent");
        return true;
    }
    // Delivers an event with any id, running or not.
    void fireWithId(int id) {
        produce([id](devio::IITimer::TimerEvent* target) { target->onTimerEvent(id); },
                "Timer::TimerEvent::onTimerEvent");
    }

    bool active() const {
        std::lock_guard lock(m_mutex);
        return m_active;
    }
    // The period of every start that armed the timer, oldest first.
    std::vector<int> starts() const {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    const int m_id;
    mutable std::mutex m_mutex;
    bool m_active = false;     // guarded by m_mutex
    std::vector<int> m_starts; // guarded by m_mutex
};

// A clock whose time moves only when a test moves it, or at once for the kinds of wait a test lets
// expire. It records how long each timed wait was asked to last, so time-outs of seconds are asserted
// without waiting for them. Installed for the process while it lives; Devices made meanwhile use it.
class FakeDeviceClock : public devio::IDeviceClock {
public:
    struct Wait {
        std::string what;
        std::int64_t ms;
    };

    static constexpr std::chrono::milliseconds kBound{10000};

    // Resets recorded on an earlier clock's time mean nothing on this one's: the process-wide
    // hardware-reset limit starts from an empty list with every new clock.
    static std::shared_ptr<FakeDeviceClock> install() {
        auto clock = std::make_shared<FakeDeviceClock>();
        devio::set_device_clock(clock);
        devio::HardwareResetLimit::process().clear();
        return clock;
    }
    static void uninstall() { devio::set_device_clock(nullptr); }

    time_point now() override {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, time_point deadline,
                    const std::function<bool()>& ready, const char* what) override {
        std::int64_t id = 0;
        bool expire = false;
        SlowAnswer answer;
        bool late = false;
        {
            std::lock_guard guard(m_mutex);
            id = ++m_next_wait;
            const auto armed = m_expire_next_on.find(std::this_thread::get_id());
            if (armed != m_expire_next_on.end()) {
                expire = true;
                m_expire_next_on.erase(armed);
            }
            m_waits.push_back(
                {what, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - m_now).count()});
            m_active[id] = {deadline, what != nullptr ? what : ""};
            m_changed.notify_all();
            const auto slow = m_slow_next_on.find(std::this_thread::get_id());
            if (slow != m_slow_next_on.end()) {
                answer = std::move(slow->second);
                m_slow_next_on.erase(slow);
                if (m_now + answer.after >= deadline) {
                    m_now = std::max(m_now, deadline);
                    late = true;
                } else {
                    m_now += answer.after;
                }
            }
        }
        if (answer.arrive) {
            answer.arrive();
        }
        if (late) {
            // The answer came after the wait ran out.
            std::lock_guard guard(m_mutex);
            m_active.erase(id);
            m_changed.notify_all();
            return false;
        }
        bool result = false;
        if (passesInRealTime(what)) {
            // The wait lasts as long in real time; the clock's time stays.
            result = cv.wait_for(lock, deadline - now(), ready);
            std::lock_guard guard(m_mutex);
            m_active.erase(id);
            m_changed.notify_all();
            return result;
        }
        while (true) {
            if (ready()) {
                result = true;
                break;
            }
            {
                std::lock_guard guard(m_mutex);
                if ((expire || m_expire_at_once.count(what) != 0) && m_now < deadline) {
                    m_now = deadline;
                }
                if (m_now >= deadline) {
                    break;
                }
            }
            // Time moves on another thread without touching `cv`: look again shortly.
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
        if (!result) {
            result = ready();
        }
        std::lock_guard guard(m_mutex);
        m_active.erase(id);
        m_changed.notify_all();
        return result;
    }

    std::shared_ptr<devio::ITimer> make_timer(int id) override {
        auto timer = std::make_shared<FakeTimer>(id);
        std::lock_guard lock(m_mutex);
        m_timers[id].push_back(timer);
        return timer;
    }

    // Waits of this kind last their time in real time, for polls that wait for another thread's
    // real progress (a lock held for one request, say).
    void passInRealTime(const std::string& what) {
        std::lock_guard lock(m_mutex);
        m_real_time.insert(what);
    }
    // Waits of this kind ("command", "back-off") end at their deadline at once, unless already done.
    void expireAtOnce(const std::string& what) {
        std::lock_guard lock(m_mutex);
        m_expire_at_once.insert(what);
    }
    // The next wait the calling thread starts ends at its deadline at once, unless already done: a
    // simulator's hook on the writer's thread lets the wait for an answer that will not come run out.
    void expireNextWaitOfThisThread() {
        std::lock_guard lock(m_mutex);
        m_expire_next_on.insert(std::this_thread::get_id());
    }
    // The next wait the calling thread starts waits for an answer that `arrive` delivers `after` its
    // start: a wait that ends sooner runs out at its deadline before the answer arrives; a longer one
    // sees the time move on by `after`, the answer arrive, and then ends as usual. A simulator's hook
    // on the writer's thread lets a command's answer take its time.
    void answerNextWaitOfThisThreadAfter(std::chrono::milliseconds after, std::function<void()> arrive) {
        std::lock_guard lock(m_mutex);
        m_slow_next_on[std::this_thread::get_id()] = {after, std::move(arrive)};
    }
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }
    // Waits until some wait is running, then moves the time to its deadline.
    bool expireRunningWait(std::chrono::milliseconds bound = kBound) {
        return expireOldestWait([](const auto&) { return true; }, bound);
    }
    // The same for the oldest running wait of one kind ("command"), whichever thread runs it.
    bool expireRunningWait(const std::string& what, std::chrono::milliseconds bound = kBound) {
        return expireOldestWait([&](const auto& entry) { return entry.second.what == what; }, bound);
    }
    // Timed waits running now.
    std::size_t runningWaits() const {
        std::lock_guard lock(m_mutex);
        return m_active.size();
    }
    std::vector<Wait> waits() const {
        std::lock_guard lock(m_mutex);
        return m_waits;
    }
    std::vector<std::int64_t> waits(const std::string& what) const {
        std::vector<std::int64_t> found;
        for (const auto& wait : waits()) {
            if (wait.what == what) {
                found.push_back(wait.ms);
            }
        }
        return found;
    }
    // The last timer made with this id.
    std::shared_ptr<FakeTimer> timer(int id) const {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        return it == m_timers.end() ? nullptr : it->second.back();
    }
    // Whether any timer made with this id was ever started for this period.
    bool startedFor(int id, int ms) const {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            return false;
        }
        return std::any_of(it->second.begin(), it->second.end(), [ms](const auto& timer) {
            const auto starts = timer->starts();
            return std::find(starts.begin(), starts.end(), ms) != starts.end();
        });
    }

private:
    // Moves the time to the deadline of the oldest running wait that `matches`, once there is one.
    template <typename Matches>
    bool expireOldestWait(Matches matches, std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        const auto running = [&] { return std::find_if(m_active.begin(), m_active.end(), matches); };
        if (!m_changed.wait_for(lock, bound, [&] { return running() != m_active.end(); })) {
            return false;
        }
        m_now = std::max(m_now, running()->second.deadline);
        return true;
    }

    bool passesInRealTime(const char* what) const {
        std::lock_guard lock(m_mutex);
        return what != nullptr && m_real_time.count(what) != 0;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    time_point m_now{std::chrono::hours(1)};            // guarded by m_mutex; well past the epoch
    std::int64_t m_next_wait = 0;                       // guarded by m_mutex
    struct Running {
        time_point deadline;
        std::string what;
    };
    std::map<std::int64_t, Running> m_active;           // guarded by m_mutex; running waits by id
    std::vector<Wait> m_waits;                          // guarded by m_mutex
    std::set<std::string> m_expire_at_once;             // guarded by m_mutex
    std::set<std::string> m_real_time;                  // guarded by m_mutex
    std::multiset<std::thread::id> m_expire_next_on;    // guarded by m_mutex
    struct SlowAnswer {
        std::chrono::milliseconds after{0};
        std::function<void()> arrive;
    };
    std::map<std::thread::id, SlowAnswer> m_slow_next_on;            // guarded by m_mutex
    std::map<int, std::vector<std::shared_ptr<FakeTimer>>> m_timers; // guarded by m_mutex; oldest first
};

} // namespace testsupport
