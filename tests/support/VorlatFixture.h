#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/Eventually.h"
#include "vorlat/client_config_doc.h"
#include "vorlat/global_events.h"
#include "vorlat/util/time.h"
#include "vorlat/vorlat_client.h"
#include "vorlat/vorlat_logging.h"
#include "vorlat/vorlat_option_flags.h"
#include "vorlat/vorlat_status_flags.h"
#include "vorlat/vorlat_telemetry_flags.h"

namespace testsupport {

// Keeps every line the analytics library logs, with its level, while it lives.
class VorlatLogCapture {
public:
    struct Line {
        std::string level;
        std::string text;
    };

    VorlatLogCapture() {
        using kestr::vorlat::vorlat_logging;
        vorlat_logging::set_log_info(sink("info"));
        vorlat_logging::set_log_debug(sink("debug"));
        vorlat_logging::set_log_warning(sink("warning"));
        vorlat_logging::set_log_error(sink("error"));
    }
    ~VorlatLogCapture() {
        using kestr::vorlat::vorlat_logging;
        vorlat_logging::set_log_info(nullptr);
        vorlat_logging::set_log_debug(nullptr);
        vorlat_logging::set_log_warning(nullptr);
        vorlat_logging::set_log_error(nullptr);
    }
    VorlatLogCapture(const VorlatLogCapture&) = delete;
    VorlatLogCapture& operator=(const VorlatLogCapture&) = delete;

    // The next line that contains `text` holds the thread that logs it, once the line is kept, until
    // release_held(text): a test parks a library thread at a known point of its work with it.
    void hold_at(std::string text) {
        std::lock_guard guard(m_mutex);
        m_holds.push_back({std::move(text)});
    }
    // Waits, with the shared bound, until a thread is held at the text; its kernel id, 0 when none is.
    pid_t wait_held(const std::string& text) const {
        std::unique_lock guard(m_mutex);
        const Hold* hold = nullptr;
        m_hold_changed.wait_for(guard, kEventBound, [&] { return (hold = find_hold(text)) && hold->thread; });
        return hold ? hold->thread : 0;
    }
    // Lets the thread held at the text go, and returns once it has left the log.
    void release_held(const std::string& text) {
        std::unique_lock guard(m_mutex);
        Hold* hold = find_hold(text);
        if (!hold) {
            return;
        }
        hold->released = true;
        m_hold_changed.notify_all();
        m_hold_changed.wait_for(guard, kEventBound, [&] { return !hold->thread || hold->left; });
    }
    // Lets every held thread go, and holds no more.
    void release_held() {
        std::lock_guard guard(m_mutex);
        for (Hold& hold : m_holds) {
            hold.released = true;
        }
        m_hold_changed.notify_all();
    }

    std::vector<Line> lines() const {
        std::lock_guard guard(m_mutex);
        return m_lines;
    }
    // How many lines of the level contain the text.
    int count(const std::string& level, const std::string& text) const {
        std::lock_guard guard(m_mutex);
        int found = 0;
        for (const Line& line : m_lines) {
            found += line.level == level && line.text.find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    }
    bool contains(const std::string& level, const std::string& text) const { return count(level, text) > 0; }
    // True when some line of any level contains the text.
    bool mentions(const std::string& text) const {
        std::lock_guard guard(m_mutex);
        for (const Line& line : m_lines) {
            if (line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void clear() {
        std::lock_guard guard(m_mutex);
        m_lines.clear();
    }

private:
    kestr::vorlat::vorlat_logging::sink sink(std::string level) {
        return [this, level](const std::string& text) {
            std::unique_lock guard(m_mutex);
            m_lines.push_back({level, text});
            for (Hold& hold : m_holds) {
                if (!hold.thread && !hold.released && text.find(hold.text) != std::string::npos) {
                    hold.thread = static_cast<pid_t>(syscall(SYS_gettid));
                    m_hold_changed.notify_all();
                    m_hold_changed.wait(guard, [&] { return hold.released; });
                    hold.left = true;
                    m_hold_changed.notify_all();
                    return;
                }
            }
        };
    }

    struct Hold {
        std::string text;
        pid_t thread = 0; // the held thread, once one is
        bool released = false;
        bool left = false;
    };
    const Hold* find_hold(const std::string& text) const {
        for (const Hold& hold : m_holds) {
            if (hold.text == text) {
                return &hold;
            }
        }
        return nullptr;
    }
    Hold* find_hold(const std::string& text) {
        return const_cast<Hold*>(std::as_const(*this).find_hold(text));
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_hold_changed;
    std::vector<Line> m_lines; // guarded by m_mutex
    std::list<Hold> m_holds;   // guarded by m_mutex; a list, so that a held thread's entry stays put
};

// The analytics library's clock, set by the test; the system clock is back afterwards.
class FakeEpochClock {
public:
    explicit FakeEpochClock(std::int64_t seconds = 1700000000) : m_seconds(seconds) {
        kestr::vorlat::util::time::set_epoch_clock([this] { return now(); });
    }
    ~FakeEpochClock() { kestr::vorlat::util::time::set_epoch_clock(nullptr); }
    FakeEpochClock(const FakeEpochClock&) = delete;
    FakeEpochClock& operator=(const FakeEpochClock&) = delete;

    std::int64_t now() const {
        std::lock_guard guard(m_mutex);
        return m_seconds;
    }
    void set(std::int64_t seconds) {
        std::lock_guard guard(m_mutex);
        m_seconds = seconds;
    }

private:
    mutable std::mutex m_mutex;
    std::int64_t m_seconds; // guarded by m_mutex
};

// Every global event the library dispatches while the dispatcher lives, kept in arrival order.
class GlobalEventLog {
public:
    GlobalEventLog() {
        kestr::vorlat::global_events::vorlat_global_events_dispatcher::Instance()
            .register_global_events_handler(
                [this](std::shared_ptr<kestr::vorlat::global_events::global_vorlat_event> e) {
                    std::lock_guard guard(lock);
                    seen.push_back(std::move(e));
                });
    }
    // The dispatcher calls its handler under its lock, so none is running once this returns.
    ~GlobalEventLog() {
        using kestr::vorlat::global_events::vorlat_global_events_dispatcher;
        if (vorlat_global_events_dispatcher::IsInstantiated()) {
            vorlat_global_events_dispatcher::Instance().unregister_global_events_handler();
        }
    }
    GlobalEventLog(const GlobalEventLog&) = delete;
    GlobalEventLog& operator=(const GlobalEventLog&) = delete;

    template <typename E>
    std::vector<std::shared_ptr<E>> of() const {
        std::lock_guard guard(lock);
        std::vector<std::shared_ptr<E>> found;
        for (const auto& e : seen) {
            if (auto typed = std::dynamic_pointer_cast<E>(e)) {
                found.push_back(typed);
            }
        }
        return found;
    }

private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<kestr::vorlat::global_events::global_vorlat_event>> seen; // guarded by lock
};

// The analytics library's tests: its log captured, its clock fake, and its singletons gone after
// each case.
class VorlatFixture : public testing::Test {
protected:
    void TearDown() override {
        using namespace kestr::vorlat;
        vorlat_client::DestroyInstance();
        global_events::vorlat_global_events_dispatcher::DestroyInstance();
        client_config::client_config_doc<>::DestroyInstance();
        vorlat_telemetry_flags::DestroyInstance();
        vorlat_option_flags::DestroyInstance();
        vorlat_status_flags::DestroyInstance();
    }

    VorlatLogCapture log;
    FakeEpochClock clock;
};

} // namespace testsupport
