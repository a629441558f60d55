#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/utilkit/Singleton.h"
#include "vorlat/global_events.h"
#include "vorlat/vorlat_client_impl.h"
#include "vorlat/vorlat_flags.h"
#include "vorlat/vorlat_option_flags.h"
#include "vorlat/vorlat_status_flags.h"
#include "vorlat/vorlat_telemetry_flags.h"

namespace kestr::vorlat {

// The analytics library's public face: the application sets and reads its settings here, and
// registers for its global events and status changes.
class vorlat_client : public thekogans::util::Singleton<vorlat_client> {
public:
    vorlat_client();
    // Sends what is stored first when option 8 asks for it.
    ~vorlat_client();

    // Ends the client, when there is one, and closes it and the library's own singletons for the
    // rest of the process: a late caller gets thekogans::util::SingletonClosed, never a fresh client
    // or fresh flags that would work on into the exit.
    static void shutdown();

    void start() { impl->start(); }
    void stop() { impl->stop(); }
    // The answers arrive as global events.
    void ping() { impl->ping(); }
    void get_version() { impl->get_version(); }
    template <typename Event>
    requires std::is_same_v<std::remove_cvref_t<Event>, vorlat_event>
    void add_analytic_event(Event&& event) { impl->add_analytic_event(std::forward<Event>(event)); }

    void register_global_events_handler(const global_events::global_events_handler& handler);
    void unregister_global_events_handler();
    void register_status_change(status_flag flag, const vorlat_status_flags::status_change_callback& callback,
                                const std::string& name);

    template <flag_value T>
    bool get_option_flag(option_flag flag, T& value) const {
        return vorlat_option_flags::Instance().get_flag_value(flag, value);
    }
    template <flag_value T>
    bool get_status_flag(status_flag flag, T& value) const {
        return vorlat_status_flags::Instance().get_flag_value(flag, value);
    }
    template <flag_value T>
    bool get_telemetry_flag(telemetry_flag flag, T& value) const {
        return vorlat_telemetry_flags::Instance().get_flag_value(flag, value);
    }

    // A protected option is refused with an error line and keeps its value.
    template <flag_value T>
    void set_option_flag(option_flag flag, const T& value) {
        if (refuse_protected(flag)) {
            return;
        }
        if constexpr (flag_number<T>) {
            vorlat_option_flags::Instance().set_flag_value_num(flag, value);
        } else {
            vorlat_option_flags::Instance().set_flag_value(flag, value);
        }
    }
    // A secure option's text is taken and the caller's text is left zeroed and empty.
    void set_option_flag(option_flag flag, std::string&& value);
    void set_option_flag(option_flag flag, const char* value);

    // Stored and announced only when the value differs.
    template <flag_value T>
    void set_status_flag(status_flag flag, const T& value) {
        vorlat_status_flags::Instance().set_flag_value(flag, value);
    }
    void set_status_flag(status_flag flag, const char* value);

private:
    bool refuse_protected(option_flag flag) const;

    std::unique_ptr<vorlat_client_impl> impl;
};

} // namespace kestr::vorlat
