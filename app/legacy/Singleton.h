#pragma once

#include "platform/utilkit/Singleton.h"

namespace legacy {

// The engine's process-wide components, made on first use, share the update core's accessor.
using thekogans::util::Singleton;

} // namespace legacy
