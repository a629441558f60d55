#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devio/Source/Configuration.h"
#include "devio/Source/Future.h"
#include "devio/Source/IAccessoryBus.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/IHardwareDevice.h"
#include "devio/Source/JobQueue.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Timer.h"

namespace devio {

// The root object of the device library: it owns the one internal job queue and the switches,
// brings the buses up on first need and announces devices as they arrive and leave.
//
// Made only through create() (std::make_shared): every operation that posts a job needs the weak
// self reference. The device list, the bus sets, the mirror, the folder and the bring-up state are
// touched only by jobs on the internal queue's one thread; the software id, the active flag and the
// two configurations may be read from any thread.
class DeviceManager : public IDeviceManager,
                      public Subscriber<IIHardwareBus::PlugUnplug>,
                      public Subscriber<IIDeviceManager::ActiveChanged>,
                      public Subscriber<IIDeviceManager::ConfigChanged>,
                      public Subscriber<IITimer::TimerEvent>,
                      public Subscriber<IIDevice::AttributeChange>,
                      public std::enable_shared_from_this<DeviceManager> {
protected:
    // A subclass may be made with std::make_shared as well, so that tests can make their own devices.
    struct CreateKey {
        explicit CreateKey() = default;
    };

public:
    // The makers of the decorators and the receiver; tests replace them. The receiver maker makes a
    // receiver bus.
    using BusFilterMaker =
        std::function<std::shared_ptr<IHardwareBus>(std::shared_ptr<IDeviceManager>, std::shared_ptr<IHardwareBus>)>;
    using ReceiverMaker = std::function<std::shared_ptr<IDevice>(
        std::shared_ptr<IDeviceManager>, std::shared_ptr<IHardwareDevice>, int slots, std::shared_ptr<Configuration>)>;
    // Makes the accessory bus of a hub device, for the device's enable_accessory_bus.
    using AccessoryBusFactory =
        std::function<std::shared_ptr<IAccessoryBus>(std::shared_ptr<IDeviceManager>, std::shared_ptr<IDevice>)>;
    // Wraps a hardware device in the Verrin++ transport (when the record asks for it) and packet layer.
    using VerrinFramer =
        std::function<std::shared_ptr<IHardwareDevice>(std::shared_ptr<IHardwareDevice>, const VerrinDevice&)>;
    // The production framer: packet layer, over the transport when the record has a prefix or a length.
    static std::shared_ptr<IHardwareDevice> stack_verrin_framings(std::shared_ptr<IHardwareDevice> hwdev,
                                                                  const VerrinDevice& record);

    static constexpr int kAddBusRetryTimerId = 1;

    static std::shared_ptr<DeviceManager> create();
    explicit DeviceManager(CreateKey);
    ~DeviceManager() override;

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    future<void> shutdown_async() override;
    future<std::vector<std::shared_ptr<IDevice>>> devices_async() override;
    future<std::vector<std::shared_ptr<IDevice>>>
    devices_on_bus_async(std::shared_ptr<IDevice> device) override;
    future<void> set_persistent_data_directory_async(std::string dir) override;
    unsigned int swid() override;
    void swid(unsigned int value) override;
    bool config_default(ConfigItem item) override;
    bool config_get(ConfigItem item) override;
    future<void> config_set_async(ConfigItem item, bool value) override;
    future<void> config_add_verrin_device(VerrinDevice record) override;
    std::vector<VerrinDevice> config_get_verrin_devices() override;
    bool is_active() override;
    future<void> set_active_async(bool active) override;
    void report_unreported_error(const char* context) override;
    void sentry_event(SentryEvent::Severity severity, SentryEvent::Category category, std::string text,
                      bool logfile) override;
    std::vector<std::shared_ptr<IDevice>> devices() override;
    std::vector<std::shared_ptr<IDevice>> devices_on_bus(std::shared_ptr<IDevice> device) override;
    bool persistent_data_directory(std::string dir) override;
    bool set_active(bool active) override;
    bool config_default(ConfigItem item, bool* value) override;
    bool config_get(ConfigItem item, bool* value) override;
    bool config_set(ConfigItem item, bool value) override;

    // The persistent folder as stored: a non-empty folder ends in '/' or '\\'.
    static std::string folder_with_separator(std::string dir);

    // Set before the first arrival subscription or device query: the jobs read them afterwards.
    void set_combiner_maker(BusFilterMaker maker);
    void set_pairing_filter_maker(BusFilterMaker maker);
    void set_receiver_maker(ReceiverMaker maker);
    void set_verrin_framer(VerrinFramer framer);
    // Devices read the accessory-bus factory on their own threads, whenever they become hubs; empty
    // when there is none.
    void set_accessory_bus_factory(AccessoryBusFactory factory);
    AccessoryBusFactory accessory_bus_factory();

    // Bus bring-up: only a trigger that finds the buses neither up nor coming up starts one.
    future<void> lazyInitializeHardwareBusses();
    virtual future<void> connectToHardwareBussesSerialized();
    virtual future<void> connectToHardwareBussesWithRepeat();
    virtual future<void> connectToHardwareBusses();

    // Bus registration, retries and removal; all run on the internal job thread.
    virtual future<void> add_bus_async(std::shared_ptr<IHardwareBus> bus);
    virtual future<void> add_bus_with_retry(std::shared_ptr<IHardwareBus> bus);
    virtual void removeBus(std::shared_ptr<IHardwareBus> bus);
    void onTimerEvent(int id) override;

    // Arrival and removal.
    void onPlug(std::shared_ptr<IHardwareDevice> hwdev) override;
    void onUnplug(std::shared_ptr<IHardwareDevice> hwdev) override;
    future<void> onPlugHandler(std::shared_ptr<IHardwareDevice> hwdev);
    bool device_should_be_detected(const std::shared_ptr<IHardwareDevice>& hwdev) const;
    std::shared_ptr<IHardwareDevice> applyDeviceAdapters(std::shared_ptr<IHardwareDevice> hwdev);
    virtual std::shared_ptr<IDevice> makeDevice(std::shared_ptr<IHardwareDevice> hwdev, BusType bus_type, int pid);
    // The bus face of a device (a receiver, or a hub's accessory bus), or null.
    static std::shared_ptr<IHardwareBus> device_is_bus(const std::shared_ptr<IDevice>& device);
    void dumpDevices() const;
    void onBecomeAccessoryBus(std::shared_ptr<IDevice> device) override;
    void onRemoveAccessoryBus(std::shared_ptr<IDevice> device) override;
    void on_subscribe(IIDeviceManager::ArrivalRemoval* subscriber) override;

    // Session activity and the system's sleep and wake.
    void onActiveChanged(bool active) override;
    void onPowerChange(bool standBy) override;

protected:
    // Orders the device list byte-wise by the hardware devices' paths.
    struct DevListCompare {
        bool operator()(const std::shared_ptr<IHardwareDevice>& a,
                        const std::shared_ptr<IHardwareDevice>& b) const;
    };
    using BusSet = std::set<std::shared_ptr<IHardwareBus>>;
    static constexpr std::size_t kMirroredSwitches = 11;

    // Tears the platform bus stack down and builds it again; runs inside the calling job.
    future<void> reenumerate_busses();
    void set_mirror(ConfigItem item, bool value);
    bool mirror(ConfigItem item) const;
    void finish_retry_pass(future<void> pass);
    void give_up_retries();

    shared_future<void> m_bringup; // the bus bring-up in flight
    bool m_repeat_request = false; // a re-enumeration was asked for during a bring-up
    bool m_connected = false;      // a bring-up completed without error
    std::atomic<unsigned int> m_swid{0};
    std::atomic<bool> m_active{true};
    std::string m_persistent_folder;
    std::shared_ptr<Configuration> m_current_configuration;
    std::shared_ptr<Configuration> m_default_configuration; // never changed after construction
    job_queue m_internal_queue;
    std::map<std::shared_ptr<IHardwareDevice>, std::shared_ptr<IDevice>, DevListCompare> m_deviceList;
    BusSet m_registered_busses;
    BusSet m_hardware_busses;
    std::array<bool, kMirroredSwitches> m_switch_mirror{}; // the switches as the manager last set them
    std::shared_ptr<ITimer> m_timer;                       // the add-bus retry timer
    int m_retry_count = 0;
    BusSet m_retry_busses;
    weak_executor_from_this<DeviceManager> m_executor;
    weak_executor_from_this<DeviceManager> m_immediate_executor;
    BusFilterMaker m_combiner_maker;
    BusFilterMaker m_pairing_filter_maker;
    ReceiverMaker m_receiver_maker;
    VerrinFramer m_verrin_framer;
    std::mutex m_accessory_bus_factory_mutex;
    AccessoryBusFactory m_accessory_bus_factory; // m_accessory_bus_factory_mutex
};

} // namespace devio
