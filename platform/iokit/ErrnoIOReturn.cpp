#include "platform/iokit/ErrnoIOReturn.h"

#include <cerrno>

namespace platform::iokit {

namespace {

struct ErrnoCode {
    int error;
    IOReturn code;
};

constexpr ErrnoCode kErrnoCodes[] = {
    {EAGAIN, kIOReturnNotReady},       {ETIMEDOUT, kIOReturnNotResponding}, {EPIPE, kIOUSBPipeStalled},
    {EBUSY, kIOReturnExclusiveAccess}, {EACCES, kIOReturnNotPermitted},     {EPERM, kIOReturnNotPermitted},
    {EIO, kIOReturnIOError},           {EBADF, kIOReturnNotOpen},
};

} // namespace

IOReturn io_return_from_errno(int error) {
    for (const auto& entry : kErrnoCodes) {
        if (entry.error == error) {
            return entry.code;
        }
    }
    return kIOReturnErrnoBase + static_cast<IOReturn>(error);
}

} // namespace platform::iokit
