#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/BleProPairing.h"
#include "devio/Source/IHardwareDevice.h"
#include "devio/Source/IReceiverSlot.h"
#include "devio/Source/PairingInfo.h"

namespace devio {

class OmbrixBus;

// One occupied pairing slot of a receiver, as a hardware device: the device built over it talks
// with device index 0xFF, and only this object puts the slot's index on the wire and takes it off
// again. Its bytes travel over the receiver's own HID device; it holds the receiver weakly, so once
// the receiver is gone its operations fail with DeviceRemoved.
//
// The receiver calls the process* entry points from the thread that delivers its reports; the
// device over the slot writes from its own threads. The link flags are atomic; each stored pairing
// record has its own mutex, held only to test or copy it.
class OmbrixDevice : public IHardwareDevice,
                     public IReceiverSlot,
                     public std::enable_shared_from_this<OmbrixDevice> {
public:
    OmbrixDevice(std::shared_ptr<OmbrixBus> bus, int index, int pid, DeviceType device_type,
                 ProtocolType protocol_type, bool connected);
    ~OmbrixDevice() override;
    OmbrixDevice(const OmbrixDevice&) = delete;
    OmbrixDevice& operator=(const OmbrixDevice&) = delete;

    // IIHardwareDevice
    bool connected() override;
    bool open() override;
    void close() override;
    future<void> write(std::vector<Byte> report, bool need_read) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override;
    int pid() override;
    std::string name() override;
    future<std::string> name_async() override;
    unsigned int activity() override;
    BusType bus_type() override;
    int bus_port() override;
    void* handle() override;
    bool verify_connection_following_timeout() override;
    void on_subscribe(IIHardwareDevice::Write* subscriber) override;

    // IReceiverSlot: configuring marks software present at the receiver; shutting down runs the
    // receiver's own shutdown, which withdraws that mark for the whole receiver.
    future<void> set_configured_async() override;
    future<void> shutdown_async() override;
    // Read from the receiver once per slot object; the first record stored answers every later call.
    future<PairingInfo> pairing_info() override;
    future<BleProPairing::Info> ble_pro_pairing_info() override;

    // The receiver's entry points.
    void processRead(std::vector<Byte> report, unsigned int a, unsigned int b);
    void processWrite(std::vector<Byte> report, ErrorCode code, unsigned int value);
    void processTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value);
    void processConnect();
    void processDisconnect();
    void set_activity(int activity);

    int index() const { return m_index; }
    DeviceType device_type() const { return m_device_type; }
    ProtocolType protocol_type() const { return m_protocol_type; }

private:
    // A record read once and kept for the slot object's life.
    template <typename Record>
    struct Stored {
        std::mutex mutex;
        Record record{}; // guarded by mutex
        bool valid = false; // guarded by mutex; set once, never cleared
    };
    template <typename Record, typename Query>
    future<Record> stored_or_read(Stored<Record>& stored, Query query);

    const std::string m_path;
    const std::weak_ptr<OmbrixBus> m_bus;
    const int m_index;
    const int m_pid;
    const DeviceType m_device_type;
    const ProtocolType m_protocol_type;
    std::atomic<bool> m_connected;
    std::atomic<bool> m_disconnected_since_last_write{false};
    std::atomic<int> m_activity{0};
    Stored<BleProPairing::Info> m_ble_pro_info;
    Stored<PairingInfo> m_pairing_info;
    weak_executor_from_this<OmbrixDevice> m_executor;

    static std::atomic<int> g_instanceCount;
};

} // namespace devio
