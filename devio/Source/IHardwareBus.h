#pragma once

#include <memory>

#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"

namespace devio {

class IHardwareDevice;

// A source of hardware devices.
class IIHardwareBus {
public:
    // Raised by every bus; the device manager and the bus decorators subscribe.
    class PlugUnplug {
    public:
        virtual void onPlug(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onUnplug(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onPowerChange(bool /*standBy*/) {}
        virtual ~PlugUnplug() = default;
    };

    virtual ~IIHardwareBus() = default;
};

// A bus with its job-queue access and its plug events. Destroying it tells no subscriber.
class IHardwareBus : public IIHardwareBus,
                     public virtual IJobQueueAccess,
                     public Producer<IIHardwareBus::PlugUnplug> {
public:
    ~IHardwareBus() override = default;
};

} // namespace devio
