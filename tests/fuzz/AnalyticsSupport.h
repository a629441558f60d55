#pragma once

#include <string>

#include "vorlat/vorlat_logging.h"
#include "vorlat/vorlat_option_flags.h"

namespace fuzzsupport {

// The analytics library's log lines go nowhere: a fuzzer's inputs would fill the output with them.
inline void silence_analytics_log() {
    using kestr::vorlat::vorlat_logging;
    const vorlat_logging::sink nothing = [](const std::string&) {};
    vorlat_logging::set_log_info(nothing);
    vorlat_logging::set_log_debug(nothing);
    vorlat_logging::set_log_warning(nothing);
    vorlat_logging::set_log_error(nothing);
}

// The event store's password (option 25); empty leaves the store in plain JSON.
inline void set_store_password(std::string password) {
    using namespace kestr::vorlat;
    vorlat_option_flags::Instance().set_flag_value(option_flag::encryption_password, std::move(password));
}

inline const std::string& fuzz_store_password() {
    static const std::string password("\0A\0B\0C\0D", 8);
    return password;
}

} // namespace fuzzsupport
