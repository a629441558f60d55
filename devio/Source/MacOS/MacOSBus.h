#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/Source/IDeviceManager.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/MacOS/BluetoothPidCache.h"
#include "devio/Source/VerrinDevice.h"
#include "platform/bluetooth/CoreBluetooth.h"
#include "platform/bluetooth/FolderWatch.h"
#include "platform/iokit/MacOSAbstractionLayer.h"
#include "platform/power/SystemPower.h"

namespace devio {

class MacOSDevice;
class MacOSBlepp;

// The platform HID bus: matches every HID interface that can carry HID++ or a configured Verrin++
// protocol on its own thread's loop, keeps the list of known devices and announces arrivals,
// removals, sleep and wake. Platform callbacks only post jobs: the list changes on the internal job
// thread (and in devices(), whose callers must not run it alongside those jobs).
class MacOSBus : public IHardwareBus,
                 public std::enable_shared_from_this<MacOSBus>,
                 public MacOSAbstractionLayer {
public:
    using PowerMaker = std::function<std::shared_ptr<platform::power::ISystemPower>()>;

    static constexpr std::uint32_t kCanSystemSleep = 0xE0000270;

    // Makes the bus; power notices come from the maker's source (logind without one).
    static std::shared_ptr<MacOSBus> create(std::shared_ptr<IDeviceManager> manager, PowerMaker power = {});
    // Makes this bus the platform bus behind HidBus::Create, unless a maker is set already.
    static void install_platform_bus();
    // The matching rules: the maker's two HID++ pairs, then each USB Verrin++ entry, by vendor.
    static std::vector<HidMatching> createMatchingDictArray(const std::vector<VerrinDevice>& verrin);

    MacOSBus(std::shared_ptr<IDeviceManager> manager, PowerMaker power);
    ~MacOSBus() override;

    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    std::vector<std::shared_ptr<IHardwareBus>> secondary_busses() override { return {}; }
    void persistent_data_directory(std::string dir) override;
    void on_subscribe(IIHardwareBus::PlugUnplug* subscriber) override;
    // Runs on the internal job thread, like every change of the list.
    void refresh() override;

    std::weak_ptr<IDeviceManager> manager() const { return m_manager; }
    const std::vector<VerrinDevice>& verrin_devices() const { return m_verrinDevices; }
    // A device tells the bus it is gone for good (unpaired).
    void deviceWasRemoved(const std::weak_ptr<MacOSDevice>& device);

    // The LE part found a peripheral no listed device represents: a device is made, listed and announced.
    std::shared_ptr<MacOSDevice> onBLEDeviceInRange(const std::shared_ptr<platform::bluetooth::CBPeripheral>& peripheral,
                                                    int pid, std::string serial);
    // The LE part, when the switches asked for one at the first start.
    std::shared_ptr<MacOSBlepp> blepp();

    // After wake: listed Bluetooth devices get the new handles of their nodes.
    void refreshBTDevices();
    // The system's Bluetooth preference file is watched once a Bluetooth device is listed; each
    // event naming it posts a refresh job.
    void startBluetoothMonitor(const std::shared_ptr<IHardwareDevice>& device);
    void stopBluetoothMonitor();
    static void bluetoothMonitorCallback(void* info, const std::vector<platform::bluetooth::FolderWatch::Event>& events);

    // The product-id cache of Bluetooth devices, by address (ble_pids.xml in the persistent folder).
    bool lookupPid(const char* address, int& pid);
    void cachePid(const char* address, int pid);
    void savePidCache();

protected:
    virtual void registerForSystemPower();
    virtual void unRegisterForSystemPower();

private:
    struct Listing {
        std::vector<std::shared_ptr<IHardwareDevice>> devices;
        ErrorStatus status;
    };

    Listing listDevices();
    void listPairedDevices();
    void lazyStart();
    void threadProc();
    bool bluetoothSupport();
    bool ignoredBluetoothDevice(const IOHIDDeviceRef& ref);
    std::shared_ptr<MacOSDevice> knownDevice(const IOHIDDeviceRef& ref);
    std::shared_ptr<MacOSDevice> makeDevice(const IOHIDDeviceRef& ref);
    void onDeviceAdded(const IOHIDDeviceRef& ref);
    void onDeviceRemoved(const IOHIDDeviceRef& ref);
    bool reconnectBluetoothDevice(const IOHIDDeviceRef& ref);
    void giveHandle(const std::shared_ptr<MacOSDevice>& device, const IOHIDDeviceRef& ref);
    void onDeviceReEnumerated(const IOHIDDeviceRef& ref);
    void startBlepp();
    void listBluetoothDevice(const std::shared_ptr<MacOSDevice>& device, const std::string& shown);
    void onPowerMessage(std::uint32_t message);
    void producePlug(const std::shared_ptr<MacOSDevice>& device);
    void produceUnplug(const std::shared_ptr<MacOSDevice>& device);
    void post(std::function<void(MacOSBus&)> work);

    static void deviceMatchingCallback(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);
    static void deviceRemovalCallback(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);

    const std::weak_ptr<IDeviceManager> m_manager;
    const PowerMaker m_powerMaker;
    std::vector<VerrinDevice> m_verrinDevices; // copied once at construction

    CFRunLoopRef m_runLoop; // the bus thread's loop; set before the constructor returns
    std::mutex m_startMutex;  // guards the two flags and the start state below
    std::condition_variable m_startCondition;
    bool m_ready = false;
    bool m_sourceAdded = false;
    executor m_executor;                                 // empty until the first start
    IOHIDManagerRef m_hidManager;                        // null until the first start
    std::shared_ptr<platform::power::ISystemPower> m_power; // null while not registered

    std::shared_ptr<MacOSBlepp> m_blepp;                    // made at the first start; m_startMutex
    std::unique_ptr<platform::bluetooth::FolderWatch> m_bluetoothMonitor; // m_startMutex; runs on the bus loop
    bool m_bluetoothMonitorUnavailableTraced = false;                    // m_startMutex

    std::vector<std::shared_ptr<MacOSDevice>> m_devices; // the internal job thread (and devices())
    BluetoothPidCache m_pidCache;
    std::thread m_thread;
};

} // namespace devio
