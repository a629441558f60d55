#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace platform::bluetooth {

// The Device ID record (service class 0x1200) and its vendor and product attributes.
inline constexpr std::uint16_t kPnpInformationService = 0x1200;
inline constexpr std::uint16_t kVendorIdAttribute = 0x0201;
inline constexpr std::uint16_t kProductIdAttribute = 0x0202;

// A service record: its number attributes.
struct ServiceRecord {
    std::map<std::uint16_t, std::uint32_t> numbers;
    std::optional<std::uint32_t> number(std::uint16_t attribute) const {
        const auto it = numbers.find(attribute);
        return it == numbers.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    }
};

class BluetoothStack;

// One device the system knows, as IOBluetoothDevice shows it. Its state belongs to the stack, whose
// lock every query takes: no two Bluetooth queries of the process run at once.
class BluetoothDevice {
public:
    struct Description {
        std::string name;
        std::string address; // "xx-xx-xx-xx-xx-xx", lower case
        bool connected = false;
        bool paired = true;
        std::map<std::uint16_t, ServiceRecord> records; // by service class
        std::string peripheral;                          // identifier of its LE peripheral ("_peripheral"), or empty
    };

    BluetoothDevice(std::weak_ptr<BluetoothStack> stack, Description description);

    std::string name() const;
    std::string addressString() const;
    bool isConnected() const;
    bool isPaired() const;
    std::optional<ServiceRecord> getServiceRecordForUUID(std::uint16_t service) const;
    std::string peripheralIdentifier() const;

private:
    friend class BluetoothStack;
    std::pair<std::shared_ptr<BluetoothStack>, std::unique_lock<std::recursive_mutex>> locked() const;

    const std::weak_ptr<BluetoothStack> m_stack;
    Description m_description; // guarded by the stack's lock
};

using DeviceRef = std::shared_ptr<BluetoothDevice>;

// A registration for connect or disconnect notices; unregister() (or destruction) ends it.
class UserNotification {
public:
    virtual ~UserNotification() = default;
    virtual void unregister() = 0;
};

// IOBluetooth and the system's Bluetooth preference file. Notices are delivered on the stack's own
// thread, which runs a RunLoop in place of the main run loop. The program's stack is empty: no
// paired devices and no preference file. Tests install their own and script it.
class BluetoothStack : public std::enable_shared_from_this<BluetoothStack> {
public:
    using ConnectCallback = std::function<void(const DeviceRef& device)>;

    static std::shared_ptr<BluetoothStack> make(std::string preferencePath = {});
    ~BluetoothStack();

    // The stack in use; the program's empty one unless a test installed another (null restores it).
    // Null once the program has shut the stack down and installed none since.
    static std::shared_ptr<BluetoothStack> current();
    static void install(std::shared_ptr<BluetoothStack> stack);
    // Ends the stack in use and makes no other for the rest of the process: a caller that comes late
    // finds no stack, instead of a fresh one whose thread would run into the exit.
    static void shut_down();
    // The current stack's paired devices and preference file; none once the stack is shut down.
    static std::vector<DeviceRef> currentPairedDevices();
    static std::string currentPreferencePath();

    std::vector<DeviceRef> pairedDevices();
    DeviceRef deviceWithAddressString(const std::string& address);
    // Every device that connects to the computer.
    std::unique_ptr<UserNotification> registerForConnectNotifications(ConnectCallback callback);
    std::unique_ptr<UserNotification> registerForDisconnectNotification(const DeviceRef& device,
                                                                        ConnectCallback callback);
    // The system preference file, empty when there is none.
    const std::string& preferencePath() const { return m_preferencePath; }
    // The process's Bluetooth lock, for a query that must see the stack unchanged throughout.
    std::unique_lock<std::recursive_mutex> apiLock() { return std::unique_lock(m_mutex); }
    // The stack's own loop, where notices arrive.
    std::shared_ptr<RunLoop> loop() const { return m_loop; }

    // Scripting.
    DeviceRef addDevice(BluetoothDevice::Description description);
    void setConnected(const DeviceRef& device, bool connected);
    void setPaired(const DeviceRef& device, bool paired);
    void setName(const DeviceRef& device, std::string name);
    // Waits until every notice posted so far has been delivered.
    void drain();

    explicit BluetoothStack(std::string preferencePath);

private:
    friend class BluetoothDevice;
    class Registration;
    struct Listener {
        std::uint64_t id;
        std::weak_ptr<BluetoothDevice> device; // expired-and-null for the class-wide registration
        bool classWide;
        ConnectCallback callback;
    };

    std::unique_ptr<UserNotification> add(std::weak_ptr<BluetoothDevice> device, bool classWide,
                                          ConnectCallback callback);
    void remove(std::uint64_t id);
    void notify(const DeviceRef& device, bool connected);

    const std::string m_preferencePath;
    mutable std::recursive_mutex m_mutex; // the process's Bluetooth lock: guards the lists and every device
    std::vector<DeviceRef> m_devices;
    std::vector<Listener> m_listeners;
    std::uint64_t m_nextId = 1;
    std::shared_ptr<RunLoop> m_loop = std::make_shared<RunLoop>();
    std::thread m_thread;
};

} // namespace platform::bluetooth
