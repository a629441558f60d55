#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devio/Source/DeviceClock.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/IHardwareDevice.h"
#include "devio/Source/MacOS/BluetoothNotificationForwarder.h"
#include "devio/Source/Timer.h"
#include "devio/Source/VerrinDevice.h"
#include "platform/bluetooth/CoreBluetooth.h"
#include "platform/iokit/MacOSAbstractionLayer.h"

namespace devio {

class MacOSBus;
class MacOSBlepp;

// One HID++ (or Verrin++) interface of the HID bus: reads its properties, opens it with a read thread
// running its own loop, turns input reports into events, writes output reports with the right report
// id, and announces connection, loss of access to another program and its recovery.
//
// Threads: the bus's jobs make, re-handle and query it; the read thread delivers input; the callers
// of write() (a Device's job, its callers' unsequenced writes, the recovery job) write.
class MacOSDevice : public IHardwareDevice,
                    public std::enable_shared_from_this<MacOSDevice>,
                    public MacOSAbstractionLayer,
                    public IBluetoothNotifications,
                    public Subscriber<IITimer::TimerEvent> {
public:
    static constexpr int kRecoveryTimerId = 0;
    static constexpr int kRecoveryPeriodMs = 3000;

    // hid and blepp (the bus's LE part) may be null.
    static std::shared_ptr<MacOSDevice> create(const std::shared_ptr<MacOSBus>& bus, IOHIDDeviceRef hid,
                                               std::shared_ptr<MacOSBlepp> blepp = nullptr);
    ~MacOSDevice() override;

    // IIHardwareDevice
    bool connected() override;
    std::pair<int, int> denied() override;
    bool open() override;
    void close() override;
    future<void> write(std::vector<Byte> report, bool need_read) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override;
    int pid() override;
    std::string name() override;
    future<std::string> name_async() override;
    unsigned int activity() override { return 0; }
    BusType bus_type() override;
    int bus_port() override;
    void storeCommandTime() override;
    int commandTimeoutInMs() override;
    int lastResponseTimeMs() override;
    void setActualResponseTimeMs(int ms) override;
    void* handle() override;
    bool verify_connection_following_timeout() override;
    bool hardware_reset() override;
    FeatureProtocol feature_protocol() override;

    // Producer hooks: the first reader opens the device, any reader leaving closes it; every new
    // connection subscriber makes an audio-chip dongle switch its event notifications on again.
    void on_subscribe(IIHardwareDevice::Read* reader) override;
    void on_unsubscribe(IIHardwareDevice::Read* reader) override;
    void on_subscribe(IIHardwareDevice::Connect* subscriber) override;

    // The bus's handle management.
    bool hasDevioInterface() const;
    void setHandle(IOHIDDeviceRef hid);
    bool isRef(const IOHIDDeviceRef& hid);
    void invalidateHandle();
    IOHIDDeviceRef hidHandle();
    // The node changed (its access, most likely): a device whose last open failed opens again.
    void onNodeChanged();
    void onPowerChange(bool standBy);

    // Connection state machine: announces every change of (link up and access normal) as an edge.
    void checkConnection();
    bool connected_hw();

    // Bluetooth identity as far as the HID node tells it.
    bool isBluetoothDevice();
    std::string getBTAddress();
    bool isPairedBluetoothDevice();
    bool isDriverSupportedBTDevice();
    static std::string staticGetDeviceAddressProperty(const IOHIDDeviceRef& hid);
    // The paired device whose address the HID device has (letter case aside), or null.
    static platform::bluetooth::DeviceRef staticBluetoothDeviceFromHidRef(const IOHIDDeviceRef& hid);
    // Null counts as paired; the device's own answer and the paired list are asked, either suffices.
    static bool isPaired(const platform::bluetooth::DeviceRef& device);

    // Classic Bluetooth: a paired device without HID node is bound once; any connection, its own
    // disconnection and a pairing check on request (a one-shot timer on the calling thread's loop)
    // re-check the device on the job thread.
    void setBluetoothDeviceObject(const platform::bluetooth::DeviceRef& device, int pid, bool isBle);
    void setupBTNotifications();
    void onBTConnected(const platform::bluetooth::DeviceRef& device) override;
    void onBTDisconnected(const platform::bluetooth::DeviceRef& device) override;
    void onPolltimer() override;
    void refreshBTState();
    // An LE peripheral without HID node, bound once: it is always open, connected while the
    // peripheral is, and written through the LE part.
    void setBleDeviceObject(const std::shared_ptr<platform::bluetooth::CBPeripheral>& peripheral, int pid,
                            std::string serial);
    std::string serialNumber();
    // One notification value of the LE part: becomes a long HID++ input report.
    void onBleppReport(const std::uint8_t* payload, int length);

    // Diagnostics after a failed open or write: the node's read and write access and secure input.
    void checkHidPermission();

    void onTimerEvent(int id) override;

    // The audio chip of a Verrin++ dongle, over its 0xF0 feature report: one command with its reply
    // (result may be null), the event-notification switch, the link state, and a 0x64 chip event.
    bool avnera_send_command(std::uint8_t command, std::uint8_t operation, std::uint32_t address,
                             std::uint32_t value, std::uint32_t* result);
    void avnera_enable_notifications();
    bool avnera_check_connected();
    void avnera_handle_mac_event(const std::vector<Byte>& report);

    // Only create() makes one.
    class Key {
        friend class MacOSDevice;
        Key() = default;
    };
    MacOSDevice(Key, const std::shared_ptr<MacOSBus>& bus, IOHIDDeviceRef hid, std::shared_ptr<MacOSBlepp> blepp);

private:
    struct Reader;
    // What the node's properties say; replaced whole when the device is re-handled.
    struct HidProps;

    void init();
    std::string getStringProperty(const char* key);
    long getLongProperty(const char* key, long fallback);
    std::shared_ptr<const HidProps> props();
    void getHidProperties();
    void storeServicePath();
    void dump();

    bool startReadThread(const IOHIDDeviceRef& hid);
    void stopReadThread();
    static void readThread(std::shared_ptr<Reader> reader);
    static void deviceReportCallback(void* context, IOReturn result, void* sender, IOHIDReportType type,
                                     std::uint32_t reportID, std::uint8_t* report, CFIndex length);
    void onInputReport(const std::uint8_t* report, CFIndex length);
    bool onReadThread() const;

    static std::optional<std::vector<Byte>> padded_for_collection(const HidProps& props, std::vector<Byte> report);
    future<void> write_failed(IOReturn result);
    void report_unexpected_write_error(IOReturn result);
    void remember_sensitive_write(const std::vector<Byte>& buffer);
    bool answers_sensitive_write(const std::uint8_t* report, std::size_t size);
    std::string shown_input(const std::uint8_t* report, CFIndex length, bool sensitive);
    std::size_t shown_size(const std::uint8_t* report, std::size_t size);

    void startBTExclusiveAccessRecoveryMode(IOReturn result);
    void stopBTExclusiveAccessRecoveryMode();
    void reopenOrPing();
    std::uint64_t mach_absolute_time() const;

    bool isAudioChipDongle();
    // Chip transfers are mirrored as Write events: onWrite for a command, onTrafficRead for a reply.
    void produceChipTraffic(bool written, std::vector<Byte> report, ErrorCode code, IOReturn result);

    void bindBluetoothOfNode(const IOHIDDeviceRef& hid);
    void setupPollTimer();
    void closePollTimer();
    void bindingDone(const std::string& name, int pid, bool isBle);

    std::shared_ptr<platform::bluetooth::CBPeripheral> bleDevice();
    bool isLowEnergyByNode();
    void registerWithBlepp();

    void produceAccessDenied();
    void produceAccessRestored();

    const std::weak_ptr<MacOSBus> m_bus;
    const std::weak_ptr<IDeviceManager> m_manager;
    const std::shared_ptr<IDeviceClock> m_clock;
    const std::vector<VerrinDevice> m_verrinDevices;

    std::mutex m_handleMutex; // guards the three fields below; a writer takes copies
    IOHIDDeviceRef m_hidDeviceRef;
    std::shared_ptr<const HidProps> m_props;
    std::string m_path;
    std::string m_btAddress;

    std::mutex m_openMutex;          // serialises open() and close(); guards m_thread and m_reader
    std::thread m_thread;
    std::shared_ptr<Reader> m_reader;
    std::atomic<bool> m_ready{false};
    std::atomic<std::thread::id> m_readThreadId{};

    std::recursive_mutex m_stateMutex; // decisions of the state machine and their announcement
    bool m_connected = false;
    std::atomic<bool> m_lastHwConnected{false};
    std::shared_ptr<ITimer> m_recoveryTimer;
    std::set<IOReturn> m_reportedWriteErrors;

    std::atomic<IOReturn> m_accessDenied{0};
    std::atomic<IOReturn> m_lastOpenResult{0};
    std::atomic<std::uint64_t> m_commandTime{0};
    std::atomic<std::uint64_t> m_lastInputTime{0};
    std::atomic<int> m_lastResponseMs{0};
    std::atomic<int> m_commandTimeoutMs{IIHardwareDevice::kDefaultCommandTimeoutMs};

    std::mutex m_sensitiveMutex; // guards m_sensitiveHeader
    std::optional<std::array<Byte, 3>> m_sensitiveHeader; // bytes 1-3 of the last sensitive write

    std::mutex m_bluetoothMutex; // guards the Bluetooth members below
    platform::bluetooth::DeviceRef m_blueToothDevice;
    std::string m_name;
    std::shared_ptr<BluetoothNotificationForwarder> m_forwarder;
    std::unique_ptr<platform::bluetooth::UserNotification> m_connectNotification;
    std::unique_ptr<platform::bluetooth::UserNotification> m_disconnectNotification;
    std::weak_ptr<platform::RunLoop> m_pollTimerLoop;
    std::optional<platform::RunLoop::TimerId> m_pollTimer;
    std::atomic<bool> m_bleppEventReported{false};
    std::shared_ptr<platform::bluetooth::CBPeripheral> m_bleDevice;

    const std::shared_ptr<MacOSBlepp> m_blepp; // the bus's LE part, or null
    std::weak_ptr<MacOSDevice> m_self;         // what the LE part knows this device by, even while it goes
    std::atomic<bool> m_bleppChecked{false};

    // One chip command at a time, its set with its reads: two callers would read each other's
    // replies. The link state of the event being handled is read by connected_hw() on any thread.
    std::mutex m_avneraMutex;
    std::atomic<std::uint32_t> m_avneraNotification{0};
    std::atomic<bool> m_avneraNotificationsEnabled{false};

    weak_executor_from_this<MacOSDevice> m_executor;
};

} // namespace devio
