/*
 * Implements the client singleton that forwards the application's calls to its implementation and
 * to the library's flag singletons. The constructor creates the implementation and the destructor
 * releases it. Option setters first refuse protected flags, and the registration calls forward to
 * the event dispatcher and the status flags. shutdown closes the client and then each singleton,
 * in an order that lets the client's jobs finish first.
 */
#include "vorlat/vorlat_client.h"

#include "vorlat/client_config_doc.h"

namespace kestr::vorlat {

using global_events::vorlat_global_events_dispatcher;

vorlat_client::vorlat_client() {
    vorlat_logging::debug("Creating new SDK impl instance.\n");
    impl = std::make_unique<vorlat_client_impl>();
}

vorlat_client::~vorlat_client() {
    vorlat_logging::debug("Destroying SDK impl instance.\n");
    // The implementation's own teardown runs here, inside the client's destructor.
    impl.reset();
}

void vorlat_client::shutdown() {
    // The client first: its end flushes and stops its queues, and only then lets the library's
    // singletons go, which its jobs read until they are joined.
    Close();
    // The remaining singletons are closed only after Close() has ended the client.
    vorlat_global_events_dispatcher::Close();
    client_config::client_config_doc<>::Close();
    vorlat_telemetry_flags::Close();
    vorlat_option_flags::Close();
    vorlat_status_flags::Close();
}

void vorlat_client::register_global_events_handler(const global_events::global_events_handler& handler) {
    vorlat_global_events_dispatcher::Instance().register_global_events_handler(handler);
}

void vorlat_client::unregister_global_events_handler() {
    vorlat_global_events_dispatcher::Instance().unregister_global_events_handler();
}

void vorlat_client::register_status_change(status_flag flag,
                                           const vorlat_status_flags::status_change_callback& callback,
                                           const std::string& name) {
    vorlat_status_flags::Instance().register_status_change(flag, callback, name);
}

void vorlat_client::set_option_flag(option_flag flag, std::string&& value) {
    // The protected check comes first and the value is moved only when the option is accepted, so
    // a refused caller keeps its text.
    if (refuse_protected(flag)) {
        return;
    }
    vorlat_option_flags::Instance().set_flag_value(flag, std::move(value));
}

void vorlat_client::set_option_flag(option_flag flag, const char* value) {
    // A null pointer is treated as the empty text.
    set_option_flag(flag, std::string(value ? value : ""));
}

void vorlat_client::set_status_flag(status_flag flag, const char* value) {
    set_status_flag(flag, std::string(value ? value : ""));
}

// Returns true and logs the flag number as an int for a protected option; an unprotected option
// returns false silently.
bool vorlat_client::refuse_protected(option_flag flag) const {
    if (!vorlat_option_flags::Instance().is_protected(flag)) {
        return false;
    }
    vorlat_logging::error("Cannot modify value of a protected flag (%d)\n", static_cast<int>(flag));
    return true;
}

} // namespace kestr::vorlat
