#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "devio/Source/IHardwareDevice.h"

namespace devio {

class AccessoryBus;
class IDevice;

// The hardware device of one accessory behind a hub. It has no transport of its own: its writes go
// out as writes of the hub with the accessory's index in byte 1, and its input is the hub's reports
// for that index, which the bus hands over and which it presents with 0xFF in byte 1, as a directly
// attached device would see them. It reaches the hub only through the bus, and only while the bus
// lives. Must be owned by a std::shared_ptr: its connect events carry itself.
//
// The bus calls the process* members from the thread that delivers the hub's reports and from the
// caller of set_index_state, while the Device on top writes and asks from its own threads: the two
// flags are atomic; nothing else changes after construction.
class AccessoryDevice : public IHardwareDevice, public std::enable_shared_from_this<AccessoryDevice> {
public:
    AccessoryDevice(std::shared_ptr<AccessoryBus> bus, std::shared_ptr<IDevice> hub, int index, bool connected,
                    int pid, const std::string& name, unsigned int max_packet_size);
    ~AccessoryDevice() override;

    bool connected() override;
    bool open() override;
    void close() override;
    // Refuses a report without a device index (under 2 bytes) with WriteTooShort; the packet size the
    // hub gave is not enforced.
    future<void> write(std::vector<Byte> report, bool need_read) override;
    std::shared_ptr<IHardwareBus> bus() override;
    std::string path() override;
    int pid() override;
    std::string name() override;
    future<std::string> name_async() override;
    BusType bus_type() override;
    int bus_port() override;
    // The hub's native handle, read on the calling thread; null once the bus or the hub is gone.
    void* handle() override;
    // False once the accessory went away after its last write, even if it is back now.
    bool verify_connection_following_timeout() override;

    // A traffic monitor of the accessory needs the hub's traffic.
    void on_subscribe(IIHardwareDevice::Write* subscriber) override;

    // Called by the bus.
    bool is_same(int pid, const std::string& name, unsigned int max_packet_size) const;
    void processRead(std::vector<Byte> report, unsigned int a, unsigned int b);
    void processWrite(std::vector<Byte> report, ErrorCode code, unsigned int value);
    void processTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value);
    // Each call produces its events again, whatever the state was.
    void processConnect();
    void processDisconnect();

private:
    const std::weak_ptr<AccessoryBus> m_bus;
    const std::string m_path;
    const int m_index;
    const int m_pid;
    const std::string m_name;
    const unsigned int m_max_packet_size;
    std::atomic<bool> m_connected;
    std::atomic<bool> m_disconnected_since_write{false};
};

} // namespace devio
