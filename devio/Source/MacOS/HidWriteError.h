#pragma once

#include "devio/Source/ErrorCode.h"
#include "platform/iokit/IOKitTypes.h"

namespace devio {

// How a failed HID output report is told to the request engine and handled by the device.
struct HidWriteError {
    enum class Handling {
        Spurious,        // the caller may retry; no state changes
        ExclusiveAccess, // something else holds the device: access recovery
        Unexpected,      // reported to the device manager once per value
    };
    ErrorCode code;
    Handling handling;
};

HidWriteError classify_write_error(platform::iokit::IOReturn result);

} // namespace devio
