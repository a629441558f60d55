#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"

namespace devio {

class IDevice;

// The device manager: buses, the device list, arrival and removal.
class IIDeviceManager {
public:
    class ArrivalRemoval {
    public:
        virtual void onDeviceArrival(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onDeviceRemoval(std::shared_ptr<IDevice> /*device*/) {}
        virtual ~ArrivalRemoval() = default;
    };

    // Whether the user session is active, so that the library may use the devices.
    class ActiveChanged {
    public:
        virtual void onActiveChanged(bool /*active*/) {}
        virtual ~ActiveChanged() = default;
    };

    // A library switch changed by the application.
    class ConfigChanged {
    public:
        virtual void onConfigChanged(ConfigItem /*item*/, bool /*value*/) {}
        virtual ~ConfigChanged() = default;
    };

    class UnreportedError {
    public:
        virtual void onUnreportedError(const char* context, ErrorCode code, const char* text,
                                       unsigned long sys) = 0;
        virtual ~UnreportedError() = default;
    };

    // A diagnostic report for the application's crash-report forwarding.
    class SentryEvent {
    public:
        // No value is named.
        enum class Severity : std::int32_t {};
        enum class Category : std::int32_t {};

        virtual void onSentryEvent(Severity severity, Category category, std::string text, bool logfile) = 0;
        virtual ~SentryEvent() = default;
    };

    virtual ~IIDeviceManager() = default;
};

class IDeviceManager : public IIDeviceManager,
                       public virtual IJobQueueAccess,
                       public Producer<IIDeviceManager::ArrivalRemoval>,
                       public Producer<IIDeviceManager::ActiveChanged>,
                       public Producer<IIDeviceManager::ConfigChanged>,
                       public Producer<IIDeviceManager::UnreportedError>,
                       public Producer<IIDeviceManager::SentryEvent> {
public:
    ~IDeviceManager() override = default;
};

} // namespace devio
