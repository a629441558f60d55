#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "devio/Source/IBluetoothBus.h"
#include "devio/Source/IBluetoothDevice.h"

namespace testsupport {

// One paired Bluetooth device as a platform's Bluetooth side would report it: its address, bus type
// (Bluetooth or Ble), name, the radios it is paired to and visible on, its link and the radio it is
// connected through, and its verdict after a time-out. Its events are produced on request: the slow
// ones on the calling thread, the fast ones on a thread of their own (as a Bluetooth stack's
// callbacks come), which has finished producing when the call returns. Thread-safe.
class SimulatedBluetoothDevice : public devio::IBluetoothDevice {
public:
    SimulatedBluetoothDevice(std::string address, devio::BusType bus_type, std::string name = {});

    void pair(const std::string& radio, bool visible = true);
    void setVisible(const std::string& radio, bool visible);
    void unpairAll();
    // The link as the device reports it, without an event; connected through `radio`.
    void setLink(bool up, const std::string& radio = {});
    void setName(const std::string& name);
    void setTimeoutVerdict(bool still_up);

    // Events, each also changing the state it reports.
    void btConnect(const std::string& radio);
    void btDisconnect();
    void btPairingResolve(const std::string& radio);
    void btUnpair(const std::string& radio);
    void fastConnect(const std::string& radio);
    void fastDisconnect();

    bool realtime_connected() override;
    std::string connected_radio(std::string path, devio::BusType bus_type) override;
    bool visible_on_radio(std::string radio) override;
    devio::BusType bus_type() override { return m_bus_type; }
    std::string name() override;
    bool verify_connection_following_timeout() override;
    std::string address() override { return m_address; }
    bool paired_to_radio(std::string radio) override;

private:
    const std::string m_address;
    const devio::BusType m_bus_type;
    mutable std::mutex m_mutex;
    std::string m_name;                   // m_mutex
    std::map<std::string, bool> m_radios; // m_mutex; paired radio -> visible on it
    bool m_link = false;                  // m_mutex
    std::string m_link_radio;             // m_mutex
    bool m_timeout_verdict = true;        // m_mutex
};

// The Bluetooth side of a platform bus: which simulated device is paired on a hardware path, and
// host radios that arrive or go away, produced on whatever thread the test calls from.
class SimulatedBluetoothBus : public devio::IBluetoothBus {
public:
    void pairOnPath(const std::string& path, std::shared_ptr<SimulatedBluetoothDevice> device);
    void forgetPath(const std::string& path);

    void radioArrival(const std::string& radio);
    void radioRemoval(const std::string& radio);

    std::shared_ptr<devio::IBluetoothDevice> device_paired_on_path(std::string path) override;

private:
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<SimulatedBluetoothDevice>> m_paths; // m_mutex
};

} // namespace testsupport
