#pragma once

// The device library's trace log (namespace devio).

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devio/Source/Logging/xLogMacros.h"

namespace devio {
#include "devio/Source/Logging/xLogApi.inc"
} // namespace devio

// A trace line of the device library, made only while its log is on.
#define DEVIO_TRACE(tag, level, ...) XLOG_TRACE_IN(devio, tag, level, __VA_ARGS__)
// True when the condition failed; the failure is traced when the log is on.
#define DEVIO_XASSERT(cond) XLOG_XASSERT_IN(devio, cond)
