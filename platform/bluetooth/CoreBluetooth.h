#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth/SerialQueue.h"

namespace platform::bluetooth {

// Bluetooth LE as CoreBluetooth shows it to a central: UUIDs, services, characteristics,
// peripherals and the central manager, all simulated. Every delegate call is delivered on the
// central's queue. The program's radio is unsupported (state 2): nothing is scanned or reached.
// Tests install their own radio and script it: advertising, connections that complete, wait or
// fail, disconnection, values, notifications and errors.

using Bytes = std::vector<std::uint8_t>;
using Error = std::string; // empty: no error

// A 16-bit ("180a") or 128-bit ("00010000-0000-1000-8000-011F2000046D") UUID, kept as its bytes.
class CBUUID {
public:
    static CBUUID UUIDWithString(const std::string& text);
    const Bytes& data() const { return m_data; }
    bool operator==(const CBUUID& other) const { return m_data == other.m_data; }
    bool operator<(const CBUUID& other) const { return m_data < other.m_data; }

private:
    Bytes m_data;
};

// CBManagerState and CBManagerAuthorization values.
inline constexpr int kStateUnsupported = 2;
inline constexpr int kStatePoweredOn = 5;
inline constexpr int kAuthorizationAllowedAlways = 3;
// CBPeripheralState values.
inline constexpr int kPeripheralDisconnected = 0;
inline constexpr int kPeripheralConnecting = 1;
inline constexpr int kPeripheralConnected = 2;
inline constexpr int kWriteWithoutResponse = 1;

class LowEnergyRadio;
class CBPeripheral;
class CBService;

class CBCharacteristic {
public:
    const CBUUID& UUID() const { return m_uuid; }
    Bytes value() const;
    bool isNotifying() const;
    std::shared_ptr<CBService> service() const { return m_service.lock(); }

private:
    friend class LowEnergyRadio;
    friend class CBPeripheral;
    CBCharacteristic(std::weak_ptr<LowEnergyRadio> radio, CBUUID uuid, Bytes value)
        : m_radio(std::move(radio)), m_uuid(std::move(uuid)), m_value(std::move(value)) {}

    const std::weak_ptr<LowEnergyRadio> m_radio;
    const CBUUID m_uuid;
    std::weak_ptr<CBService> m_service;
    Bytes m_value;             // guarded by the radio's lock
    bool m_notifying = false;  // guarded by the radio's lock
    Error m_readError;         // delivered with each read
};

class CBService {
public:
    const CBUUID& UUID() const { return m_uuid; }
    // The characteristics discovered so far.
    std::vector<std::shared_ptr<CBCharacteristic>> characteristics() const;

private:
    friend class LowEnergyRadio;
    friend class CBPeripheral;
    CBService(std::weak_ptr<LowEnergyRadio> radio, CBUUID uuid) : m_radio(std::move(radio)), m_uuid(std::move(uuid)) {}

    const std::weak_ptr<LowEnergyRadio> m_radio;
    const CBUUID m_uuid;
    std::vector<std::shared_ptr<CBCharacteristic>> m_offered;    // fixed once made
    std::vector<std::shared_ptr<CBCharacteristic>> m_discovered; // guarded by the radio's lock
};

class CBPeripheralDelegate {
public:
    virtual ~CBPeripheralDelegate() = default;
    virtual void peripheralDidDiscoverServices(const std::shared_ptr<CBPeripheral>& peripheral, const Error& error) = 0;
    virtual void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<CBPeripheral>& peripheral,
                                                                const std::shared_ptr<CBService>& service,
                                                                const Error& error) = 0;
    virtual void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<CBPeripheral>& peripheral,
                                                           const std::shared_ptr<CBCharacteristic>& characteristic,
                                                           const Error& error) = 0;
    virtual void peripheralDidUpdateNotificationStateForCharacteristic(
        const std::shared_ptr<CBPeripheral>& peripheral, const std::shared_ptr<CBCharacteristic>& characteristic,
        const Error& error) = 0;
};

class CBCentralManager;

class CBPeripheral : public std::enable_shared_from_this<CBPeripheral> {
public:
    std::string identifier() const { return m_identifier; } // its UUID string
    std::string name() const { return m_name; }
    int state() const;
    void setDelegate(std::weak_ptr<CBPeripheralDelegate> delegate);
    // The services discovered so far.
    std::vector<std::shared_ptr<CBService>> services() const;

