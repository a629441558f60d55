#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/IBluetoothDevice.h"
#include "devio/Source/IHardwareDevice.h"

namespace devio {

class PairingBus;

// The hardware device a pairing filter hands upward for one tracked path. It keeps the path, product
// id, name and bus type while the platform's hardware device for the path (the inner device) and the
// Bluetooth link come and go; it refuses writes while the link is down and hands the inner device's
// and the monitor's events on as its own. A device without a Bluetooth device object counts as
// always linked. Made only by create(); always owned by a std::shared_ptr.
//
// Threads: the bus's calls and the BtConnect and BtUnpair events come on the bus's job queue; the
// inner device's events and the fast Bluetooth events on their producers' threads; connected(),
// open(), close(), write() and verify_connection_following_timeout() on the caller's. m_mutex guards
// the state below it; under it no event is produced and the bus is never called: what a change
// decides to tell is collected and told once the lock is released, in the order it was decided.
// m_telling holds each decision together with its telling, so that subscribers see link changes
// in the order they were decided. The inner device's events are handed on without either lock.
class PairingDevice : public IHardwareDevice,
                      public Subscriber<IIHardwareDevice::Read>,
                      public Subscriber<IIHardwareDevice::Write>,
                      public Subscriber<IIHardwareDevice::FastDisconnect>,
                      public Subscriber<IIHardwareDevice::Connect>,
                      public Subscriber<IIBluetoothDevice::BtConnect>,
                      public Subscriber<IIBluetoothDevice::BtFastConnect>,
                      public Subscriber<IIBluetoothDevice::BtUnpair>,
                      public std::enable_shared_from_this<PairingDevice> {
    struct CreateKey {};

public:
    // `hwdev` and `btdev` may be empty; `bus` must not be.
    static std::shared_ptr<PairingDevice>
    create(std::shared_ptr<PairingBus> bus, std::shared_ptr<IHardwareDevice> hwdev, std::string path, int pid,
           std::string name, std::shared_ptr<IBluetoothDevice> btdev, std::string radio, BusType bus_type);

    PairingDevice(CreateKey, const std::shared_ptr<PairingBus>& bus, std::shared_ptr<IHardwareDevice> hwdev,
                  std::string path, int pid, std::string name, std::shared_ptr<IBluetoothDevice> btdev,
                  std::string radio, BusType bus_type);
    ~PairingDevice() override;

    // IIHardwareDevice
    bool connected() override;
    bool open() override;
    void close() override;
    future<void> write(std::vector<Byte> report, bool need_read) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override { return m_path; }
    void paths(std::vector<std::string>* out) override;
    int pid() override { return m_pid; }
    std::string name() override;
    future<std::string> name_async() override;
    BusType bus_type() override { return m_bus_type; }
    int bus_port() override;
    bool verify_connection_following_timeout() override;
    bool hardware_reset() override;
    FeatureProtocol feature_protocol() override;

    // A kind of subscriber joined this device: follow that kind on the inner device, now and on
    // every inner device attached later.
    void on_subscribe(IIHardwareDevice::Read* subscriber) override;
    void on_subscribe(IIHardwareDevice::Write* subscriber) override;
    void on_subscribe(IIHardwareDevice::Connect* subscriber) override;
    void on_subscribe(IIHardwareDevice::FastDisconnect* subscriber) override;

    // The inner device's and the monitor's events.
    void onRead(std::vector<Byte> report, unsigned int number, unsigned int length) override;
    void onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int number) override;
    void onWrite(std::vector<Byte> report, ErrorCode code, unsigned int number) override;
    void onFastDisconnect() override;
    void onConnect(std::shared_ptr<IHardwareDevice> device) override;
    void onDisconnect(std::shared_ptr<IHardwareDevice> device) override;

    // The Bluetooth device object's events.
    void onBtFastConnect(std::string radio) override;
    void onBtFastDisconnect() override;
    void onBtConnect(std::string radio) override;
    void onBtPairingResolve(std::string radio) override;
    void onBtDisconnect() override;
    void onBtUnpair(std::string radio) override;

    // What the bus asks and tells.
    std::shared_ptr<IBluetoothDevice> is_bluetooth() const { return m_btdev; }
    std::string pairing();
    bool visible();
    bool detect_device_unpaired();
    void add_name(const std::string& name);
    void update_pairing(std::string radio);
    void data_connect(std::shared_ptr<IHardwareDevice> hwdev);
    void data_disconnect();
    void add_monitor(std::shared_ptr<IHardwareDevice> hwdev);
    // An empty argument removes whatever monitor is attached; another path keeps it.
    std::shared_ptr<IHardwareDevice> remove_monitor(std::shared_ptr<IHardwareDevice> hwdev);
    // Made from a BLE device's vendor GATT transport.
    bool blepp() const { return m_blepp; }

private:
    // What a change under the lock decided to tell, told after the lock is released.
    using Told = std::vector<std::function<void()>>;

    void init();
    static void tell(const Told& told);

    void update_pairing_locked(const std::string& radio, Told& told);
    void link_up_locked(const std::string& radio, Told& told);
    void link_down_locked(Told& told);
    void data_disconnect_locked(Told& told);
    void tell_connect(Told& told);
    void tell_disconnect(Told& told);
    void tell_fast_disconnect(Told& told);
    static future<void> not_connected();

    const std::weak_ptr<PairingBus> m_bus;
    const std::string m_path;
    const int m_pid;
    const std::shared_ptr<IBluetoothDevice> m_btdev;
    const BusType m_bus_type;
    const bool m_blepp;

    std::recursive_mutex m_telling; // taken before m_mutex; a subscriber told inline may come back
    std::mutex m_mutex;
    std::shared_ptr<IHardwareDevice> m_hwdev;   // m_mutex
    std::shared_ptr<IHardwareDevice> m_monitor; // m_mutex
    std::string m_radio;                        // m_mutex
    std::string m_name;                         // m_mutex
    bool m_name_resolved = false;               // m_mutex
    bool m_open = false;                        // m_mutex
    bool m_bt_connected = false;                // m_mutex
    // Once a kind of subscriber came, never cleared.
    bool m_reading = false;         // m_mutex
    bool m_fast_disconnect = false; // m_mutex
    bool m_connect = false;         // m_mutex
    bool m_logging_writes = false;  // m_mutex

    // Written by the fast Bluetooth events on the Bluetooth side's thread.
    std::atomic<bool> m_realtime_bt_connected{false};

    weak_executor_from_this<PairingDevice> m_immediate_executor;
    weak_executor_from_this<PairingDevice> m_job_executor;
};

} // namespace devio
