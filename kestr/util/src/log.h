#pragma once

#include "platform/logger/LoggerMgr.h"

// The support library's entries in the kit's logger manager, under the subsystem "util".
#define KESTR_UTIL_LOG(level, ...) UTIL_LOG("util", level, __VA_ARGS__)

namespace kestr::util::log_level {
inline constexpr unsigned error = thekogans::util::LoggerMgr::Error;
inline constexpr unsigned warning = thekogans::util::LoggerMgr::Warning;
inline constexpr unsigned info = thekogans::util::LoggerMgr::Info;
inline constexpr unsigned debug = thekogans::util::LoggerMgr::Debug;
} // namespace kestr::util::log_level
