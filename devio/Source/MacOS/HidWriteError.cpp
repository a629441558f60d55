/*
 * Turns the IOKit result of a failed HID output report into an error code and a handling, by a
 * linear search of one table; a result not in the table becomes WriteError with Unexpected
 * handling.
 */
#include "devio/Source/MacOS/HidWriteError.h"

namespace devio {

using namespace platform::iokit;

namespace hid_write_error_detail {

struct Row {
    IOReturn result;
    HidWriteError error;
};

constexpr HidWriteError kSpurious{ErrorCode::SpuriousWriteError, HidWriteError::Handling::Spurious};
constexpr HidWriteError kExclusive{ErrorCode::NotConnected, HidWriteError::Handling::ExclusiveAccess};

// The search returns the first row whose result matches, so a value listed twice takes its first
// row's error.
constexpr Row kWriteErrors[] = {
    {kIOReturnNotReady, kSpurious},          {kIOReturnAborted, kSpurious},
    {kIOReturnNotResponding, kSpurious},     {kIOUSBPipeStalled, kSpurious},
    {kIOReturnError, kExclusive},            {kIOReturnExclusiveAccess, kExclusive},
    {kIOReturnIOError, kExclusive},          {kIOReturnNotOpen, kExclusive},
    {kIOReturnNotPermitted, kExclusive},
};

} // namespace hid_write_error_detail

HidWriteError classify_write_error(IOReturn result) {
    for (const auto& row : hid_write_error_detail::kWriteErrors) {
        if (row.result == result) {
            return row.error;
        }
    }
    return {ErrorCode::WriteError, HidWriteError::Handling::Unexpected};
}

} // namespace devio
