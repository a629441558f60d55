#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/utilkit/Timer.h"

namespace testsupport {

// While it lives, timers made from then on wait for the test: it sees each armed delay by timer
// name and fires a timer on demand, on the test's thread.
class FakeTimerDriver {
public:
    FakeTimerDriver() : m_state(std::make_shared<State>()) {
        thekogans::util::Timer::SetDriverMaker(
            [state = m_state](const std::string& name) { return std::make_unique<Driver>(state, name); });
    }
    ~FakeTimerDriver() { thekogans::util::Timer::SetDriverMaker(nullptr); }
    FakeTimerDriver(const FakeTimerDriver&) = delete;
    FakeTimerDriver& operator=(const FakeTimerDriver&) = delete;

    // The delay of the named timer while it is armed.
    std::optional<std::chrono::milliseconds> armed(const std::string& name) const {
        std::lock_guard guard(m_state->lock);
        auto found = m_state->timers.find(name);
        if (found == m_state->timers.end() || !found->second.fire) {
            return std::nullopt;
        }
        return found->second.delay;
    }
    // How many times the named timer was armed.
    int arm_count(const std::string& name) const {
        std::lock_guard guard(m_state->lock);
        auto found = m_state->timers.find(name);
        return found == m_state->timers.end() ? 0 : found->second.arms;
    }
    // Fires the named timer when it is armed; false otherwise.
    bool fire(const std::string& name) {
        std::function<void()> fire;
        {
            std::lock_guard guard(m_state->lock);
            auto found = m_state->timers.find(name);
            if (found == m_state->timers.end() || !found->second.fire) {
                return false;
            }
            fire = std::move(found->second.fire);
            found->second.fire = nullptr;
        }
        fire();
        return true;
    }

private:
    struct Armed {
        std::chrono::milliseconds delay{0};
        std::function<void()> fire;
        int arms = 0;
    };
    struct State {
        mutable std::mutex lock;
        std::map<std::string, Armed> timers; // guarded by lock
    };
    class Driver : public thekogans::util::Timer::Driver {
    public:
        Driver(std::shared_ptr<State> state, std::string name) : m_state(std::move(state)), m_name(std::move(name)) {}
        ~Driver() override { disarm(); }
        void arm(std::chrono::milliseconds delay, std::function<void()> fire) override {
            std::lock_guard guard(m_state->lock);
            Armed& timer = m_state->timers[m_name];
            timer.delay = delay;
            timer.fire = std::move(fire);
            ++timer.arms;
        }
        void disarm() override {
            std::lock_guard guard(m_state->lock);
            m_state->timers[m_name].fire = nullptr;
        }

    private:
        std::shared_ptr<State> m_state;
        std::string m_name;
    };

    std::shared_ptr<State> m_state;
};

} // namespace testsupport
