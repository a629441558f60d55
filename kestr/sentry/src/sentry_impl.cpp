/*
 * Runs the crash kit behind the sentry front. It starts and stops the kit as opt-in changes,
 * scrubs and queues breadcrumbs and events, samples events by level, and prepares attachment
 * copies for manual reports. A shared mutex guards the state: the public entry points take it
 * exclusively, and the underscore-prefixed members expect the caller to hold it already. Until the
 * kit is initialized, breadcrumbs queue without bound and events queue up to max_pending_events,
 * with the oldest dropped first. _initialize_sentry drains both queues in order and sends the
 * queued events through the normal sampling.
 */
#include "kestr/sentry/src/sentry_impl.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include <boost/filesystem/operations.hpp>

#include "kestr/configuration/src/dfu/paths.h"
#include "kestr/util/src/feature_flags.h"
#include "kestr/util/src/log.h"
#include "kestr/util/src/platform.h"
#include "kestr/util/src/process.h"
#include "platform/folders/UserFolders.h"

#define SENTRY_LOG(level, ...) UTIL_LOG("global", ::kestr::util::log_level::level, __VA_ARGS__)

namespace kestr::crash_reporting {

namespace sentry_impl_detail {

using ::platform::CrashKit;
using ::platform::CrashValue;

// get_app_version joins these into "3.2.276959", which goes to the kit as the release and onto
// every simple event.
constexpr std::array<unsigned, 3> k_app_version = {3, 2, 276959};
constexpr const char* k_environment = "Production";
constexpr const char* k_logger = "sentry_singleton";
constexpr const char* k_breadcrumb_type = "default";
constexpr const char* k_database_prefix = "sentry_db_";
constexpr const char* k_report_folder_template = "kestr_error_report.XXXXXX";
constexpr mode_t k_private_folder_mode = 0700;
constexpr unsigned short k_writable_copy_mode = 0200;
constexpr unsigned short k_read_only_copy_mode = 0400;
constexpr const char* k_folder_failed = "Failed to create directory '%s'. Boost exception message: %s\n";

// The single-precision 0.1, widened: 0.100000001490116119384765625.
constexpr double k_sample_threshold = static_cast<double>(0.1f);

// How sampled_out treats a level. With never, nothing is sent; with always, everything is sent.
// With draw, an event is sent when one draw is at most the threshold, about one time in ten. With
// tenth_of_draw, the draw is multiplied by ten first, about one time in a hundred.
enum class sampling { never, tenth_of_draw, draw, always };

struct level_entry {
    level_t level;
    const char* text;
    sampling rule;
};

// For example, info (0) events are sent about one time in a hundred, warning and error about one
// in ten, fatal always, and debug never.
constexpr level_entry k_levels[] = {
    {-1, "debug", sampling::never}, {0, "info", sampling::tenth_of_draw}, {1, "warning", sampling::draw},
    {2, "error", sampling::draw},   {3, "fatal", sampling::always},
};
// Any other level logs as "unknown" and, like debug, is always sampled out; the level field of
// this entry is never read.
constexpr level_entry k_unknown_level = {0, "unknown", sampling::never};

// A linear search over five entries that returns a reference to a static entry, so the result
// outlives the call.
const level_entry& entry_of(level_t level) {
    for (const level_entry& entry : k_levels) {
        if (entry.level == level) {
            return entry;
        }
    }
    return k_unknown_level;
}

// Dots go only between numbers: the first pass sees an empty text and adds none.
std::string get_app_version() {
    std::string text;
    for (unsigned number : k_app_version) {
        if (!text.empty()) {
            text += '.';
        }
        text += std::to_string(number);
    }
    return text;
}

// The program creates the feature flags before this wrapper; without them the default holds.
bool sentry_disabled() {
    // Checked again on every start, send and opt-in change, so setting the flag stops later starts
    // and sends, not only the one at launch.
    auto* flags = kestr::util::feature_flags::features::instance();
    return flags && flags->is_enabled(kestr::util::feature_flag_names::s_sentry_disabled, false);
}

} // namespace sentry_impl_detail

sentry::impl::impl(const std::string& dsn, std::function<void(const char*)> observer,
                   std::shared_ptr<sentry_impl_detail::CrashKit> kit, std::shared_ptr<sampling_roll> roll)
    : dsn(dsn), roll(std::move(roll)), observer(std::move(observer)), kit(std::move(kit)) {}

// references.wait_for_zero() runs before the exclusive lock is taken. Then the kit is shut down
// only if it was started, and any queued events are discarded unsent.
sentry::impl::~impl() {
    references.wait_for_zero();
    std::unique_lock guard(lock);
    if (initialized) {
        _shutdown_sentry();
    }
    pending_events.clear();
}

const char* sentry::impl::level_to_cstr(level_t level) {
    return sentry_impl_detail::entry_of(level).text;
}

// With an empty DSN the opt-in check is skipped, so no start can follow from here.
void sentry::impl::startup() {
    if (!dsn.empty()) {
        opt_in_check([this](bool opted_in) { on_startup_opt_in(opted_in); });
    }
}

void sentry::impl::opt_in_check(std::function<void(bool)> callback) {
    // No stored consent is consulted on this system: the kit starts only through
    // on_opt_in_changed(true) or a manual report, and events are never sent from here.
    (void)callback;
}

// The kit starts only when all three hold: it is not yet started, the user has opted in, and the
// flag is clear. A call after the kit has started only logs.
void sentry::impl::on_startup_opt_in(bool opted_in) {
    std::unique_lock guard(lock);
    if (initialized) {
        SENTRY_LOG(info, "Sentry already started (did we just resume from sleep?)\n");
    } else if (!opted_in) {
        SENTRY_LOG(info, "Not opted-in, skipping Sentry init.\n");
    } else if (sentry_impl_detail::sentry_disabled()) {
        SENTRY_LOG(info, "Sentry disabled through feature flag, not initializing.\n");
    } else {
        _initialize_sentry(dsn);
    }
}

// When an observer is set, the event's JSON goes to the observer instead of the kit, so a test
// observer sees events that are never captured.
void sentry::impl::on_send_opt_in(sentry_impl_detail::CrashValue& event, bool opted_in) {
    std::shared_lock guard(lock);
    if (!opted_in) {
        SENTRY_LOG(info, "Sentry not opted in, not sending Sentry event.\n");
    } else if (!initialized) {
        SENTRY_LOG(warning, "Sentry not initialized, not sending Sentry event.\n");
    } else if (sentry_impl_detail::sentry_disabled()) {
        SENTRY_LOG(info, "Sentry disabled through feature flag, not sending Sentry event.\n");
    } else if (observer) {
        observer(sentry_impl_detail::CrashKit::value_to_json(event).c_str());
    } else {
        kit->capture_event(std::move(event));
    }
}

// Starting and stopping both happen under the exclusive lock. While the flag is set, neither
// happens, so a running kit keeps running after an opt-out.
void sentry::impl::on_opt_in_changed(bool opted_in) {
    std::unique_lock guard(lock);
    if (sentry_impl_detail::sentry_disabled()) {
        SENTRY_LOG(info, "Sentry disabled through feature flag, ignoring opt-in change.\n");
    } else if (opted_in && !initialized) {
        SENTRY_LOG(info, "Opted in, starting Sentry.\n");
        _initialize_sentry(dsn);
    } else if (!opted_in && initialized) {
        SENTRY_LOG(info, "Opt in refused, stopping Sentry.\n");
        _shutdown_sentry();
    }
}

// Caller holds the lock exclusively. The roll is reseeded at each start. The user is reset to an
// empty name, and initialized is set before the queues drain so that _send_event samples the
// queued events instead of queueing them again.
void sentry::impl::_initialize_sentry(const std::string& dsn) {
    roll->reseed();
    ::platform::CrashKitOptions options = kit->options_new();
    kit->options_set_dsn(options, dsn);
    kit->options_set_database_path(options, database_folder());
    kit->options_set_handler_path(options, kestr::configuration::paths::crashpad_handler_path().string());
    kit->options_set_debug(options, 0);
    kit->options_set_environment(options, sentry_impl_detail::k_environment);
    kit->options_set_release(options, sentry_impl_detail::get_app_version());
    kit->init(std::move(options));

    register_user("");
    kit->set_context(
        "os", {{"name", kestr::util::platform::name()}, {"version", kestr::util::platform::version()}});
    initialized = true;

    // Breadcrumbs drain first and then events, each oldest first, so the kit gets the trail before
    // the events that followed it; the "Sentry started" breadcrumb comes after both.
    while (!pending_breadcrumbs.empty()) {
        kit->add_breadcrumb(std::move(pending_breadcrumbs.front()));
        pending_breadcrumbs.pop_front();
    }
    while (!pending_events.empty()) {
        sentry_level_event_t record = std::move(pending_events.front());
        pending_events.pop_front();
        _send_event(record.level, std::move(record.event));
    }
    _breadcrumb(0, sentry_impl_detail::k_logger, "Sentry started");
    SENTRY_LOG(info, "Sentry initialized.\n");
}

// The kit's folder under the user's storage; none (an empty path) when the storage folder is
// unknown, so that nothing is made relative to the working folder.
std::string sentry::impl::database_folder() {
    boost::filesystem::path storage = kestr::configuration::paths::current_user_storage_directory();
    if (storage.empty()) {
        SENTRY_LOG(error, sentry_impl_detail::k_folder_failed, "", "no user storage folder");
        return {};
    }
    // The process name makes the folder name, so each process keeps a database of its own under
    // mode 0700. A failure to create the folder is logged, but the path is still returned.
    boost::filesystem::path folder =
        storage / (sentry_impl_detail::k_database_prefix + kestr::util::process::process_name());
    if (!::platform::create_folders(folder.string(), sentry_impl_detail::k_private_folder_mode)) {
        SENTRY_LOG(error, sentry_impl_detail::k_folder_failed, folder.c_str(), std::strerror(errno));
    }
    return folder.string();
}

// Leaves both queues as they are, so anything queued after this waits for the next start.
void sentry::impl::_shutdown_sentry() {
    kit->shutdown();
    initialized = false;
}

// The machine id is sent as the user id and the name only as a label, so every report from this
// machine shares one id whatever name is set.
void sentry::impl::register_user(const std::string& name) {
    user_name = name;
    std::string machine_id = kestr::util::platform::get_machine_uuid();
    kit->set_user({{"id", machine_id}, {"username", user_name}});
    SENTRY_LOG(info, "Sentry user name=%s machineid=%s ", user_name.c_str(), machine_id.c_str());
}

void sentry::impl::breadcrumb(level_t level, const std::string& category, const std::string& message) {
    std::unique_lock guard(lock);
    _breadcrumb(level, category, message);
}

// Scrubs before anything else, so the log line, the observer and the kit all see only the scrubbed
// text. The observer hears every breadcrumb, whether it is queued or sent.
void sentry::impl::_breadcrumb(level_t level, const std::string& category, const std::string& message) {
    std::string text = scrub_string(message);
    SENTRY_LOG(info, "Registering new breadcrumb (%d - %s): %s\n", level, category.c_str(), text.c_str());
    sentry_impl_detail::CrashValue crumb =
        sentry_impl_detail::CrashKit::value_new_breadcrumb(sentry_impl_detail::k_breadcrumb_type, text);
    crumb["category"] = category;
    crumb["level"] = level_to_cstr(level);
    if (observer) {
        observer(sentry_impl_detail::CrashKit::value_to_json(crumb).c_str());
    }
    if (initialized) {
        kit->add_breadcrumb(std::move(crumb));
    } else {
        pending_breadcrumbs.push_back(std::move(crumb));
    }
}

// Scrubbing and building the event happen before the lock is taken, which keeps the pattern work
// outside it; only _send_event runs locked.
void sentry::impl::simple_event(level_t level, const std::string& category, const std::string& message) {
    std::string text = scrub_string(message);
    sentry_impl_detail::CrashValue event = sentry_impl_detail::CrashKit::value_new_message_event(
        level_to_sentry_level(level), sentry_impl_detail::k_logger, text);
    event["transaction"] = category;
    event["release"] = sentry_impl_detail::get_app_version();
    SENTRY_LOG(info, "Sentry simple event %s %s - %s\n", level_to_cstr(level), category.c_str(),
               text.c_str());
    std::unique_lock guard(lock);
    _send_event(level, std::move(event));
}

void sentry::impl::exception_event(level_t level, const std::string& module, const std::string& type,
                                   const std::string& message) {
    std::string text = scrub_string(message);
    sentry_impl_detail::CrashValue event = sentry_impl_detail::CrashKit::value_new_event();
    event["exception"] = {{"type", type}, {"value", text}, {"module", module}};
    SENTRY_LOG(info, "Sentry exception event %s %s - %s\n", level_to_cstr(level), type.c_str(), text.c_str());
    std::unique_lock guard(lock);
    _send_event(level, std::move(event));
}

// With an empty DSN, events are dropped before queueing. While the kit is stopped, a limit of 3
// and a fourth event leave events two to four. Sampling happens only on the way to a running kit,
// so a queued event is sampled when it drains.
void sentry::impl::_send_event(level_t level, sentry_impl_detail::CrashValue event) {
    if (dsn.empty()) {
        return;
    }
    if (!initialized) {
        pending_events.push_back({level, std::move(event)});
        while (pending_events.size() > max_pending_events) {
            pending_events.pop_front();
        }
        return;
    }
    if (sampled_out(level)) {
        return;
    }
    kit->event_value_add_stacktrace(event);
    // The event moves into a shared_ptr so that the callback, which std::function requires to be
    // copyable, holds it without copying it.
    auto shared_event = std::make_shared<sentry_impl_detail::CrashValue>(std::move(event));
    opt_in_check([this, shared_event](bool opted_in) { on_send_opt_in(*shared_event, opted_in); });
}

bool sentry::impl::sampled_out(level_t level) {
    double roll_value = 1.0;
    switch (sentry_impl_detail::entry_of(level).rule) {
    case sentry_impl_detail::sampling::always:
        return false;
    case sentry_impl_detail::sampling::draw:
        roll_value = roll->draw();
        break;
    case sentry_impl_detail::sampling::tenth_of_draw:
        roll_value = 10 * roll->draw();
        break;
    case sentry_impl_detail::sampling::never:
        break;
    }
    if (roll_value <= sentry_impl_detail::k_sample_threshold) {
        return false;
    }
    SENTRY_LOG(info, "Sentry roll %.3f > %.3f - not sending.\n", roll_value,
               sentry_impl_detail::k_sample_threshold);
    return true;
}

// on_opt_in_changed(true) takes the lock itself, so this must run without it held. Copies are made
// only when there are attachments and a temp folder could be created, and any attachment that
// fails to copy is left out of the result.
std::vector<std::string> sentry::impl::manual_event_begin() {
    on_opt_in_changed(true);
    std::vector<std::string> attachments = get_attachments();
    std::vector<std::string> copies;
    if (attachments.empty()) {
        return copies;
    }
    std::string folder = make_report_folder();
    if (folder.empty()) {
        return copies;
    }
    for (const std::string& attachment : attachments) {
        if (std::string copy = copy_attachment(attachment, folder); !copy.empty()) {
            copies.push_back(copy);
        }
    }
    return copies;
}

// Applies the user's own choice after the manual report: false stops the kit unless the flag is
// set.
void sentry::impl::manual_event_end(bool opted_in) {
    on_opt_in_changed(opted_in);
}

// A fresh folder only this user can enter, so that no other user can plant or read a copy.
std::string sentry::impl::make_report_folder() {
    // mkdtemp replaces the XXXXXX inside the string's buffer and creates the folder with mode
    // 0700, so afterwards the string holds the folder's real name.
    std::string folder = (boost::filesystem::path(kestr::util::platform::get_os_temp_directory()) /
                          sentry_impl_detail::k_report_folder_template)
                             .string();
    if (!::mkdtemp(folder.data())) {
        SENTRY_LOG(error, sentry_impl_detail::k_folder_failed, folder.c_str(), std::strerror(errno));
        return {};
    }
    return folder;
}

// The copy keeps the attachment's file name inside the report folder, so two attachments with the
// same name overwrite each other.
std::string sentry::impl::copy_attachment(const std::string& attachment, const std::string& folder) {
    boost::filesystem::path destination =
        boost::filesystem::path(folder) / boost::filesystem::path(attachment).filename();
    // The destination is made writable (0200) before the copy so that an existing file can be
    // overwritten, and read-only (0400) after it.
    kestr::util::platform::change_mode(destination, sentry_impl_detail::k_writable_copy_mode);
    boost::system::error_code error;
    boost::filesystem::copy_file(attachment, destination, boost::filesystem::copy_options::overwrite_existing,
                                 error);
    if (error) {
        // Level 2 is error, so this report is itself scrubbed and sent only about one time in ten.
        exception_event(2, "sentry::impl", "boost::filesystem::filesystem_error",
                        "Unable to copy attachments to temp folder: " + std::to_string(error.value()) +
                            " - " + error.message() + "\n");
    }
    // Whether the copy is returned depends on the destination existing, not on the copy error.
    if (!boost::filesystem::exists(destination, error)) {
        return {};
    }
    kestr::util::platform::change_mode(destination, sentry_impl_detail::k_read_only_copy_mode);
    return destination.string();
}

} // namespace kestr::crash_reporting

#undef SENTRY_LOG
