/*
 * Backs tests by turning each kit call into one text line, appended under a mutex, and accepts
 * calls whether or not the kit was started. The option setters record their argument and then
 * delegate to the base class, so the options still get filled in. Tests read the lines back
 * through calls() or arguments_of, and read the options of the last init through started_options.
 */
#include "platform/crashkit/RecordingCrashKit.h"

namespace platform {

void RecordingCrashKit::options_set_dsn(CrashKitOptions& options, const std::string& dsn) {
    record("options_set_dsn", dsn);
    // Delegating keeps the options filled in, so init receives what the wrapper set.
    CrashKit::options_set_dsn(options, dsn);
}

void RecordingCrashKit::options_set_database_path(CrashKitOptions& options, const std::string& path) {
    record("options_set_database_path", path);
    CrashKit::options_set_database_path(options, path);
}

void RecordingCrashKit::options_set_handler_path(CrashKitOptions& options, const std::string& path) {
    record("options_set_handler_path", path);
    CrashKit::options_set_handler_path(options, path);
}

void RecordingCrashKit::options_set_debug(CrashKitOptions& options, int debug) {
    // The number is recorded as decimal text, so options_set_debug(o, 1) gives the line
    // "options_set_debug 1".
    record("options_set_debug", std::to_string(debug));
    CrashKit::options_set_debug(options, debug);
}

void RecordingCrashKit::options_set_environment(CrashKitOptions& options, const std::string& environment) {
    record("options_set_environment", environment);
    CrashKit::options_set_environment(options, environment);
}

void RecordingCrashKit::options_set_release(CrashKitOptions& options, const std::string& release) {
    record("options_set_release", release);
    CrashKit::options_set_release(options, release);
}

int RecordingCrashKit::init(CrashKitOptions options) {
    // record takes m_mutex itself, and std::mutex is not recursive, so the call comes before the
    // guard below.
    record("init");
    std::lock_guard guard(m_mutex);
    m_started = std::move(options);
    return 0;
}

void RecordingCrashKit::shutdown() {
    record("shutdown");
}

void RecordingCrashKit::set_user(CrashValue user) {
    record("set_user", value_to_json(user));
}

void RecordingCrashKit::set_context(const std::string& key, CrashValue context) {
    record("set_context", key + " " + value_to_json(context));
}

void RecordingCrashKit::add_breadcrumb(CrashValue breadcrumb) {
    record("add_breadcrumb", value_to_json(breadcrumb));
}

void RecordingCrashKit::event_value_add_stacktrace(CrashValue& event) {
    // Records the event as handed over and adds no stack trace, which keeps the test output free
    // of addresses.
    record("event_value_add_stacktrace", value_to_json(event));
}

void RecordingCrashKit::capture_event(CrashValue event) {
    record("capture_event", value_to_json(event));
}

std::vector<std::string> RecordingCrashKit::calls() const {
    std::lock_guard guard(m_mutex);
    // Returns a copy made under the lock, so the caller can read it while other threads keep
    // recording.
    return m_calls;
}

// Works on a snapshot taken from calls(). The lines "set_context app {}" and "init" give "app {}"
// for set_context and one empty string for init.
std::vector<std::string> RecordingCrashKit::arguments_of(const std::string& call) const {
    std::vector<std::string> result;
    const std::string prefix = call + " ";
    for (const std::string& line : calls()) {
        if (line == call) {
            result.emplace_back();
        } else if (line.rfind(prefix, 0) == 0) {
            result.push_back(line.substr(prefix.size()));
        }
    }
    return result;
}

CrashKitOptions RecordingCrashKit::started_options() const {
    std::lock_guard guard(m_mutex);
    return m_started;
}

void RecordingCrashKit::clear() {
    // Only the call log is emptied; started_options still returns the options of the last init.
    std::lock_guard guard(m_mutex);
    m_calls.clear();
}

void RecordingCrashKit::record(const std::string& call, const std::string& argument) {
    std::lock_guard guard(m_mutex);
    // An empty argument leaves the bare name, so a call with an empty string argument reads the
    // same as a call without one.
    m_calls.push_back(argument.empty() ? call : call + " " + argument);
}

} // namespace platform