    void discoverServices(const std::vector<CBUUID>& services);
    void discoverCharacteristics(const std::vector<CBUUID>& characteristics, const std::shared_ptr<CBService>& service);
    void readValueForCharacteristic(const std::shared_ptr<CBCharacteristic>& characteristic);
    void setNotifyValue(bool enabled, const std::shared_ptr<CBCharacteristic>& characteristic);
    void writeValue(const Bytes& value, const std::shared_ptr<CBCharacteristic>& characteristic, int type);

private:
    friend class LowEnergyRadio;
    friend class CBCentralManager;
    CBPeripheral(std::weak_ptr<LowEnergyRadio> radio, std::string identifier, std::string name)
        : m_radio(std::move(radio)), m_identifier(std::move(identifier)), m_name(std::move(name)) {}

    const std::weak_ptr<LowEnergyRadio> m_radio;
    const std::string m_identifier;
    const std::string m_name;
    // Guarded by the radio's lock:
    int m_state = kPeripheralDisconnected;
    std::weak_ptr<CBPeripheralDelegate> m_delegate;
    std::weak_ptr<CBCentralManager> m_central; // the one that connected it: its queue delivers
    std::vector<std::shared_ptr<CBService>> m_offered;
    std::vector<std::shared_ptr<CBService>> m_discovered;
};

class CBCentralManagerDelegate {
public:
    virtual ~CBCentralManagerDelegate() = default;
    virtual void centralManagerDidUpdateState(CBCentralManager& central) = 0;
    virtual void centralManagerDidDiscoverPeripheral(CBCentralManager& central,
                                                     const std::shared_ptr<CBPeripheral>& peripheral, int rssi) = 0;
    virtual void centralManagerDidConnectPeripheral(CBCentralManager& central,
                                                    const std::shared_ptr<CBPeripheral>& peripheral) = 0;
    virtual void centralManagerDidDisconnectPeripheral(CBCentralManager& central,
                                                       const std::shared_ptr<CBPeripheral>& peripheral,
                                                       const Error& error) = 0;
    virtual void centralManagerDidFailToConnectPeripheral(CBCentralManager& central,
                                                          const std::shared_ptr<CBPeripheral>& peripheral,
                                                          const Error& error) = 0;
};

// A central on the current radio. It keeps every peripheral it reported alive until it is
// destroyed, so a peripheral's address is never reused while the central's users may know it.
class CBCentralManager : public std::enable_shared_from_this<CBCentralManager> {
public:
    // Reports its first state soon after, on the queue.
    static std::shared_ptr<CBCentralManager> make(std::weak_ptr<CBCentralManagerDelegate> delegate,
                                                  std::shared_ptr<SerialQueue> queue);
    // The application's authorization (a class-wide answer in CoreBluetooth).
    static int authorization();

    int state() const;
    void setDelegate(std::weak_ptr<CBCentralManagerDelegate> delegate);
    void scanForPeripheralsWithServices(const std::vector<CBUUID>& services, bool allowDuplicates);
    void stopScan();
    bool isScanning() const;
    std::vector<std::shared_ptr<CBPeripheral>>
    retrieveConnectedPeripheralsWithServices(const std::vector<CBUUID>& services);
    void connectPeripheral(const std::shared_ptr<CBPeripheral>& peripheral);

    CBCentralManager(std::shared_ptr<LowEnergyRadio> radio, std::weak_ptr<CBCentralManagerDelegate> delegate,
                     std::shared_ptr<SerialQueue> queue);

private:
    friend class LowEnergyRadio;
    friend class CBPeripheral;
    // Runs call(delegate) on the queue, if both the central and a delegate are still there then.
    void deliver(std::function<void(CBCentralManager&, CBCentralManagerDelegate&)> call);
    void keep(const std::shared_ptr<CBPeripheral>& peripheral);

    const std::shared_ptr<LowEnergyRadio> m_radio;
    const std::shared_ptr<SerialQueue> m_queue;
    // Guarded by the radio's lock:
    std::weak_ptr<CBCentralManagerDelegate> m_delegate;
    bool m_scanning = false;
    bool m_allowDuplicates = false;
    std::vector<CBUUID> m_scanServices;
    std::vector<std::shared_ptr<CBPeripheral>> m_reported;
};

