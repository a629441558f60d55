#pragma once

#include <map>
#include <memory>
#include <string>

#include "devio/Source/MacOS/IBleppNotifications.h"

namespace devio {

// The LE part's delegate of its central and of every peripheral it connects: turns the callbacks
// into the steps of a probe (connect, discover services and characteristics, read values) and
// reports what it learns to its sink. Its counts keep peripherals alive while they are probed.
// Every method runs on the LE part's queue, so nothing here has a lock of its own.
class BleppDelegate : public platform::bluetooth::CBCentralManagerDelegate,
                      public platform::bluetooth::CBPeripheralDelegate,
                      public std::enable_shared_from_this<BleppDelegate> {
public:
    // Held weakly: a callback that arrives while the sink goes reaches nothing.
    void setNotificationSink(std::weak_ptr<IBleppNotifications> sink);
    void retainDevice(const std::shared_ptr<CBPeripheral>& peripheral);
    void releaseDevice(const std::shared_ptr<CBPeripheral>& peripheral);
    void releaseDeviceAllOccurrences(const std::shared_ptr<CBPeripheral>& peripheral);
    int countForObject(const CBPeripheral* peripheral) const;

    void centralManagerDidUpdateState(platform::bluetooth::CBCentralManager& central) override;
    void centralManagerDidDiscoverPeripheral(platform::bluetooth::CBCentralManager& central,
                                             const std::shared_ptr<CBPeripheral>& peripheral, int rssi) override;
    void centralManagerDidConnectPeripheral(platform::bluetooth::CBCentralManager& central,
                                            const std::shared_ptr<CBPeripheral>& peripheral) override;
    void centralManagerDidDisconnectPeripheral(platform::bluetooth::CBCentralManager& central,
                                               const std::shared_ptr<CBPeripheral>& peripheral,
                                               const platform::bluetooth::Error& error) override;
    void centralManagerDidFailToConnectPeripheral(platform::bluetooth::CBCentralManager& central,
                                                  const std::shared_ptr<CBPeripheral>& peripheral,
                                                  const platform::bluetooth::Error& error) override;

    void peripheralDidDiscoverServices(const std::shared_ptr<CBPeripheral>& peripheral,
                                       const platform::bluetooth::Error& error) override;
    void peripheralDidDiscoverCharacteristicsForService(const std::shared_ptr<CBPeripheral>& peripheral,
                                                        const std::shared_ptr<platform::bluetooth::CBService>& service,
                                                        const platform::bluetooth::Error& error) override;
    void peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<CBPeripheral>& peripheral,
                                                   const std::shared_ptr<CBCharacteristic>& characteristic,
                                                   const platform::bluetooth::Error& error) override;
    void peripheralDidUpdateNotificationStateForCharacteristic(const std::shared_ptr<CBPeripheral>& peripheral,
                                                               const std::shared_ptr<CBCharacteristic>& characteristic,
                                                               const platform::bluetooth::Error& error) override;

private:
    struct Count {
        std::shared_ptr<CBPeripheral> peripheral;
        int count = 0;
    };

    std::shared_ptr<IBleppNotifications> sink() const { return m_notifications.lock(); }
    void traceCount(const char* what, const CBPeripheral* peripheral, const char* when) const;

    std::weak_ptr<IBleppNotifications> m_notifications;
    std::map<const CBPeripheral*, Count> m_retainedDevices; // a peripheral lives while its count is above 0
};

// The UUID's bytes as lower-case hex, grouped 8-4-4-4-12 for a 128-bit UUID ("180a" for 16 bits).
std::string representativeString(const platform::bluetooth::CBUUID& uuid);

// Whether the peripheral is paired with the system, when that can be told: the system's cache of
// LE addresses, the version and authorization check, then the paired devices' own peripherals.
// False when it cannot be told (paired then untouched).
bool tryGetIsPaired(const std::shared_ptr<CBPeripheral>& peripheral, bool* paired);

} // namespace devio
