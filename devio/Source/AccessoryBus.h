#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/IAccessoryBus.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/ReceiverStub.h"

namespace devio {

class AccessoryDevice;

// The sub-bus of one hub: the hub's sub-devices feature tells it which accessories exist at which
// index (set_index_state), the device manager registers it like a platform bus and makes a Device
// of every accessory it plugs, and it routes the hub's reports to the accessory whose index stands
// in byte 1. As a receiver it answers for the hub; every other receiver operation is neutral.
//
// Threads: set_index_state on its caller's (the feature's) thread, the hub's report routing inline
// on the thread that delivers the hub's events, the activity changes on the manager's job thread.
// m_mutex guards the index map only and is never held while calling out; routing and the decision
// table work on strong references taken under it.
//
// Made only through Create().
class AccessoryBus : public IAccessoryBus,
                     public IHardwareBus,
                     public ReceiverStub,
                     public Subscriber<IIDevice::WriteReport>,
                     public Subscriber<IIDeviceManager::ActiveChanged>,
                     public Subscriber<IIDevice::Report>,
                     public std::enable_shared_from_this<AccessoryBus> {
public:
    // The accessory-bus maker the device manager installs; the hub's enable_accessory_bus calls it.
    static std::shared_ptr<AccessoryBus> Create(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IDevice> hub);
    AccessoryBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IDevice> hub);
    ~AccessoryBus() override;

    void set_index_state(unsigned int index, bool present, bool connected, int pid, const std::string& name,
                         unsigned int max_packet_size) override;

    // The receiver face: the hub's Devices as the manager lists them, and the hub.
    std::vector<std::shared_ptr<IDevice>> paired_devices() override;
    std::shared_ptr<IDevice> device() override;

    void on_subscribe(IIHardwareBus::PlugUnplug* subscriber) override;
    void on_unsubscribe(IIHardwareBus::PlugUnplug* subscriber) override;
    // The accessories in ascending index order; empty leaves the last-error record at Success.
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;

    // The hub's events.
    void onReport(const std::vector<Byte>& report, unsigned int a, unsigned int b, IIDevice::ReportType type) override;
    void onWriteReport(const std::vector<Byte>& report, ErrorCode code, unsigned int value) override;
    void onReadReport(const std::vector<Byte>& report, ErrorCode code, unsigned int value) override;
    // A session that becomes active asks the hub to list its accessories again.
    void onActiveChanged(bool active) override;

    std::shared_ptr<AccessoryDevice> get_device_at_index(int index);
    // Stores a device at `index`, or erases the entry for null.
    void set_device_at_index(int index, std::shared_ptr<AccessoryDevice> device);
    int get_indexed_device_count();
    // Starts the hub's traffic towards the accessories' traffic monitors.
    void want_writes();

private:
    void init();
    void arrive(unsigned int index, bool connected, int pid, const std::string& name, unsigned int max_packet_size);
    void remove(unsigned int index, std::shared_ptr<AccessoryDevice> accessory);
    // The accessory a hub report of at least a short report's size is for, or null.
    std::shared_ptr<AccessoryDevice> addressee(const std::vector<Byte>& report);
    void connect_after_report(const std::vector<Byte>& report, const std::shared_ptr<AccessoryDevice>& accessory);

    const int m_pid; // the hub's, for traces
    const std::weak_ptr<IDevice> m_hub_device;
    const std::weak_ptr<IDeviceManager> m_device_manager;
    bool m_active = false;       // the manager's job thread only
    bool m_active_known = false; // the manager's job thread only
    std::mutex m_mutex;
    std::map<unsigned int, std::shared_ptr<AccessoryDevice>> m_devices; // guarded by m_mutex; no null entry
    weak_executor_from_this<AccessoryBus> m_executor;
    weak_executor_from_this<AccessoryBus> m_immediate_executor;
};

} // namespace devio
