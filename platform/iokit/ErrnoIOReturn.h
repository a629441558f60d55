#pragma once

#include "platform/iokit/IOKitTypes.h"

namespace platform::iokit {

// The HID manager's result for a failed system call: the kernel's errors that have a HID meaning get
// that code; any other errno e becomes kIOReturnErrnoBase + e, so it stays readable.
IOReturn io_return_from_errno(int error);

} // namespace platform::iokit
