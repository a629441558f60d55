#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "devio/Source/BleProPairing.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceRequest.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/ErrorCode.h"
#include "devio/Source/Future.h"
#include "devio/Source/Job.h"
#include "devio/Source/PairingInfo.h"
#include "devio/Source/Producer.h"
#include "devio/Source/SyncWait.h"
#include "devio/Source/Types.h"

namespace devio {

class Feature;
class IFeature;
class IDevice;
class IDeviceManager;
class IReceiver;
class IAccessoryBus;

// Traces a feature object that is not of the interface a caller asked for.
void log_idevice_feature_cast_failure(std::shared_ptr<IFeature> feature, const char* type_name);

// One HID++ device as the rest of the library sees it.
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

    // Every command sent and every command that failed.
    class CommandMonitor {
    public:
        virtual void onCommandSent(const std::vector<Byte>& /*command*/) {}
        virtual void onCommandFailed(ErrorCode /*code*/, unsigned int /*sys*/) {}
        virtual ~CommandMonitor() = default;
    };

    // Whether the device can be used. Each handler gets the device itself.
    class Connect {
    public:
        virtual void onConnect(std::shared_ptr<IDevice> /*device*/) {}
        // `settings`: the device kept the settings an application gave it.
        virtual void onConnect(std::shared_ptr<IDevice> /*device*/, bool /*settings*/) {}
        virtual void onDisconnect(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onFirmwareChanged(std::shared_ptr<IDevice> /*device*/) {}
        // The device went silent and is quarantined.
        virtual void onUnresponsive(std::shared_ptr<IDevice> /*device*/) {}
        // The quarantine ended.
        virtual void onUnresponsiveTimeout(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onAccessDenied(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onAccessRestored(std::shared_ptr<IDevice> /*device*/) {}
        virtual ~Connect() = default;
    };

    class ConfigChange {
    public:
        virtual void onConfigChange() {}
        virtual ~ConfigChange() = default;
    };

    class AttributeChange {
    public:
        virtual void onBecomeAccessoryBus(std::shared_ptr<IDevice> /*device*/) {}
        virtual void onRemoveAccessoryBus(std::shared_ptr<IDevice> /*device*/) {}
        virtual ~AttributeChange() = default;
    };

    using MatchFunction = std::function<bool(const std::vector<Byte>&, const std::vector<Byte>&)>;

    virtual void initDevice(std::shared_ptr<IDeviceManager> manager) = 0;
    virtual void uninitDevice() = 0;
    virtual ~IIDevice() = default;

    virtual bool connected() = 0;
    virtual future<bool> connected_async() = 0;
    virtual bool quarantined() = 0;
    virtual std::pair<int, int> denied() = 0;
    virtual void set_retries(unsigned int retries, unsigned int unresponsive_retries,
                             unsigned int quarantine_period) = 0;
    virtual void set_command_timeout(unsigned int ms) = 0;
    virtual bool isRemoved() = 0;
    virtual BusType getBusType() = 0;
    virtual BusType bus_type() = 0;
    virtual int bus_port() = 0;
    virtual std::shared_ptr<IReceiver> receiver() = 0;
    virtual future<std::shared_ptr<IReceiver>> receiver_async() = 0;
    virtual std::string path() = 0;
    virtual void paths(std::vector<std::string>* out) = 0;
    virtual future<std::vector<std::string>> paths_async() = 0;
    virtual int pid() = 0;
    virtual std::string name() = 0;
    virtual future<std::string> name_async() = 0;
    virtual unsigned int swid() = 0;
    virtual unsigned int activity() = 0;
    virtual future<unsigned int> activity_async() = 0;
    virtual bool set_configured(std::shared_ptr<Feature> feature) = 0;
    virtual future<void> set_configured_async(std::shared_ptr<Feature> feature) = 0;
    virtual bool configured() = 0;
    virtual bool shutdown() = 0;
    virtual future<void> shutdown_async() = 0;
    virtual bool forget(const char* what) = 0;
    virtual future<void> forget_async(const char* what) = 0;
    virtual std::weak_ptr<IDeviceManager> manager() = 0;
    virtual future<std::shared_ptr<IFeature>> feature_by_id_async(unsigned int id) = 0;
    virtual future<std::shared_ptr<IFeature>> feature_by_index_async(unsigned int index) = 0;
    virtual future<std::shared_ptr<IFeature>> feature_by_type_async(std::type_index type) = 0;
    virtual future<unsigned int> feature_count_async() = 0;
    virtual std::shared_ptr<IFeature> feature_by_id(unsigned int id) = 0;
    virtual std::shared_ptr<IFeature> feature_by_index(unsigned int index) = 0;
    virtual unsigned int feature_count() = 0;
    virtual std::vector<std::shared_ptr<IFeature>> features() = 0;
    virtual future<std::vector<std::shared_ptr<IFeature>>> features_async() = 0;
    virtual std::vector<std::shared_ptr<IFeature>> features_found() = 0;
    virtual future<std::vector<Byte>> send(const std::vector<Byte>& command, Cached cached,
                                           const std::vector<unsigned int>& match_indices,
                                           MatchFunction match, int priority, RequestOptions options) = 0;
    virtual future<void> sendCommandNoReply(const std::vector<Byte>& command) = 0;
    virtual future<void> unsequenced_write(const std::vector<Byte>& report, bool need_read) = 0;
    virtual bool sendSynchronousCommand(const std::vector<Byte>& command, std::vector<Byte>& response,
                                        Cached cached, const std::vector<unsigned int>& match_indices) = 0;
    virtual void abandon() = 0;
    virtual void* handle() = 0;
    virtual future<void*> handle_async() = 0;
    virtual void confirm_configuration() = 0;
    virtual future<void> settings_retained() = 0;
    virtual future<BleProPairing::Info> ble_pro_pairing_info() = 0;
    virtual future<PairingInfo> pairing_info() = 0;
    virtual bool is_receiver() = 0;
    virtual bool has_receiver() = 0;
    virtual bool is_ble_pro_receiver() = 0;
    virtual bool is_ble_pro_device() = 0;
    virtual bool is_ombrix_receiver() = 0;
    virtual bool is_ombrix_device() = 0;
    virtual bool is_ombrix_ready_receiver() = 0;
    virtual bool is_ombrix_ready_device() = 0;
    virtual FeatureProtocol feature_protocol() = 0;
    virtual std::shared_ptr<IAccessoryBus> enable_accessory_bus() = 0;
    virtual void disable_accessory_bus() = 0;
    virtual std::shared_ptr<IAccessoryBus> is_accessory_bus() = 0;
    virtual std::shared_ptr<IReceiver> as_receiver() = 0;

    // The feature of interface T, or a failure ("cannot cast feature to proper type" when the object
    // found is of another interface).
    template <typename T>
    future<std::shared_ptr<T>> feature_async() {
        auto found = feature_by_type_async(std::type_index(typeid(T)));
        found.on(immediate());
        return found.then(
            [](future<std::shared_ptr<IFeature>> lookup) {
                std::shared_ptr<IFeature> feature = lookup.get();
                auto typed = std::dynamic_pointer_cast<T>(feature);
                if (!typed) {
                    log_idevice_feature_cast_failure(feature, typeid(T).name());
                    throw DevioExceptionFailure("cannot cast feature to proper type", 0);
                }
                return typed;
            },
            "cast feature-by-id to specific feature class");
    }

    // The blocking form of feature_async: empty on failure, with the error in the thread's
    // last-error record. Not on the internal job thread: there it fails rather than wait.
    template <typename T>
    std::shared_ptr<T> feature() {
        auto* queue_access = dynamic_cast<IJobQueueAccess*>(this);
        std::shared_ptr<IFeature> found =
            wait_synchronously(feature_by_type_async(std::type_index(typeid(T))),
                               queue_access ? queue_access->internal_job_queue() : executor());
        if (!found) {
            return {};
        }
        auto typed = std::dynamic_pointer_cast<T>(found);
        if (!typed) {
            log_idevice_feature_cast_failure(found, typeid(T).name());
            ErrorStatus(ErrorCode::Failure, "cannot cast feature to proper type").extract();
        }
        return typed;
    }
};

// A device with its job-queue access and one producer per event kind. Destroying it tells no
// subscriber.
class IDevice : public IIDevice,
                public virtual IJobQueueAccess,
                public Producer<IIDevice::Report>,
                public Producer<IIDevice::WriteReport>,
                public Producer<IIDevice::CommandMonitor>,
                public Producer<IIDevice::Connect>,
                public Producer<IIDevice::ConfigChange>,
                public Producer<IIDevice::AttributeChange> {
public:
    ~IDevice() override = default;
};

} // namespace devio
