#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devio/Source/IBluetoothBus.h"
#include "devio/Source/IHardwareBus.h"

namespace devio {

class IBluetoothDevice;
class IDeviceManager;
class PairingDevice;

// A bus filter over a platform bus that reports Bluetooth buses. It hands every hardware device of
// the bus below upward wrapped in a PairingDevice, one per path; keeps Bluetooth devices that are
// paired but absent listed while they stay visible, remembered across runs in "paired.xml"; merges
// the second hardware device of a BLE device into the pairing device of the same address as its
// monitor; and turns radio and pairing changes into plug and unplug events. Must be owned by a
// std::shared_ptr.
//
// Threads: every operation, the inner buses' plug events and the pairing devices' calls run on the
// device manager's job queue, which alone touches the maps; radio events arrive on the Bluetooth
// side's thread and are handed to that queue.
class PairingBus : public IHardwareBus,
                   public Subscriber<IIHardwareBus::PlugUnplug>,
                   public Subscriber<IIBluetoothBus::RadioArrivalRemovalExternal>,
                   public std::enable_shared_from_this<PairingBus> {
public:
    PairingBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareBus> inner);
    ~PairingBus() override;

    // The bus maker the device manager installs.
    static std::shared_ptr<IHardwareBus> make(std::shared_ptr<IDeviceManager> manager,
                                              std::shared_ptr<IHardwareBus> inner);

    // The visible tracked devices in path order; a new device is tracked, and the cache rewritten.
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    // Sets the cache file in that folder, loads it and rewrites it.
    void persistent_data_directory(std::string dir) override;
    // Forgets the Bluetooth devices no Bluetooth bus reports on their path any more.
    void refresh() override;

    void on_subscribe(IIHardwareBus::PlugUnplug* subscriber) override;

    void onPlug(std::shared_ptr<IHardwareDevice> device) override;
    void onUnplug(std::shared_ptr<IHardwareDevice> device) override;
    // Passed on as false whatever it was.
    void onPowerChange(bool standBy) override;

    void onRadioArrival(std::string radio) override;
    void onRadioRemoval(std::string radio) override;

    std::weak_ptr<IDeviceManager> manager() const { return m_manager; }

    // Called by the pairing devices.
    void expose_device_if_visible(std::shared_ptr<PairingDevice> pd);
    void process_unpair(std::shared_ptr<PairingDevice> pd);
    void pairing_changed();

private:
    std::shared_ptr<IBluetoothDevice> bluetooth_device_paired_on_path(const std::string& path);
    bool detect_and_attach_monitor(const std::shared_ptr<IBluetoothDevice>& bt,
                                   const std::shared_ptr<IHardwareDevice>& device);
    void attach_loose_monitor(const std::shared_ptr<PairingDevice>& pd);
    void detach_monitor(const std::shared_ptr<PairingDevice>& pd);
    void destroy_monitor(const std::shared_ptr<IHardwareDevice>& device);
    std::shared_ptr<PairingDevice> make_pairing_device(const std::shared_ptr<IHardwareDevice>& device,
                                                       std::shared_ptr<IBluetoothDevice> bt);
    void follow_inner_busses(const char* exception_trace);
    std::vector<std::shared_ptr<IHardwareDevice>> collect_devices();
    std::shared_ptr<PairingDevice> tracked_with_address(const std::string& address);
    void forget(const std::string& path);
    void trace_tracked_paths(const char* format);

    void load_cache();
    void write_data();

    bool announced(const std::string& path);
    void produce_plug(const std::shared_ptr<PairingDevice>& pd);
    void produce_unplug(const std::shared_ptr<PairingDevice>& pd);
    void radio_arrived(const std::string& radio);
    void radio_removed(const std::string& radio);

    std::shared_ptr<IHardwareBus> m_inner_bus;
    std::weak_ptr<IDeviceManager> m_manager;
    std::map<std::string, std::shared_ptr<PairingDevice>> m_devices;    // job queue
    std::map<std::string, std::shared_ptr<IHardwareDevice>> m_monitors; // job queue; loose, by address
    // Tracked paths last announced by onPlug and not withdrawn by onUnplug since. A pairing device
    // may ask for an announcement from a caller's thread (its connected()).
    std::mutex m_announced_mutex;
    std::set<std::string> m_announced; // m_announced_mutex
    std::string m_data_file;           // job queue
    bool m_bluetooth_active = false;
    bool m_ble_active = false;
    bool m_ble_monitor = false;
    bool m_use_blepp = false;
    weak_executor_from_this<PairingBus> m_immediate_executor;
    weak_executor_from_this<PairingBus> m_job_executor;
};

} // namespace devio
