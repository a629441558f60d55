#pragma once

// The application's trace log (namespace dfu): the same design as the device library's, with its
// own state, settings keys and log file.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/Source/Logging/xLogMacros.h"

namespace dfu {
#include "devio/Source/Logging/xLogApi.inc"
} // namespace dfu

// A trace line of the application, made only while its log is on.
#define DFU_TRACE(tag, level, ...) XLOG_TRACE_IN(dfu, tag, level, __VA_ARGS__)
// True when the condition failed; the failure is traced when the log is on.
#define DFU_XASSERT(cond) XLOG_XASSERT_IN(dfu, cond)
