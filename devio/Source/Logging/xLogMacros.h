#pragma once

// The call-site shape shared by both instances: a trace line made only while the instance is on,
// with the calling function's full signature text, and the assertion that yields its failure.

#define XLOG_TRACE_IN(ns, tag, level, ...)                                                                   \
    do {                                                                                                     \
        if (::ns::GetLoggingEnabled()) {                                                                     \
            ::ns::xTrace2a((tag), (level), __PRETTY_FUNCTION__, __VA_ARGS__);                                \
        }                                                                                                    \
    } while (0)

#define XLOG_XASSERT_IN(ns, cond) ::ns::xAssert(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
