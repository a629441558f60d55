#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devio/Source/Job.h"
#include "devio/Source/Types.h"
#include "devio/Source/MacOS/BleppDelegate.h"
#include "devio/Source/MacOS/IBleppNotifications.h"
#include "platform/bluetooth/SerialQueue.h"

namespace devio {

class MacOSBus;
class MacOSDevice;

// HID++ over Bluetooth LE: finds peripherals offering a HID++ service (scanning, and among those the
// system has connected), probes each (serial number, PnP ID of the maker, HID++ characteristic),
// matches it to a HID device of the bus by product id and serial, switches its notifications on,
// then carries that device's writes as GATT writes and its notifications back as input reports. A
// peripheral no HID device represents is handed to the bus, which makes one for it.
//
// Every container and flag is touched only on the serial queue; callers hop onto it synchronously
// (inline when already there). Work against the bus or a device runs as jobs on the executor, which
// never wait for the queue's callers.
class MacOSBlepp : public IBleppNotifications, public std::enable_shared_from_this<MacOSBlepp> {
public:
    static constexpr const char* kQueueLabel = "com.kestr.devio.blepp";

    static std::shared_ptr<MacOSBlepp> create(const std::shared_ptr<MacOSBus>& bus, bool write_to_blepp,
                                              bool monitor_blepp, executor jobs);
    ~MacOSBlepp() override;

    void addDevice(const std::weak_ptr<MacOSDevice>& device);
    void removeDevice(const std::weak_ptr<MacOSDevice>& device);
    // True when the report went out as a GATT write; false when the caller must take the HID path.
    bool dowrite(const std::shared_ptr<MacOSDevice>& device, std::vector<Byte>& report);
    void startScan();
    void stopScan();

    void onDeviceInRange(const std::shared_ptr<CBPeripheral>& peripheral) override;
    void onDeviceConnect(const std::shared_ptr<CBPeripheral>& peripheral) override;
    void onDeviceDisconnect(const std::shared_ptr<CBPeripheral>& peripheral) override;
    void onDeviceSerial(const std::shared_ptr<CBPeripheral>& peripheral,
                        const std::optional<std::string>& serial) override;
    void onDevicePnpId(const std::shared_ptr<CBPeripheral>& peripheral, const platform::bluetooth::Bytes& value) override;
    void onDeviceBlepp(const std::shared_ptr<CBPeripheral>& peripheral,
                       const std::shared_ptr<CBCharacteristic>& characteristic) override;
    void onReport(const std::shared_ptr<CBPeripheral>& peripheral, const platform::bluetooth::Bytes& value) override;
    void onState() override;
    void onSwitched(const std::shared_ptr<CBPeripheral>& peripheral) override;

    // For the queue's users and tests: the queue, and the delegate with its counts.
    const std::shared_ptr<platform::bluetooth::SerialQueue>& queue() const { return m_queue; }
    const std::shared_ptr<BleppDelegate>& delegate() const { return m_delegate; }

    class Key {
        friend class MacOSBlepp;
        Key() = default;
    };
    MacOSBlepp(Key, const std::shared_ptr<MacOSBus>& bus, bool write_to_blepp, bool monitor_blepp, executor jobs);

private:
    using DeviceRef = std::weak_ptr<MacOSDevice>;
    using DeviceOrder = std::owner_less<DeviceRef>;

    void init();
    void onQueue(const std::function<void()>& block);
    void post(std::function<void()> job);
    void processDev(const std::shared_ptr<CBPeripheral>& peripheral);
    bool matchWanted(const std::shared_ptr<CBPeripheral>& peripheral);
    void onMatched(const std::shared_ptr<CBPeripheral>& peripheral, const DeviceRef& device);
    void switchBack(const std::shared_ptr<CBPeripheral>& peripheral);
    void onUnrepresentedDevice(const std::shared_ptr<CBPeripheral>& peripheral, int pid, const std::string& serial);
    void forgetProbe(const CBPeripheral* peripheral);
    bool managerPoweredOn() const;

    const std::weak_ptr<MacOSBus> m_bus;
    weak_executor_from_this<MacOSBlepp> m_executor;
    std::shared_ptr<platform::bluetooth::CBCentralManager> m_cbmanager; // null when it could not be made
    std::shared_ptr<platform::bluetooth::SerialQueue> m_queue;
    const bool m_monitorBlepp;
    std::set<const CBPeripheral*> m_switchPending;
    std::set<DeviceRef, DeviceOrder> m_wantedDevices;
    bool m_pendingEnumeration = true;
    std::map<const CBPeripheral*, std::string> m_serials;
    std::map<const CBPeripheral*, int> m_pids;
    std::map<const CBPeripheral*, std::shared_ptr<CBCharacteristic>> m_bleppCharacteristics;
    std::set<const CBPeripheral*> m_inRange;
    std::map<const CBPeripheral*, DeviceRef> m_matched;
    std::shared_ptr<BleppDelegate> m_delegate;
    const bool m_writeToBlepp;
    std::map<DeviceRef, std::shared_ptr<CBPeripheral>, DeviceOrder> m_devicePeripherals;
    std::map<DeviceRef, std::shared_ptr<CBCharacteristic>, DeviceOrder> m_deviceCharacteristics;
    std::atomic<bool> m_scanWanted{false};
};

} // namespace devio
