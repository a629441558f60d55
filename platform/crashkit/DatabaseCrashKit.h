#pragma once

#include <deque>
#include <filesystem>
#include <mutex>

#include "platform/crashkit/CrashKit.h"

namespace platform {

// The crash kit of this platform. Crashes are not captured: while it runs, the kit keeps the
// settings, the user, the contexts, the newest breadcrumbs and the captured events in one file of
// its database folder, "scope.json", rewritten on every change. It starts no process and opens no
// connection. Without a database folder it keeps everything in memory only.
class DatabaseCrashKit : public CrashKit {
public:
    static constexpr std::size_t kMaxBreadcrumbs = 100;
    static constexpr std::size_t kMaxEvents = 30;
    static constexpr const char* kStateFileName = "scope.json";

    int init(CrashKitOptions options) override;
    void shutdown() override;

    void set_user(CrashValue user) override;
    void set_context(const std::string& key, CrashValue context) override;
    void add_breadcrumb(CrashValue breadcrumb) override;
    void event_value_add_stacktrace(CrashValue& event) override;
    void capture_event(CrashValue event) override;

private:
    CrashValue state() const;
    void store() const;

    mutable std::mutex m_mutex; // guards every member below
    bool m_running = false;
    CrashKitOptions m_options;
    CrashValue m_user;
    CrashValue m_contexts = CrashValue::object();
    std::deque<CrashValue> m_breadcrumbs;
    std::deque<CrashValue> m_events;
};

} // namespace platform
