#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Future.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Types.h"
#include "devio/Source/VerrinDevice.h"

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

    virtual future<void> shutdown_async() = 0;
    virtual future<std::vector<std::shared_ptr<IDevice>>> devices_async() = 0;
    virtual future<std::vector<std::shared_ptr<IDevice>>>
    devices_on_bus_async(std::shared_ptr<IDevice> device) = 0;
    virtual future<void> set_persistent_data_directory_async(std::string dir) = 0;
    // The HID++ software id (1 to 15) a new Device starts with.
    virtual unsigned int swid() = 0;
    virtual void swid(unsigned int value) = 0;
    virtual bool config_default(ConfigItem item) = 0;
    virtual bool config_get(ConfigItem item) = 0;
    virtual future<void> config_set_async(ConfigItem item, bool value) = 0;
    virtual future<void> config_add_verrin_device(VerrinDevice record) = 0;
    virtual std::vector<VerrinDevice> config_get_verrin_devices() = 0;
    virtual bool is_active() = 0;
    virtual future<void> set_active_async(bool active) = 0;
    // Produces the calling thread's last error, if any, as an UnreportedError event.
    virtual void report_unreported_error(const char* context) = 0;
    virtual void sentry_event(SentryEvent::Severity severity, SentryEvent::Category category,
                              std::string text, bool logfile) = 0;

    // Synchronous forms: false or empty on failure, with the error in the thread's last-error record.
    // They must not be called on the internal job queue's thread.
    virtual std::vector<std::shared_ptr<IDevice>> devices() = 0;
    virtual std::vector<std::shared_ptr<IDevice>> devices_on_bus(std::shared_ptr<IDevice> device) = 0;
    virtual bool persistent_data_directory(std::string dir) = 0;
    virtual bool set_active(bool active) = 0;
    // Always true; an item never set reads false.
    virtual bool config_default(ConfigItem item, bool* value) = 0;
    virtual bool config_get(ConfigItem item, bool* value) = 0;
    virtual bool config_set(ConfigItem item, bool value) = 0;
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
