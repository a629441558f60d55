/*
 * Holds the shared part of the crash kit that every back end inherits. The option setters copy one
 * value into the options passed in and keep no state of their own. The static helpers build
 * breadcrumbs and events as JSON objects and turn any value into text.
 */
#include "platform/crashkit/CrashKit.h"

namespace platform {

void CrashKit::options_set_dsn(CrashKitOptions& options, const std::string& dsn) {
    options.dsn = dsn;
}

void CrashKit::options_set_database_path(CrashKitOptions& options, const std::string& path) {
    options.database_path = path;
}

void CrashKit::options_set_handler_path(CrashKitOptions& options, const std::string& path) {
    options.handler_path = path;
}

void CrashKit::options_set_debug(CrashKitOptions& options, int debug) {
    options.debug = debug;
}

void CrashKit::options_set_environment(CrashKitOptions& options, const std::string& environment) {
    options.environment = environment;
}

void CrashKit::options_set_release(CrashKitOptions& options, const std::string& release) {
    options.release = release;
}

CrashValue CrashKit::value_new_breadcrumb(const std::string& type, const std::string& message) {
    // The result is an object with exactly two string members, such as
    // {"type":"default","message":"x"}.
    return {{"type", type}, {"message", message}};
}

CrashValue CrashKit::value_new_message_event(int level, const std::string& logger,
                                             const std::string& message) {
    // The message text sits one level down, under "formatted", so the event carries
    // {"message":{"formatted":...}}.
    return {{"level", level}, {"logger", logger}, {"message", {{"formatted", message}}}};
}

CrashValue CrashKit::value_new_event() {
    return CrashValue::object();
}

// With an indent of -1 the result is one compact line, and non-ASCII characters stay as they are
// rather than being escaped.
std::string CrashKit::value_to_json(const CrashValue& value) {
    // Texts come from the program's own formatting and need not be valid UTF-8: replace, never throw.
    return value.dump(-1, ' ', false, CrashValue::error_handler_t::replace);
}

} // namespace platform
