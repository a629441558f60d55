#pragma once

#include "devio/Source/ErrorCode.h"

#include <exception>
#include <stdexcept>

namespace devio {

class executor_error;

// The device library's exception: a failure carried inside a future. There is one subclass per
// code so that callers can catch a particular failure by type.
class DevioException : public std::runtime_error {
public:
    DevioException(ErrorCode code, StaticText str, unsigned long sys);
    explicit DevioException(ErrorStatus status);

    ErrorStatus status() const { return m_status; }
    // Writes the held status into the calling thread's last-error record; true exactly on success.
    bool extract() const { return m_status.extract(); }

    // Records an executor failure as CaptureExpired, InvalidExecutor or JobQueueStopped.
    static void extract(executor_error& error);
    // The calling thread's last-error record as an exception of the base type.
    static DevioException capture();

private:
    ErrorStatus m_status;
};

#define DEVIO_DECLARE_EXCEPTION(value, name)                                                                 \
    class DevioException##name : public DevioException {                                                     \
    public:                                                                                                  \
        DevioException##name(StaticText str, unsigned long sys)                                              \
            : DevioException(ErrorCode::name, str, sys) {}                                                   \
    };
DEVIO_FAILURE_CODES(DEVIO_DECLARE_EXCEPTION)
#undef DEVIO_DECLARE_EXCEPTION

class DevioExceptionFactory {
public:
    // The exception of the status's code (its per-code subclass for 1 to 106), as a pointer that
    // rethrows with that dynamic type.
    static std::exception_ptr create(ErrorStatus status);
};

} // namespace devio
