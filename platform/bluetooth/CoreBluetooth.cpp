/*
 * Simulates CoreBluetooth for scripted tests. A LowEnergyRadio holds the peripherals with their
 * services and characteristics, a per-peripheral script of how connect and notify requests are
 * answered, and the centrals made on it. One recursive mutex on the radio guards all of this.
 * Objects hold the radio weakly and lock it through locked(); a vanished radio makes a peripheral
 * read as disconnected and ignore requests. Calls change state under the lock and post delegate
 * calls to a central's SerialQueue, where the delegate is looked up again and called without the
 * lock. A Held answer parks a request until completeConnection or completeNotify answers it.
 */
#include "platform/bluetooth/CoreBluetooth.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace platform::bluetooth {

namespace core_bluetooth_detail {

// Signal strength reported with every discovery.
constexpr int kAdvertisedRssi = -50;
const Error kConnectionFailed = "the connection failed";
const Error kNotifyFailed = "the notification state could not be changed";

std::mutex g_currentMutex;
std::shared_ptr<LowEnergyRadio> g_current; // guarded by g_currentMutex; null: the program's radio

// Returns 0 to 15 for a hex digit in either case and -1 for anything else. The unsigned char cast
// keeps negative char values valid for isdigit and tolower.
int hex_digit(char c) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

template <typename Item>
bool listed(const std::vector<CBUUID>& filter, const Item& item) {
    return std::find(filter.begin(), filter.end(), item->UUID()) != filter.end();
}

} // namespace core_bluetooth_detail

