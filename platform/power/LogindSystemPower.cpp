/*
 * Follows logind's PrepareForSleep signal on a system bus connection of its own, dispatched on the
 * caller's run loop whenever the bus descriptor is readable. While awake it holds a delay
 * inhibitor. A sleep notice goes to the callback, and the lock stays until allow_power_change
 * releases it. A wake notice takes the lock again before the callback runs. One recursive mutex
 * covers all state, because the signal handler runs inside process under that mutex and calls the
 * locked helpers.
 */
#include <poll.h>
#include <systemd/sd-bus.h>

#include <mutex>
#include <utility>

#include "platform/power/LogindInhibitor.h"
#include "platform/power/SystemPower.h"

namespace platform::power {

namespace {

class LogindSystemPower : public ISystemPower {
public:
    ~LogindSystemPower() override { unregister_for_system_power(); }

    bool register_for_system_power(const std::shared_ptr<platform::RunLoop>& loop,
                                   Callback callback) override {
        std::lock_guard lock(m_mutex);
        // Already registered: it answers true and keeps the first loop and callback.
        if (m_bus != nullptr) {
            return true;
        }
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) {
            return false;
        }
        m_callback = std::move(callback);
        if (sd_bus_match_signal(bus, &m_slot, logind::kService, logind::kPath, logind::kManager,
                                "PrepareForSleep", &LogindSystemPower::on_signal, this) < 0) {
            sd_bus_unref(bus);
            return false;
        }
        m_bus = bus;
        m_loop = loop;
        // The lock is taken before the source is added, so it is in place before any signal can be
        // dispatched.
        take_inhibitor_locked();
        m_source = loop->add_source(sd_bus_get_fd(m_bus), POLLIN, [this](short) { process(); });
        return true;
    }

    void allow_power_change() override {
        std::lock_guard lock(m_mutex);
        release_inhibitor_locked();
    }

    void unregister_for_system_power() override {
        std::lock_guard lock(m_mutex);
        if (m_bus == nullptr) {
            return;
        }
        if (m_loop) {
            // The source goes first, so the loop stops calling process on a bus that is about to
            // be closed.
            m_loop->remove_source(m_source);
        }
        release_inhibitor_locked();
        m_slot = sd_bus_slot_unref(m_slot);
        m_bus = sd_bus_flush_close_unref(m_bus);
        m_loop.reset();
    }

private:
    static int on_signal(sd_bus_message* message, void* context, sd_bus_error*) {
        auto* self = static_cast<LogindSystemPower*>(context);
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) {
            return 0;
        }
        if (!sleeping) {
            // Awake again: hold the next sleep back until the devices have heard of it.
            self->take_inhibitor_locked();
        }
        if (self->m_callback) {
            self->m_callback(sleeping ? kSystemWillSleep : kSystemHasPoweredOn);
        }
        return 0;
    }

    void process() {
        std::lock_guard lock(m_mutex);
        // sd_bus_process returns a positive value while it handled something, so each readable
        // event drains every queued message.
        while (m_bus != nullptr && sd_bus_process(m_bus, nullptr) > 0) {
        }
    }

    void take_inhibitor_locked() {
        // Taken only when not held, so repeated wake notices do not stack locks; with no bus, take
        // returns an empty inhibitor.
        if (!m_inhibitor.held()) {
            m_inhibitor = LogindInhibitor::take(m_bus, "sleep", "kestrane",
                                                "Devices are told before the system sleeps", "delay");
        }
    }

    void release_inhibitor_locked() { m_inhibitor.release(); }

    std::recursive_mutex m_mutex; // guards everything below; the signal handler runs under it
    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_slot = nullptr;
    std::shared_ptr<platform::RunLoop> m_loop;
    platform::RunLoop::SourceId m_source = 0;
    LogindInhibitor m_inhibitor;
    Callback m_callback;
};

} // namespace

std::shared_ptr<ISystemPower> make_logind_system_power() {
    return std::make_shared<LogindSystemPower>();
}

} // namespace platform::power
