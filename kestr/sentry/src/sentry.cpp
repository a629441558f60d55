/*
 * Forwards each member of the sentry front to its impl. The three static reporting calls first
 * look up the process-wide instance, then format the printf-style arguments into one message and
 * pass any null category, module or type as an empty string. The default constructor supplies the
 * platform's database crash kit and a Mersenne Twister roll, then delegates to the injecting
 * constructor. Formatting happens only after an instance is found, so with no instance a call
 * costs one lookup.
 */
#include "kestr/sentry/src/sentry.h"

#include "kestr/sentry/src/sentry_impl.h"
#include "platform/crashkit/DatabaseCrashKit.h"
#include "platform/logger/LoggerMgr.h"

namespace kestr::crash_reporting {

namespace sentry_detail {

// Null becomes empty so that the impl, which takes std::string, never builds a string from a null
// pointer.
std::string text_or_empty(const char* text) {
    return text ? text : "";
}

} // namespace sentry_detail

sentry::sentry(const std::string& dsn, std::function<void(const char*)> observer)
    : sentry(dsn, std::move(observer), std::make_shared<::platform::DatabaseCrashKit>(),
             std::make_shared<mt19937_roll>()) {}

sentry::sentry(const std::string& dsn, std::function<void(const char*)> observer,
               std::shared_ptr<::platform::CrashKit> kit, std::shared_ptr<sampling_roll> roll)
    : pimpl(std::make_unique<impl>(dsn, std::move(observer), std::move(kit), std::move(roll))) {}

// Defaulted here, where impl is a complete type, because unique_ptr<impl> needs the full type to
// destroy it.
sentry::~sentry() = default;

void sentry::startup() {
    pimpl->startup();
}

void sentry::register_user(const std::string& name) {
    pimpl->register_user(name);
}

void sentry::on_opt_in_changed(bool opted_in) {
    pimpl->on_opt_in_changed(opted_in);
}

void sentry::breadcrumb(level_t level, const char* category, const char* format, ...) {
    sentry* self = instance();
    if (!self) {
        return;
    }
    // The va_list is consumed by format_message and ended straight after, before the impl call, so
    // start and end stay paired on every path.
    va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    self->pimpl->breadcrumb(level, sentry_detail::text_or_empty(category), message);
}

void sentry::simple_event(level_t level, const char* category, const char* format, ...) {
    sentry* self = instance();
    if (!self) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    self->pimpl->simple_event(level, sentry_detail::text_or_empty(category), message);
}

void sentry::exception_event(level_t level, const char* module, const char* type, const char* format, ...) {
    sentry* self = instance();
    if (!self) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string message = format_message(format, args);
    va_end(args);
    self->pimpl->exception_event(level, sentry_detail::text_or_empty(module),
                                 sentry_detail::text_or_empty(type), message);
}

std::string sentry::format_message(const char* format, va_list args) {
    return thekogans::util::FormatV(format, args);
}

std::vector<std::string> sentry::manual_event_begin() {
    return pimpl->manual_event_begin();
}

void sentry::manual_event_end(bool opted_in) {
    pimpl->manual_event_end(opted_in);
}

} // namespace kestr::crash_reporting
