/*
 * Turns error statuses into exceptions and back. A table built from DEVIO_FAILURE_CODES holds one
 * factory per failure code, so create can produce the subclass matching a status's code, while
 * extract and capture move failures between exception objects and the calling thread's last-error
 * record.
 */
#include "devio/Source/DevioException.h"

#include "devio/Source/Job.h"

#include <array>

namespace devio {

namespace devio_exception_detail {

using ExceptionMaker = std::exception_ptr (*)(StaticText, unsigned long);

// One instantiation per subclass, all with the same signature so they fit in one array.
template <typename E>
std::exception_ptr make_exception(StaticText str, unsigned long sys) {
    return std::make_exception_ptr(E(str, sys));
}

// Indexed by code; Success has no subclass.
// clang-format off
constexpr std::array<ExceptionMaker, 107> kExceptionMakers = {
    nullptr,
#define DEVIO_EXCEPTION_MAKER(value, name) &make_exception<DevioException##name>,
    DEVIO_FAILURE_CODES(DEVIO_EXCEPTION_MAKER)
#undef DEVIO_EXCEPTION_MAKER
};
// clang-format on

constexpr const char* kMessagePrefix = "DevioException";

} // namespace devio_exception_detail

DevioException::DevioException(ErrorCode code, StaticText str, unsigned long sys)
    : DevioException(ErrorStatus(code, str, sys)) {}

// The message is the prefix joined to status.what() with no separator: NoResponse with no text
// gives "DevioExceptionNoResponse".
DevioException::DevioException(ErrorStatus status)
    : std::runtime_error(devio_exception_detail::kMessagePrefix + status.what()),
      m_status(std::move(status)) {}

void DevioException::extract(executor_error& error) {
    switch (error.code()) {
    case executor_errc::capture_expired:
        ErrorStatus(ErrorCode::CaptureExpired).extract();
        return;
    case executor_errc::invalid_executor:
        ErrorStatus(ErrorCode::InvalidExecutor).extract();
        return;
    case executor_errc::job_queue_stopped:
        ErrorStatus(ErrorCode::JobQueueStopped).extract();
        return;
    }
    // Any other value is recorded as Failure, with the raw enumerator as system detail.
    ErrorStatus(ErrorCode::Failure, "unexpected executor_errc value",
                static_cast<unsigned long>(error.code()))
        .extract();
}

DevioException DevioException::capture() {
    return DevioException(ErrorStatus(errcode, errcode_str, errcode_sys));
}

// Codes 1 to 106 index the table; slot 0 holds no factory and is excluded by the lower bound. Code
// 4 calls kExceptionMakers[4], which makes a DevioExceptionNoResponse. Only code, text and system
// detail reach the new exception, so a status carrying an exception is rebuilt from its resolved
// values instead of rethrowing the carried one; codes out of range give the base class.
std::exception_ptr DevioExceptionFactory::create(ErrorStatus status) {
    const auto value = static_cast<std::int64_t>(status.code());
    if (value >= 1 && value < static_cast<std::int64_t>(devio_exception_detail::kExceptionMakers.size())) {
        return devio_exception_detail::kExceptionMakers[static_cast<std::size_t>(value)](status.str(),
                                                                                         status.sys());
    }
    return std::make_exception_ptr(DevioException(std::move(status)));
}

} // namespace devio
