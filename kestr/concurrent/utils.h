#pragma once

namespace kestr::concurrent::utils {

// Names the calling thread; Linux keeps the first 15 bytes of the name.
void setThreadName(const char* name);

} // namespace kestr::concurrent::utils
