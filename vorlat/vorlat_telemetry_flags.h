#pragma once

#include "platform/utilkit/Singleton.h"
#include "vorlat/vorlat_flags.h"

namespace kestr::vorlat {

// Values the library writes about its own state.
class vorlat_telemetry_flags : public vorlat_flags<telemetry_flag>,
                               public thekogans::util::Singleton<vorlat_telemetry_flags> {
public:
    vorlat_telemetry_flags() : vorlat_flags<telemetry_flag>({}, {}) {}
};

} // namespace kestr::vorlat
