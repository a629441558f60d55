#pragma once

#include <cstdint>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Types.h"

namespace devio {

// One HID++ device as the rest of the library sees it. The interface with its producers (IDevice)
// comes with the device engine.
class IDevice;

class IIDevice {
public:
    // How the device classified an input report before publishing it.
    enum class ReportType : std::int32_t {
        OtherIndex = 0,   // for another device index, and not the pending response
        Response = 1,     // the response to the pending request
        Unexpected = 2,   // a response not for the pending request
        Notification = 3, // a notification from a known feature or a HID++ 1.0 notification
    };

    // Every input report, after classification.
    class Report {
    public:
        virtual void onReport(const std::vector<Byte>& /*report*/, unsigned int /*a*/, unsigned int /*b*/,
                              ReportType /*type*/) {}
        virtual ~Report() = default;
    };

    // Every report written to and read from the hardware device, once somebody subscribes.
    class WriteReport {
    public:
        virtual void onWriteReport(const std::vector<Byte>& /*report*/, ErrorCode /*code*/,
                                   unsigned int /*value*/) {}
        virtual void onReadReport(const std::vector<Byte>& /*report*/, ErrorCode /*code*/,
                                  unsigned int /*value*/) {}
        virtual ~WriteReport() = default;
    };

    virtual ~IIDevice() = default;
};

} // namespace devio
