#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestr/util/src/singleton.h"

namespace platform {
class CrashKit;
}

namespace kestr::crash_reporting {

class sampling_roll;

// Severity of breadcrumbs and events; the values are the crash kit's own levels.
using level_t = int;

// The process-wide front of crash reporting. The kit starts only once the user has opted in and
// the feature flag "sentry_disabled" is clear; breadcrumbs and events are scrubbed of personal
// data before they leave, and wait in a queue while the kit is not running.
class sentry : public kestr::util::singleton<sentry> {
public:
    class impl;

    // Does not start the kit. Uses this platform's crash kit and sampling. The observer, when set,
    // is given the JSON text of every breadcrumb; the text lives only during the call.
    explicit sentry(const std::string& dsn, std::function<void(const char*)> observer = {});
    // The same with the kit and the sampling draws given, for tests.
    sentry(const std::string& dsn, std::function<void(const char*)> observer,
           std::shared_ptr<::platform::CrashKit> kit, std::shared_ptr<sampling_roll> roll);
    ~sentry() override;

    void startup();
    void register_user(const std::string& name);
    void on_opt_in_changed(bool opted_in);

    // Without an instance these return at once and format nothing.
    static void breadcrumb(level_t level, const char* category, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void simple_event(level_t level, const char* category, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void exception_event(level_t level, const char* module, const char* type, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // printf-style formatting; a formatting failure gives an empty string.
    static std::string format_message(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

    // Starts the kit (unless it runs or is disabled) and returns the copies of the files to attach.
    std::vector<std::string> manual_event_begin();
    void manual_event_end(bool opted_in);

private:
    std::unique_ptr<impl> pimpl;
};

} // namespace kestr::crash_reporting
