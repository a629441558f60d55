#pragma once

#include <memory>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"

namespace devio {

class IHardwareDevice;

// One platform HID device, or a device decorating another.
class IIHardwareDevice {
public:
    class Connect {
    public:
        virtual void onConnect(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onDisconnect(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onAccessDenied() {}
        virtual void onAccessRestored() {}
        virtual ~Connect() = default;
    };

    // Every report written (onWrite) and, for traffic monitors, every report read (onTrafficRead).
    class Write {
    public:
        virtual void onWrite(std::vector<Byte> /*report*/, ErrorCode /*code*/, unsigned int /*value*/) {}
        virtual void onTrafficRead(std::vector<Byte> /*report*/, ErrorCode /*code*/, unsigned int /*value*/) {}
        virtual ~Write() = default;
    };

    class Read {
    public:
        virtual void onRead(std::vector<Byte> /*report*/, unsigned int /*a*/, unsigned int /*b*/) {}
        virtual ~Read() = default;
    };

    class FastDisconnect {
    public:
        virtual void onFastDisconnect() {}
        virtual ~FastDisconnect() = default;
    };

    virtual ~IIHardwareDevice() = default;
};

// A hardware device with its job-queue access and its four event producers. A class that raises one
// of them names it, e.g. Producer<IIHardwareDevice::Read>::produce(...). Destroying it tells no
// subscriber.
class IHardwareDevice : public IIHardwareDevice,
                        public virtual IJobQueueAccess,
                        public Producer<IIHardwareDevice::FastDisconnect>,
                        public Producer<IIHardwareDevice::Connect>,
                        public Producer<IIHardwareDevice::Read>,
                        public Producer<IIHardwareDevice::Write> {
public:
    ~IHardwareDevice() override = default;
};

} // namespace devio
