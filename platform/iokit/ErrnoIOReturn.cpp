/*
 * Turns a failed system call's errno into an IOReturn by a linear search of a short table. An
 * errno that is not in the table falls through to the base-plus-errno code.
 */
#include "platform/iokit/ErrnoIOReturn.h"

#include <cerrno>

namespace platform::iokit {

namespace errno_io_return_detail {

struct ErrnoCode {
    int error;
    IOReturn code;
};

// EACCES and EPERM both give kIOReturnNotPermitted, so a result cannot always be turned back into
// one errno.
constexpr ErrnoCode kErrnoCodes[] = {
    {EAGAIN, kIOReturnNotReady},       {ETIMEDOUT, kIOReturnNotResponding}, {EPIPE, kIOUSBPipeStalled},
    {EBUSY, kIOReturnExclusiveAccess}, {EACCES, kIOReturnNotPermitted},     {EPERM, kIOReturnNotPermitted},
    {EIO, kIOReturnIOError},           {EBADF, kIOReturnNotOpen},
};

} // namespace errno_io_return_detail

IOReturn io_return_from_errno(int error) {
    for (const auto& entry : errno_io_return_detail::kErrnoCodes) {
        if (entry.error == error) {
            return entry.code;
        }
    }
    return kIOReturnErrnoBase + static_cast<IOReturn>(error);
}

} // namespace platform::iokit