// The simulated world around the centrals: the adapter's state, the application's authorization,
// and the peripherals within reach.
class LowEnergyRadio : public std::enable_shared_from_this<LowEnergyRadio> {
public:
    struct Characteristic {
        std::string uuid;
        Bytes value;
        Error readError;
    };
    struct Service {
        std::string uuid;
        std::vector<Characteristic> characteristics;
    };
    struct PeripheralDescription {
        std::string identifier;
        std::string name;
        std::vector<Service> services;
        bool connectedToSystem = false; // listed by retrieveConnectedPeripheralsWithServices
    };
    // How connection requests and notification switches are answered.
    enum class Answer { AtOnce, Held, Failed };

    static std::shared_ptr<LowEnergyRadio> make(int state, int authorization);
    // The radio in use; the program's unsupported one unless a test installed another (null restores it).
    static std::shared_ptr<LowEnergyRadio> current();
    static void install(std::shared_ptr<LowEnergyRadio> radio);

    int state() const;
    int authorization() const;

    // Scripting.
    std::shared_ptr<CBPeripheral> addPeripheral(const PeripheralDescription& description);
    void setState(int state); // every central hears of it
    void setAuthorization(int authorization);
    void setConnectAnswer(const std::shared_ptr<CBPeripheral>& peripheral, Answer answer);
    void setNotifyAnswer(const std::shared_ptr<CBPeripheral>& peripheral, Answer answer);
    // Scanning centrals whose filter it passes see it.
    void advertise(const std::shared_ptr<CBPeripheral>& peripheral);
    // Answers a held connection request.
    void completeConnection(const std::shared_ptr<CBPeripheral>& peripheral, bool succeed);
    // Answers a held notification switch (a failed one carries an error).
    void completeNotify(const std::shared_ptr<CBPeripheral>& peripheral, bool succeed);
    void disconnect(const std::shared_ptr<CBPeripheral>& peripheral);
    // A notification of a characteristic that notifies.
    void notify(const std::shared_ptr<CBPeripheral>& peripheral, const std::string& characteristic, Bytes value);
    // Values written to the peripheral, in order, with their write type.
    std::vector<std::pair<Bytes, int>> writes(const std::shared_ptr<CBPeripheral>& peripheral) const;
    int connectRequests(const std::shared_ptr<CBPeripheral>& peripheral) const;

    LowEnergyRadio(int state, int authorization) : m_state(state), m_authorization(authorization) {}

private:
    friend class CBCentralManager;
    friend class CBPeripheral;
    friend class CBCharacteristic;
    friend class CBService;
    struct Script {
        Answer connect = Answer::AtOnce;
        Answer notify = Answer::AtOnce;
        bool connectedToSystem = false;
        int connectRequests = 0;
        std::weak_ptr<CBCentralManager> pendingConnect;
        std::shared_ptr<CBCharacteristic> pendingNotify;
        std::vector<std::pair<Bytes, int>> writes;
    };

    // The radio with its lock held, or none when it is gone (its objects then change no more).
    static std::pair<std::shared_ptr<LowEnergyRadio>, std::unique_lock<std::recursive_mutex>>
    locked(const std::weak_ptr<LowEnergyRadio>& weak);
    void addCentral(const std::shared_ptr<CBCentralManager>& central);
    void connect(const std::shared_ptr<CBCentralManager>& central, const std::shared_ptr<CBPeripheral>& peripheral);
    void answerConnection(const std::shared_ptr<CBCentralManager>& central,
                          const std::shared_ptr<CBPeripheral>& peripheral, bool succeed);
    void answerNotify(const std::shared_ptr<CBPeripheral>& peripheral,
                      const std::shared_ptr<CBCharacteristic>& characteristic, bool succeed);
    // Runs call on the queue of the peripheral's central, with its delegate, if both are still there.
    void deliverToPeripheral(const std::shared_ptr<CBPeripheral>& peripheral,
                             std::function<void(CBPeripheralDelegate&)> call);
    std::vector<std::shared_ptr<CBCentralManager>> centrals();

    mutable std::recursive_mutex m_mutex; // guards the radio, its centrals and every peripheral's state
    int m_state;
    int m_authorization;
    std::vector<std::shared_ptr<CBPeripheral>> m_peripherals;
    std::map<const CBPeripheral*, Script> m_scripts;
    std::vector<std::weak_ptr<CBCentralManager>> m_centrals;
};

} // namespace platform::bluetooth
