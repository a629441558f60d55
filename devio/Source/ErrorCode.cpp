/*
 * Names the error codes, holds the per-thread last-error record and implements ErrorStatus. A
 * status that carries an exception resolves it on every query by rethrowing it, and resolving an
 * executor_error goes through DevioException::extract, which writes the calling thread's record.
 */
#include "devio/Source/ErrorCode.h"

#include "devio/Source/DevioException.h"
#include "devio/Source/Job.h"

#include <array>
#include <ostream>

namespace devio {

thread_local ErrorCode errcode = ErrorCode::Success;
thread_local StaticText errcode_str;
thread_local unsigned long errcode_sys = 0;

namespace error_code_detail {

// clang-format off
constexpr std::array kErrorCodeNames = {
    "Success",
#define DEVIO_ERROR_CODE_NAME(value, name) #name,
    DEVIO_FAILURE_CODES(DEVIO_ERROR_CODE_NAME)
#undef DEVIO_ERROR_CODE_NAME
};
// clang-format on

// The table is indexed by value: every code must sit at its own number.
constexpr bool names_follow_values() {
    // Walks the codes in table order: each code whose value equals index moves it on, and any
    // mismatch sets it to 0 for good, since no failure code is 0. Codes 1 to 106 in order end at
    // 107, the table's size with Success.
    std::size_t index = 1;
#define DEVIO_ERROR_CODE_AT(value, name) index = (value) == index ? index + 1 : 0;
    DEVIO_FAILURE_CODES(DEVIO_ERROR_CODE_AT)
#undef DEVIO_ERROR_CODE_AT
    return index == kErrorCodeNames.size();
}
static_assert(names_follow_values());

} // namespace error_code_detail

const char* error_code_name(const ErrorCode& code) {
    return detail::name_at(error_code_detail::kErrorCodeNames, static_cast<std::int64_t>(code), "Unknown");
}

std::ostream& operator<<(std::ostream& out, const ErrorCode& code) {
    return out << error_code_name(code);
}

// NoResponse with no text and sys 5 gives "NoResponse, sys 5". A carried exception not derived
// from std::exception is not caught here and leaves this call.
std::string ErrorStatus::what() const {
    if (m_except) {
        try {
            std::rethrow_exception(m_except);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    std::string text = error_code_name(m_code);
    if (m_str) {
        text += ", ";
        text += m_str.c_str();
    }
    if (m_sys != 0) {
        text += ", sys ";
        text += std::to_string(m_sys);
    }
    return text;
}

ErrorCode ErrorStatus::code() const {
    return m_except ? de_except().code() : m_code;
}

StaticText ErrorStatus::str() const {
    return m_except ? de_except().str() : m_str;
}

unsigned long ErrorStatus::sys() const {
    return m_except ? de_except().sys() : m_sys;
}

// Resolving an executor_error overwrites the caller's last-error record as a side effect;
// exception types other than the two caught here propagate out.
ErrorStatus ErrorStatus::de_except() const {
    if (!m_except) {
        return *this;
    }
    try {
        std::rethrow_exception(m_except);
    } catch (executor_error& e) {
        DevioException::extract(e);
        return ErrorStatus(errcode, errcode_str, errcode_sys);
    } catch (const DevioException& e) {
        return e.status();
    }
}

// A carried exception always makes this return false, even if it resolves to Success.
bool ErrorStatus::extract() const {
    if (m_except) {
        const auto resolved = de_except();
        errcode = resolved.code();
        errcode_str = resolved.str();
        errcode_sys = resolved.sys();
        return false;
    }
    errcode = m_code;
    errcode_str = m_str;
    errcode_sys = m_sys;
    return m_code == ErrorCode::Success;
}

std::string errstring() {
    return ErrorStatus(errcode, errcode_str, errcode_sys).what();
}

} // namespace devio
