/*
 * Builds the option flags with host_id defaulting to the machine UUID and flush_on_exit to false.
 */
#include "vorlat/vorlat_option_flags.h"

#include "kestr/util/src/platform.h"

namespace kestr::vorlat {

vorlat_option_flags::vorlat_option_flags()
    : vorlat_flags<option_flag>({option_flag::host_id}, {option_flag::encryption_password}) {
    set_flag_value(option_flag::host_id, kestr::util::platform::get_machine_uuid());
    set_flag_value(option_flag::flush_on_exit, false);
}

} // namespace kestr::vorlat
