#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Why a file of `mode` is not taken where a regular file is expected, such as "a FIFO, not a regular
// file".
std::string not_a_regular_file(mode_t mode);

} // namespace platform
