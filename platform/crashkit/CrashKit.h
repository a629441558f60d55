#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace platform {

// A value of the crash kit: breadcrumbs, events, the user and contexts are JSON objects. Values are
// owned like any C++ value, so the kit's reference counting has no counterpart here.
using CrashValue = nlohmann::json;

// The settings the kit is started with.
struct CrashKitOptions {
    std::string dsn;
    std::string database_path;
    std::string handler_path;
    int debug = 0;
    std::string environment;
    std::string release;
};

// The crash-report kit as the crash-report wrapper uses it. The kit accepts breadcrumbs, the user,
// contexts and events only between init and shutdown; before and after, they are dropped.
class CrashKit {
public:
    virtual ~CrashKit() = default;

    CrashKitOptions options_new() const { return {}; }
    virtual void options_set_dsn(CrashKitOptions& options, const std::string& dsn);
    virtual void options_set_database_path(CrashKitOptions& options, const std::string& path);
    virtual void options_set_handler_path(CrashKitOptions& options, const std::string& path);
    virtual void options_set_debug(CrashKitOptions& options, int debug);
    virtual void options_set_environment(CrashKitOptions& options, const std::string& environment);
    virtual void options_set_release(CrashKitOptions& options, const std::string& release);

    // Starts the kit with the options; 0 on success.
    virtual int init(CrashKitOptions options) = 0;
    virtual void shutdown() = 0;

    virtual void set_user(CrashValue user) = 0;
    virtual void set_context(const std::string& key, CrashValue context) = 0;
    virtual void add_breadcrumb(CrashValue breadcrumb) = 0;
    // Records the calling thread's current stack in the event.
    virtual void event_value_add_stacktrace(CrashValue& event) = 0;
    virtual void capture_event(CrashValue event) = 0;

    static CrashValue value_new_breadcrumb(const std::string& type, const std::string& message);
    static CrashValue value_new_message_event(int level, const std::string& logger,
                                              const std::string& message);
    static CrashValue value_new_event();
    static std::string value_to_json(const CrashValue& value);
};

} // namespace platform
