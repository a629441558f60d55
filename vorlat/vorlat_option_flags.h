#pragma once

#include "platform/utilkit/Singleton.h"
#include "vorlat/vorlat_flags.h"

namespace kestr::vorlat {

// What the application tells the library. Option 9 (host id) is protected from the facade and
// defaults to the machine's id; option 25 (the storage password) is held as secure text.
class vorlat_option_flags : public vorlat_flags<option_flag>, public thekogans::util::Singleton<vorlat_option_flags> {
public:
    vorlat_option_flags();

    using vorlat_flags<option_flag>::set_flag_value;
    void set_flag_value(option_flag flag, const boost::filesystem::path& path) { store_path(flag, path); }
};

} // namespace kestr::vorlat