// Non-hex characters such as dashes are skipped, and the remaining digits are paired into bytes.
// Example: "18-0A" gives 0x18 then 0x0A. A lone last digit is dropped, so "ABC" gives only 0xAB.
CBUUID CBUUID::UUIDWithString(const std::string& text) {
    CBUUID uuid;
    int high = -1;
    for (const char c : text) {
        const int digit = core_bluetooth_detail::hex_digit(c);
        if (digit < 0) {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            uuid.m_data.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return uuid;
}

Bytes CBCharacteristic::value() const {
    // Reads under the radio lock while there is a radio; once the radio is gone, the stored value
    // is returned unlocked.
    const auto guard = LowEnergyRadio::locked(m_radio);
    return m_value;
}

bool CBCharacteristic::isNotifying() const {
    const auto guard = LowEnergyRadio::locked(m_radio);
    return m_notifying;
}

// Returns the result of the last discovery, not everything the service offers.
std::vector<std::shared_ptr<CBCharacteristic>> CBService::characteristics() const {
    const auto guard = LowEnergyRadio::locked(m_radio);
    return m_discovered;
}

// --- peripherals --------------------------------------------------------------------------------

int CBPeripheral::state() const {
    const auto guard = LowEnergyRadio::locked(m_radio);
    // Once the radio is gone, the peripheral reads as disconnected whatever m_state holds.
    return guard.first ? m_state : kPeripheralDisconnected;
}

void CBPeripheral::setDelegate(std::weak_ptr<CBPeripheralDelegate> delegate) {
    const auto [radio, lock] = LowEnergyRadio::locked(m_radio);
    // Once the radio is gone, the new delegate is ignored.
    if (!radio) {
        return;
    }
    m_delegate = std::move(delegate);
}

std::vector<std::shared_ptr<CBService>> CBPeripheral::services() const {
    const auto guard = LowEnergyRadio::locked(m_radio);
    return guard.first ? m_discovered : std::vector<std::shared_ptr<CBService>>{};
}

void CBPeripheral::discoverServices(const std::vector<CBUUID>& services) {
    const auto [radio, lock] = LowEnergyRadio::locked(m_radio);
    if (!radio) {
        return;
    }
    // Requests made while the peripheral is not connected are dropped without any delegate call.
    if (m_state != kPeripheralConnected) {
        return;
    }
    // Each discovery replaces the previous result with only those offered services whose UUID is
    // listed; an empty list discovers none. The callback reports no error.
    m_discovered.clear();
    std::copy_if(m_offered.begin(), m_offered.end(), std::back_inserter(m_discovered),
                 [&](const auto& service) { return core_bluetooth_detail::listed(services, service); });
    radio->deliverToPeripheral(shared_from_this(), [self = shared_from_this()](CBPeripheralDelegate& delegate) {
        delegate.peripheralDidDiscoverServices(self, {});
    });
}

void CBPeripheral::discoverCharacteristics(const std::vector<CBUUID>& characteristics,
                                           const std::shared_ptr<CBService>& service) {
    const auto [radio, lock] = LowEnergyRadio::locked(m_radio);
    if (!radio || !service) {
        return;
    }
    if (m_state != kPeripheralConnected) {
        return;
    }
    // The same rule applies per service: its discovered characteristics are replaced by the listed
    // subset of those it offers.
    service->m_discovered.clear();
    std::copy_if(service->m_offered.begin(), service->m_offered.end(),
                 std::back_inserter(service->m_discovered), [&](const auto& characteristic) {
                     return core_bluetooth_detail::listed(characteristics, characteristic);
                 });
    radio->deliverToPeripheral(shared_from_this(),
                               [self = shared_from_this(), service](CBPeripheralDelegate& delegate) {
                                   delegate.peripheralDidDiscoverCharacteristicsForService(self, service, {});
                               });
}

void CBPeripheral::readValueForCharacteristic(const std::shared_ptr<CBCharacteristic>& characteristic) {
    const auto [radio, lock] = LowEnergyRadio::locked(m_radio);
    if (!radio || !characteristic) {
        return;
    }
    if (m_state != kPeripheralConnected) {
        return;
    }
    // The value is not changed here, and the delegate reads the stored one. The scripted read
    // error is captured now, so a later change to it does not affect this answer.
    radio->deliverToPeripheral(shared_from_this(), [self = shared_from_this(), characteristic,
                                                    error = characteristic->m_readError](CBPeripheralDelegate& delegate) {
        delegate.peripheralDidUpdateValueForCharacteristic(self, characteristic, error);
    });
}

void CBPeripheral::setNotifyValue(bool enabled, const std::shared_ptr<CBCharacteristic>& characteristic) {
    const auto [radio, lock] = LowEnergyRadio::locked(m_radio);
    if (!radio || !characteristic) {
        return;
    }
    if (m_state != kPeripheralConnected) {
        return;
    }
    // operator[] creates a default script for a peripheral that has none.
    auto& script = radio->m_scripts[this];
    switch (script.notify) {
    case LowEnergyRadio::Answer::AtOnce:
        characteristic->m_notifying = enabled;
        radio->answerNotify(shared_from_this(), characteristic, true);
        break;
    case LowEnergyRadio::Answer::Held:
        // The peripheral has switched; only the answer waits.
        characteristic->m_notifying = enabled;
        // Only one notify request waits per peripheral. A second Held request replaces the first,
        // which then never gets an answer.
        script.pendingNotify = characteristic;
        break;
    case LowEnergyRadio::Answer::Failed:
        // A failed request leaves the notifying flag as it was.
        radio->answerNotify(shared_from_this(), characteristic, false);
        break;
    }
}

void CBPeripheral::writeValue(const Bytes& value, const std::shared_ptr<CBCharacteristic>& characteristic, int type) {
    const auto [radio, lock] = LowEnergyRadio::locked(m_radio);
    if (!radio || !characteristic) {
        return;
    }
    // Writes are only recorded, with their type, for writes() to return. They need no connection
    // and produce no delegate call.
    radio->m_scripts[this].writes.emplace_back(value, type);
}

// --- the central --------------------------------------------------------------------------------

std::shared_ptr<CBCentralManager> CBCentralManager::make(std::weak_ptr<CBCentralManagerDelegate> delegate,
                                                         std::shared_ptr<SerialQueue> queue) {
    // A central binds to the radio that is current when it is made; a later install does not move
    // it. Its first state update is queued, so the delegate hears it on the queue, not during
    // make.
    auto central = std::make_shared<CBCentralManager>(LowEnergyRadio::current(), std::move(delegate), std::move(queue));
    central->m_radio->addCentral(central);
    central->deliver([](CBCentralManager& self, CBCentralManagerDelegate& target) {
        target.centralManagerDidUpdateState(self);
    });
    return central;
}

CBCentralManager::CBCentralManager(std::shared_ptr<LowEnergyRadio> radio,
                                   std::weak_ptr<CBCentralManagerDelegate> delegate, std::shared_ptr<SerialQueue> queue)
    : m_radio(std::move(radio)), m_queue(std::move(queue)), m_delegate(std::move(delegate)) {}

int CBCentralManager::authorization() {
    // Reads the current radio, which may differ from the radio an existing central was made on if
    // another has been installed since.
    return LowEnergyRadio::current()->authorization();
}

int CBCentralManager::state() const {
    return m_radio->state();
}

void CBCentralManager::setDelegate(std::weak_ptr<CBCentralManagerDelegate> delegate) {
    std::lock_guard lock(m_radio->m_mutex);
    m_delegate = std::move(delegate);
}

void CBCentralManager::scanForPeripheralsWithServices(const std::vector<CBUUID>& services, bool allowDuplicates) {
    std::lock_guard lock(m_radio->m_mutex);
    m_scanning = true;
    // Starting a scan only stores the filter and the duplicate rule; discoveries come from later
    // advertise calls.
    m_scanServices = services;
    m_allowDuplicates = allowDuplicates;
}

void CBCentralManager::stopScan() {
    std::lock_guard lock(m_radio->m_mutex);
    m_scanning = false;
}

bool CBCentralManager::isScanning() const {
    std::lock_guard lock(m_radio->m_mutex);
    return m_scanning;
}

std::vector<std::shared_ptr<CBPeripheral>>
CBCentralManager::retrieveConnectedPeripheralsWithServices(const std::vector<CBUUID>& services) {
    std::lock_guard lock(m_radio->m_mutex);
    std::vector<std::shared_ptr<CBPeripheral>> connected;
    for (const auto& peripheral : m_radio->m_peripherals) {
        const bool offers =
            std::any_of(peripheral->m_offered.begin(), peripheral->m_offered.end(), [&](const auto& service) {
                return core_bluetooth_detail::listed(services, service);
            });
        // Returns only peripherals flagged connectedToSystem that offer a listed service; an empty
        // list returns none. Returned peripherals are recorded as reported, so a scan without
        // duplicates will not announce them again.
        if (offers && m_radio->m_scripts[peripheral.get()].connectedToSystem) {
            keep(peripheral);
            connected.push_back(peripheral);
        }
    }
    return connected;
}

void CBCentralManager::connectPeripheral(const std::shared_ptr<CBPeripheral>& peripheral) {
    // A null peripheral is ignored.
    if (peripheral) {
        m_radio->connect(shared_from_this(), peripheral);
    }
}

void CBCentralManager::deliver(std::function<void(CBCentralManager&, CBCentralManagerDelegate&)> call) {
    std::weak_ptr<CBCentralManager> weak = weak_from_this();
    // The task holds the central weakly, so calls queued for a destroyed central are dropped. The
    // delegate is fetched under the radio lock when the task runs, so a delegate set in the
    // meantime is the one called, outside the lock.
    m_queue->async([weak, call = std::move(call)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        std::shared_ptr<CBCentralManagerDelegate> delegate;
        {
            std::lock_guard lock(self->m_radio->m_mutex);
            delegate = self->m_delegate.lock();
        }
        if (delegate) {
            call(*self, *delegate);
        }
    });
}

void CBCentralManager::keep(const std::shared_ptr<CBPeripheral>& peripheral) {
    // These are the peripherals this central has seen, used to suppress repeat discoveries; the
    // list also holds them strongly.
    if (std::find(m_reported.begin(), m_reported.end(), peripheral) == m_reported.end()) {
        m_reported.push_back(peripheral);
    }
}

// --- the radio ----------------------------------------------------------------------------------

std::pair<std::shared_ptr<LowEnergyRadio>, std::unique_lock<std::recursive_mutex>>
LowEnergyRadio::locked(const std::weak_ptr<LowEnergyRadio>& weak) {
    // Hands back the radio together with its lock, or an empty pair when the radio is gone.
    // Callers test .first to tell the two apart.
    auto radio = weak.lock();
    std::unique_lock<std::recursive_mutex> lock;
    if (radio) {
        lock = std::unique_lock(radio->m_mutex);
    }
    return {std::move(radio), std::move(lock)};
}

std::shared_ptr<LowEnergyRadio> LowEnergyRadio::make(int state, int authorization) {
    return std::make_shared<LowEnergyRadio>(state, authorization);
}

std::shared_ptr<LowEnergyRadio> LowEnergyRadio::current() {
    std::lock_guard lock(core_bluetooth_detail::g_currentMutex);
    if (!core_bluetooth_detail::g_current) {
        // The program's radio is made on first use, reporting Bluetooth LE as unsupported while
        // allowing access.
        core_bluetooth_detail::g_current = make(kStateUnsupported, kAuthorizationAllowedAlways);
    }
    return core_bluetooth_detail::g_current;
}

void LowEnergyRadio::install(std::shared_ptr<LowEnergyRadio> radio) {
    std::shared_ptr<LowEnergyRadio> previous; // released outside the lock
    std::lock_guard lock(core_bluetooth_detail::g_currentMutex);
    previous = std::move(core_bluetooth_detail::g_current);
    core_bluetooth_detail::g_current = std::move(radio);
}

int LowEnergyRadio::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

int LowEnergyRadio::authorization() const {
    std::lock_guard lock(m_mutex);
    return m_authorization;
}

std::shared_ptr<CBPeripheral> LowEnergyRadio::addPeripheral(const PeripheralDescription& description) {
    // The whole service and characteristic tree is built before the lock is taken; only listing
    // the peripheral and seeding its script need the lock.
    std::shared_ptr<CBPeripheral> peripheral(
        new CBPeripheral(weak_from_this(), description.identifier, description.name));
    for (const auto& offered : description.services) {
        std::shared_ptr<CBService> service(new CBService(weak_from_this(), CBUUID::UUIDWithString(offered.uuid)));
        for (const auto& item : offered.characteristics) {
            std::shared_ptr<CBCharacteristic> characteristic(
                new CBCharacteristic(weak_from_this(), CBUUID::UUIDWithString(item.uuid), item.value));
            characteristic->m_readError = item.readError;
            characteristic->m_service = service;
            service->m_offered.push_back(std::move(characteristic));
        }
        peripheral->m_offered.push_back(std::move(service));
    }
    std::lock_guard lock(m_mutex);
    m_peripherals.push_back(peripheral);
    // Seeds the script entry. Its connect and notify answers keep their defaults until
    // setConnectAnswer or setNotifyAnswer changes them.
    m_scripts[peripheral.get()].connectedToSystem = description.connectedToSystem;
    return peripheral;
}

void LowEnergyRadio::setState(int state) {
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    // The state is written under the lock and each live central is told after it, through the
    // snapshot that centrals() returns.
    for (const auto& central : centrals()) {
        central->deliver([](CBCentralManager& self, CBCentralManagerDelegate& target) {
            target.centralManagerDidUpdateState(self);
        });
    }
}

void LowEnergyRadio::setAuthorization(int authorization) {
    std::lock_guard lock(m_mutex);
    m_authorization = authorization;
}

void LowEnergyRadio::setConnectAnswer(const std::shared_ptr<CBPeripheral>& peripheral, Answer answer) {
    std::lock_guard lock(m_mutex);
    m_scripts[peripheral.get()].connect = answer;
}

void LowEnergyRadio::setNotifyAnswer(const std::shared_ptr<CBPeripheral>& peripheral, Answer answer) {
    std::lock_guard lock(m_mutex);
    m_scripts[peripheral.get()].notify = answer;
}

void LowEnergyRadio::advertise(const std::shared_ptr<CBPeripheral>& peripheral) {
    std::lock_guard lock(m_mutex);
    // This runs with the lock held; the recursive mutex lets centrals() lock again.
    for (const auto& central : centrals()) {
        if (!central->m_scanning) {
            continue;
        }
        // An empty scan filter accepts every peripheral.
        const bool passes =
            central->m_scanServices.empty() ||
            std::any_of(peripheral->m_offered.begin(), peripheral->m_offered.end(), [&](const auto& service) {
                return core_bluetooth_detail::listed(central->m_scanServices, service);
            });
        const bool reported = std::find(central->m_reported.begin(), central->m_reported.end(), peripheral) !=
                              central->m_reported.end();
        // Example: scanning without duplicates, the first advertise reports the peripheral and
        // records it, and a second reports nothing. With duplicates allowed, each advertise
        // reports it again.
        if (!passes || (reported && !central->m_allowDuplicates)) {
            continue;
        }
        central->keep(peripheral);
        central->deliver([peripheral](CBCentralManager& self, CBCentralManagerDelegate& target) {
            target.centralManagerDidDiscoverPeripheral(self, peripheral,
                                                       core_bluetooth_detail::kAdvertisedRssi);
        });
    }
}

void LowEnergyRadio::connect(const std::shared_ptr<CBCentralManager>& central,
                             const std::shared_ptr<CBPeripheral>& peripheral) {
    std::lock_guard lock(m_mutex);
    auto& script = m_scripts[peripheral.get()];
    // Every request is counted, whatever its answer, for connectRequests().
    ++script.connectRequests;
    central->keep(peripheral);
    // Makes this central the one whose queue carries the peripheral's delegate calls.
    peripheral->m_central = central;
    switch (script.connect) {
    case Answer::AtOnce:
        answerConnection(central, peripheral, true);
        break;
    case Answer::Held:
        // The peripheral stays in the connecting state until completeConnection answers. A later
        // held request replaces the waiting central.
        peripheral->m_state = kPeripheralConnecting;
        script.pendingConnect = central;
        break;
    case Answer::Failed:
        answerConnection(central, peripheral, false);
        break;
    }
}

void LowEnergyRadio::completeConnection(const std::shared_ptr<CBPeripheral>& peripheral, bool succeed) {
    std::lock_guard lock(m_mutex);
    auto& script = m_scripts[peripheral.get()];
    // The waiting central is held weakly. If it is gone, or nothing waits, the call does nothing
    // and the peripheral's state is left as it is.
    if (const auto central = script.pendingConnect.lock()) {
        script.pendingConnect.reset();
        answerConnection(central, peripheral, succeed);
    }
}

void LowEnergyRadio::answerConnection(const std::shared_ptr<CBCentralManager>& central,
                                      const std::shared_ptr<CBPeripheral>& peripheral, bool succeed) {
    // Called with the lock held. Failure returns the peripheral to disconnected and reports
    // kConnectionFailed.
    peripheral->m_state = succeed ? kPeripheralConnected : kPeripheralDisconnected;
    if (succeed) {
        central->deliver([peripheral](CBCentralManager& self, CBCentralManagerDelegate& target) {
            target.centralManagerDidConnectPeripheral(self, peripheral);
        });
        return;
    }
    central->deliver([peripheral](CBCentralManager& self, CBCentralManagerDelegate& target) {
        target.centralManagerDidFailToConnectPeripheral(self, peripheral,
                                                        core_bluetooth_detail::kConnectionFailed);
    });
}

void LowEnergyRadio::completeNotify(const std::shared_ptr<CBPeripheral>& peripheral, bool succeed) {
    std::lock_guard lock(m_mutex);
    auto& script = m_scripts[peripheral.get()];
    // exchange clears the pending request first, so a repeated call finds nothing to answer.
    if (const auto characteristic = std::exchange(script.pendingNotify, nullptr)) {
        answerNotify(peripheral, characteristic, succeed);
    }
}

void LowEnergyRadio::answerNotify(const std::shared_ptr<CBPeripheral>& peripheral,
                                  const std::shared_ptr<CBCharacteristic>& characteristic, bool succeed) {
    deliverToPeripheral(peripheral, [peripheral, characteristic, succeed](CBPeripheralDelegate& delegate) {
        // Success carries an empty Error.
        delegate.peripheralDidUpdateNotificationStateForCharacteristic(
            peripheral, characteristic, succeed ? Error() : core_bluetooth_detail::kNotifyFailed);
    });
}

void LowEnergyRadio::disconnect(const std::shared_ptr<CBPeripheral>& peripheral) {
    std::lock_guard lock(m_mutex);
    // Disconnecting an already disconnected peripheral sends nothing.
    if (peripheral->m_state == kPeripheralDisconnected) {
        return;
    }
    peripheral->m_state = kPeripheralDisconnected;
    // Every characteristic stops notifying, so a later notify() reaches none until setNotifyValue
    // enables it again after reconnecting.
    for (const auto& service : peripheral->m_offered) {
        for (const auto& characteristic : service->m_offered) {
            characteristic->m_notifying = false;
        }
    }
    // The peripheral keeps its central link, so its later delegate calls still go through that
    // central's queue.
    if (const auto central = peripheral->m_central.lock()) {
        central->deliver([peripheral](CBCentralManager& self, CBCentralManagerDelegate& target) {
            target.centralManagerDidDisconnectPeripheral(self, peripheral, {});
        });
    }
}

void LowEnergyRadio::notify(const std::shared_ptr<CBPeripheral>& peripheral, const std::string& characteristic,
                            Bytes value) {
    // The UUID is parsed before locking and compared by bytes, so case and dashes in the text do
    // not matter.
    const CBUUID uuid = CBUUID::UUIDWithString(characteristic);
    std::lock_guard lock(m_mutex);
    for (const auto& service : peripheral->m_offered) {
        for (const auto& offered : service->m_offered) {
            // Only notifying characteristics take the value; the others keep theirs. Each match
            // gets its own update.
            if (!(offered->m_uuid == uuid) || !offered->m_notifying) {
                continue;
            }
            offered->m_value = value;
            deliverToPeripheral(peripheral, [peripheral, offered](CBPeripheralDelegate& delegate) {
                delegate.peripheralDidUpdateValueForCharacteristic(peripheral, offered, {});
            });
        }
    }
}

std::vector<std::pair<Bytes, int>> LowEnergyRadio::writes(const std::shared_ptr<CBPeripheral>& peripheral) const {
    std::lock_guard lock(m_mutex);
    // Uses find rather than operator[], so asking about an unknown peripheral creates no script
    // and yields an empty list.
    const auto it = m_scripts.find(peripheral.get());
    return it == m_scripts.end() ? std::vector<std::pair<Bytes, int>>{} : it->second.writes;
}

int LowEnergyRadio::connectRequests(const std::shared_ptr<CBPeripheral>& peripheral) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_scripts.find(peripheral.get());
    // Zero for a peripheral the radio has no script for.
    return it == m_scripts.end() ? 0 : it->second.connectRequests;
}

void LowEnergyRadio::addCentral(const std::shared_ptr<CBCentralManager>& central) {
    std::lock_guard lock(m_mutex);
    // Expired entries are pruned on each addition, so the list does not grow with dead centrals.
    m_centrals.erase(std::remove_if(m_centrals.begin(), m_centrals.end(), [](const auto& weak) { return weak.expired(); }),
                     m_centrals.end());
    m_centrals.push_back(central);
}

// Takes a snapshot of the centrals still alive as strong pointers, so callers can use them after
// the lock ends.
std::vector<std::shared_ptr<CBCentralManager>> LowEnergyRadio::centrals() {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<CBCentralManager>> live;
    for (const auto& weak : m_centrals) {
        if (auto central = weak.lock()) {
            live.push_back(std::move(central));
        }
    }
    return live;
}

void LowEnergyRadio::deliverToPeripheral(const std::shared_ptr<CBPeripheral>& peripheral,
                                         std::function<void(CBPeripheralDelegate&)> call) {
    // Only connect sets a peripheral's central, so calls for a peripheral never passed to connect,
    // or whose central is gone, are dropped.
    const auto central = peripheral->m_central.lock();
    if (!central) {
        return;
    }
    std::weak_ptr<LowEnergyRadio> radio = weak_from_this();
    // Queued on the central's queue, holding the radio weakly and the peripheral strongly. The
    // delegate is looked up when the task runs and called outside the lock.
    central->m_queue->async([radio, peripheral, call = std::move(call)] {
        const auto self = radio.lock();
        if (!self) {
            return;
        }
        std::shared_ptr<CBPeripheralDelegate> delegate;
        {
            std::lock_guard lock(self->m_mutex);
            delegate = peripheral->m_delegate.lock();
        }
        if (delegate) {
            call(*delegate);
        }
    });
}

} // namespace platform::bluetooth
