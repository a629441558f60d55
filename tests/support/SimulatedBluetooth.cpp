/*
 * Simulates a Bluetooth device and bus, answering the device-side queries from state guarded by a
 * mutex. Setters change that state silently. The event methods first update the same state, then
 * produce a notification to the BtConnect, BtUnpair or BtFastConnect listeners. Fast events are
 * produced on a separate thread that is joined before the call returns; the others are produced on
 * the caller's thread. The bus maps hardware paths to simulated devices and produces radio arrival
 * and removal to its own listeners.
 */
#include "support/SimulatedBluetooth.h"

#include <thread>
#include <utility>

namespace testsupport {

namespace {

// Produces on a thread of its own and returns once it has.
template <typename Event>
void produce_on_own_thread(devio::Producer<Event>& producer, std::function<void(Event*)> call,
                           const char* name) {
    // The lambda holds the producer by reference. That holds only because join waits for produce
    // to finish before this function returns.
    std::thread([&producer, call = std::move(call), name] { producer.produce(call, name); }).join();
}

} // namespace

SimulatedBluetoothDevice::SimulatedBluetoothDevice(std::string address, devio::BusType bus_type,
                                                   std::string name)
    : m_address(std::move(address)), m_bus_type(bus_type), m_name(std::move(name)) {}

void SimulatedBluetoothDevice::pair(const std::string& radio, bool visible) {
    std::lock_guard lock(m_mutex);
    // Pairing again with the same radio overwrites its visibility.
    m_radios[radio] = visible;
}

void SimulatedBluetoothDevice::setVisible(const std::string& radio, bool visible) {
    std::lock_guard lock(m_mutex);
    // Only a radio that is already paired changes; an unknown radio is not paired by this call.
    if (const auto found = m_radios.find(radio); found != m_radios.end()) {
        found->second = visible;
    }
}

void SimulatedBluetoothDevice::unpairAll() {
    std::lock_guard lock(m_mutex);
    m_radios.clear();
}

void SimulatedBluetoothDevice::setLink(bool up, const std::string& radio) {
    std::lock_guard lock(m_mutex);
    m_link = up;
    // An empty radio keeps the previous one. After btConnect("r1") then btDisconnect(),
    // connected_radio still answers "r1".
    if (!radio.empty()) {
        m_link_radio = radio;
    }
}

void SimulatedBluetoothDevice::setName(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_name = name;
}

void SimulatedBluetoothDevice::setTimeoutVerdict(bool still_up) {
    std::lock_guard lock(m_mutex);
    m_timeout_verdict = still_up;
}

void SimulatedBluetoothDevice::btConnect(const std::string& radio) {
    // The state changes before producing, so a handler that queries realtime_connected or
    // connected_radio already sees the new link. setLink has released the lock by then, so
    // handlers can call back without waiting on m_mutex.
    setLink(true, radio);
    devio::Producer<BtConnect>::produce([radio](BtConnect* target) { target->onBtConnect(radio); },
                                        "SimulatedBluetoothDevice::BtConnect::onBtConnect");
}

void SimulatedBluetoothDevice::btDisconnect() {
    setLink(false);
    devio::Producer<BtConnect>::produce([](BtConnect* target) { target->onBtDisconnect(); },
                                        "SimulatedBluetoothDevice::BtConnect::onBtDisconnect");
}

void SimulatedBluetoothDevice::btPairingResolve(const std::string& radio) {
    devio::Producer<BtConnect>::produce([radio](BtConnect* target) { target->onBtPairingResolve(radio); },
                                        "SimulatedBluetoothDevice::BtConnect::onBtPairingResolve");
}

void SimulatedBluetoothDevice::btUnpair(const std::string& radio) {
    {
        std::lock_guard lock(m_mutex);
        m_radios.erase(radio);
    }
    devio::Producer<BtUnpair>::produce([radio](BtUnpair* target) { target->onBtUnpair(radio); },
                                       "SimulatedBluetoothDevice::BtUnpair::onBtUnpair");
}

void SimulatedBluetoothDevice::fastConnect(const std::string& radio) {
    setLink(true, radio);
    produce_on_own_thread<BtFastConnect>(
        *this, [radio](BtFastConnect* target) { target->onBtFastConnect(radio); },
        "SimulatedBluetoothDevice::BtFastConnect::onBtFastConnect");
}

void SimulatedBluetoothDevice::fastDisconnect() {
    setLink(false);
    produce_on_own_thread<BtFastConnect>(
        *this, [](BtFastConnect* target) { target->onBtFastDisconnect(); },
        "SimulatedBluetoothDevice::BtFastConnect::onBtFastDisconnect");
}

bool SimulatedBluetoothDevice::realtime_connected() {
    std::lock_guard lock(m_mutex);
    return m_link;
}

// Both arguments are ignored. The answer is the last radio set, whether or not the link is up.
std::string SimulatedBluetoothDevice::connected_radio(std::string, devio::BusType) {
    std::lock_guard lock(m_mutex);
    return m_link_radio;
}

bool SimulatedBluetoothDevice::visible_on_radio(std::string radio) {
    std::lock_guard lock(m_mutex);
    const auto found = m_radios.find(radio);
    return found != m_radios.end() && found->second;
}

std::string SimulatedBluetoothDevice::name() {
    std::lock_guard lock(m_mutex);
    return m_name;
}

bool SimulatedBluetoothDevice::verify_connection_following_timeout() {
    std::lock_guard lock(m_mutex);
    return m_timeout_verdict;
}

bool SimulatedBluetoothDevice::paired_to_radio(std::string radio) {
    std::lock_guard lock(m_mutex);
    // The unknown-radio value asks whether the device is paired to any radio at all.
    if (radio == devio::IIBluetoothBus::unknown_radio) {
        return !m_radios.empty();
    }
    return m_radios.count(radio) != 0;
}

void SimulatedBluetoothBus::pairOnPath(const std::string& path,
                                       std::shared_ptr<SimulatedBluetoothDevice> device) {
    std::lock_guard lock(m_mutex);
    // A later device on the same path replaces the earlier one.
    m_paths[path] = std::move(device);
}

void SimulatedBluetoothBus::forgetPath(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_paths.erase(path);
}

void SimulatedBluetoothBus::radioArrival(const std::string& radio) {
    // Produced on the caller's thread without taking m_mutex.
    produce([radio](RadioArrivalRemovalExternal* target) { target->onRadioArrival(radio); },
            "SimulatedBluetoothBus::RadioArrivalRemovalExternal::onRadioArrival");
}

void SimulatedBluetoothBus::radioRemoval(const std::string& radio) {
    produce([radio](RadioArrivalRemovalExternal* target) { target->onRadioRemoval(radio); },
            "SimulatedBluetoothBus::RadioArrivalRemovalExternal::onRadioRemoval");
}

std::shared_ptr<devio::IBluetoothDevice> SimulatedBluetoothBus::device_paired_on_path(std::string path) {
    std::lock_guard lock(m_mutex);
    const auto found = m_paths.find(path);
    // A path that was never paired, or was forgotten, gives nullptr.
    return found != m_paths.end() ? found->second : nullptr;
}

} // namespace testsupport
