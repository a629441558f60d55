#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestr/sentry/src/sampling_roll.h"
#include "kestr/sentry/src/sentry.h"
#include "kestr/util/src/reference_counter.h"
#include "platform/crashkit/CrashKit.h"
#include "platform/utilkit/SpinRWLock.h"

namespace kestr::crash_reporting {

struct sentry_level_event_t {
    level_t level;
    ::platform::CrashValue event;
};

class sentry::impl {
public:
    impl(const std::string& dsn, std::function<void(const char*)> observer,
         std::shared_ptr<::platform::CrashKit> kit, std::shared_ptr<sampling_roll> roll);
    virtual ~impl();

    void startup();
    void on_opt_in_changed(bool opted_in);
    void register_user(const std::string& name);

    void breadcrumb(level_t level, const std::string& category, const std::string& message);
    void simple_event(level_t level, const std::string& category, const std::string& message);
    void exception_event(level_t level, const std::string& module, const std::string& type,
                         const std::string& message);

    std::vector<std::string> manual_event_begin();
    void manual_event_end(bool opted_in);

    static level_t level_to_sentry_level(level_t level) { return level; }
    static const char* level_to_cstr(level_t level);
    // Removes what could identify the user or the machine from a text bound for the service.
    static std::string scrub_string(const std::string& text);
    static std::vector<std::string> get_attachments() { return {}; }

private:
    // Would call back with whether the user has opted in; in this system it never calls back.
    void opt_in_check(std::function<void(bool)> callback);
    void on_startup_opt_in(bool opted_in);
    void on_send_opt_in(::platform::CrashValue& event, bool opted_in);

    // These expect the caller to hold lock exclusively.
    void _initialize_sentry(const std::string& dsn);
    void _shutdown_sentry();
    void _breadcrumb(level_t level, const std::string& category, const std::string& message);
    void _send_event(level_t level, ::platform::CrashValue event);

    std::string database_folder();
    std::string make_report_folder();
    std::string copy_attachment(const std::string& attachment, const std::string& folder);
    bool sampled_out(level_t level);

    const std::string dsn;
    thekogans::util::SpinRWLock lock;
    bool initialized = false;                               // guarded by lock
    std::deque<sentry_level_event_t> pending_events;        // guarded by lock
    std::deque<::platform::CrashValue> pending_breadcrumbs; // guarded by lock
    const std::uint64_t max_pending_events = 10;
    kestr::util::reference_counter references;
    std::string user_name;
    std::shared_ptr<sampling_roll> roll; // used under lock
    std::function<void(const char*)> observer;
    std::shared_ptr<::platform::CrashKit> kit;
};

} // namespace kestr::crash_reporting
