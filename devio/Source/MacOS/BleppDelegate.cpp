/*
 * Receives central-manager and peripheral callbacks from the platform Bluetooth stack, traces each
 * one, and forwards most of them to the IBleppNotifications sink, held weakly. A discovered
 * peripheral that is disconnected is retained and connected. Once connected, it gets this object
 * as delegate, and its device information and kHidpp services are discovered, then their
 * characteristics. Serial number and kPnpId values are read, and each kHidpp characteristic is
 * handed to the sink. Retention is counted per peripheral in m_retainedDevices: discovery adds
 * one, a failed connect removes one, and a disconnect removes all. Free functions beside it format
 * UUIDs and find out whether a peripheral is paired.
 */
#include "devio/Source/MacOS/BleppDelegate.h"

#include <cstdio>

#include "devio/Source/Hex.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/BleppGatt.h"
#include "devio/Source/MacOS/OperatingSystemVersion.h"
#include "devio/Source/MacOS/TraceLevels.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/defaults/PropertyList.h"

namespace devio {

using namespace trace_level;
using platform::bluetooth::CBUUID;
using namespace blepp_gatt;

namespace blepp_delegate_detail {

constexpr const char* kTag = "MacOSBLE";

bool is_hidpp_characteristic(const CBUUID& uuid) {
    return uuid == kHidppCharacteristic || uuid == kHidppCharacteristicSecond;
}

// An empty error prints as "(null)", so successful callbacks are easy to tell apart in traces.
const char* text_of(const platform::bluetooth::Error& error) {
    return error.empty() ? "(null)" : error.c_str();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const platform::bluetooth::Bytes& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned lead = bytes[i];
        std::size_t extra = 0;
        unsigned minimum = 0;
        unsigned code = 0;
        // An ASCII byte stands alone.
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // Two-byte form. The minimum rejects overlong forms such as C0 80. C3 A9 decodes to
            // 0x03 << 6 | 0x29 = 0xE9, which is accepted.
            extra = 1, minimum = 0x80, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, minimum = 0x800, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, minimum = 0x10000, code = lead & 0x07;
        } else {
            // A continuation byte in lead position, or any byte F8 to FF, is rejected.
            return false;
        }
        // i + extra is the index of the last continuation byte, so a sequence cut off by the end
        // of the value is rejected.
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (bytes[i + k] & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, values past U+10FFFF, and UTF-16 surrogate
        // values.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string describe(const std::shared_ptr<CBPeripheral>& peripheral) {
    return peripheral ? peripheral->identifier() : std::string("(null)");
}

} // namespace blepp_delegate_detail

// Each byte becomes two lowercase hex digits, with a dash after bytes 4, 6, 8 and 10, giving the
// 8-4-4-4-12 layout for 16 bytes. A 2-byte UUID gives four digits and no dash.
std::string representativeString(const CBUUID& uuid) {
    std::string text;
    const auto& data = uuid.data();
    for (std::size_t i = 0; i < data.size(); ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        text += digits;
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            text += '-';
        }
    }
    return text;
}

// Returning false means the answer is unknown, and *paired is written only when true is returned.
bool tryGetIsPaired(const std::shared_ptr<CBPeripheral>& peripheral, bool* paired) {
    if (paired == nullptr || !peripheral) {
        return false;
    }
    const auto stack = platform::bluetooth::BluetoothStack::current();
    if (!stack) {
        return false; // the program is ending
    }
    // The stack's API lock is held for the rest of the call, across both lookups.
    const auto lock = stack->apiLock();
    const std::string identifier = peripheral->identifier();
    // First try: the stack's preference file maps the peripheral identifier to a device address,
    // and the device found by that address says whether it is paired. If any step yields nothing,
    // the code falls through to the paired-device list.
    if (!stack->preferencePath().empty()) {
        if (const auto preferences = platform::read_plist_dictionary(stack->preferencePath())) {
            const auto* address = platform::plist_lookup(*preferences, {"CoreBluetoothCache", identifier, "DeviceAddress"});
            if (address && address->string()) {
                if (const auto device = stack->deviceWithAddressString(*address->string())) {
                    *paired = device->isPaired();
                    return true;
                }
            }
        }
    }
    // From system version 10.15 on, the paired-device list is consulted only with
    // kAuthorizationAllowedAlways; otherwise the answer stays unknown.
    if (operating_system_at_least(10, 15, 0) &&
        platform::bluetooth::CBCentralManager::authorization() != platform::bluetooth::kAuthorizationAllowedAlways) {
        return false;
    }
    for (const auto& device : stack->pairedDevices()) {
        if (device->peripheralIdentifier() == identifier) {
            *paired = true;
            return true;
        }
    }
    *paired = false;
    // Not found in the paired list counts as a definite "not paired".
    return true;
}

// --- counts -------------------------------------------------------------------------------------

void BleppDelegate::setNotificationSink(std::weak_ptr<IBleppNotifications> sink) {
    // Held weakly, so this delegate never keeps the sink alive.
    m_notifications = std::move(sink);
}

// Keyed by the raw pointer; a peripheral not in the map counts 0.
int BleppDelegate::countForObject(const CBPeripheral* peripheral) const {
    const auto it = m_retainedDevices.find(peripheral);
    return it == m_retainedDevices.end() ? 0 : it->second.count;
}

void BleppDelegate::traceCount(const char* what, const CBPeripheral* peripheral, const char* when) const {
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "%s peripheral %s count %s %d", what,
                peripheral ? peripheral->identifier().c_str() : "", when, countForObject(peripheral));
}

void BleppDelegate::retainDevice(const std::shared_ptr<CBPeripheral>& peripheral) {
    traceCount("retainDevice", peripheral.get(), "was");
    // operator[] creates the entry with count 0 on first use. The stored shared pointer keeps the
    // peripheral alive while it is counted. Example: discovered twice while disconnected gives 2,
    // a failed connect gives 1, and a disconnect erases it.
    auto& entry = m_retainedDevices[peripheral.get()];
    entry.peripheral = peripheral;
    ++entry.count;
    traceCount("retainDevice", peripheral.get(), "now");
}

void BleppDelegate::releaseDevice(const std::shared_ptr<CBPeripheral>& peripheral) {
    traceCount("releaseDevice", peripheral.get(), "was");
    const auto it = m_retainedDevices.find(peripheral.get());
    // An unknown peripheral is ignored. At zero the entry is erased, which drops the stored shared
    // pointer.
    if (it != m_retainedDevices.end() && --it->second.count == 0) {
        m_retainedDevices.erase(it);
    }
    traceCount("releaseDevice", peripheral.get(), "now");
}

// Erases the entry whatever its count.
void BleppDelegate::releaseDeviceAllOccurrences(const std::shared_ptr<CBPeripheral>& peripheral) {
    traceCount("releaseDeviceAllOccurrences", peripheral.get(), "was");
    m_retainedDevices.erase(peripheral.get());
    traceCount("releaseDeviceAllOccurrences", peripheral.get(), "now");
}

// --- the central ----------------------------------------------------------------------------------

void BleppDelegate::centralManagerDidUpdateState(platform::bluetooth::CBCentralManager& central) {
    // The sink is told only that the state changed and reads the state itself.
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE centralManagerDidUpdateState to %d",
                central.state());
    if (const auto target = sink()) {
        target->onState();
    }
}

// peripheral is dereferenced without a check. Advertisement data is always traced as "{}".
void BleppDelegate::centralManagerDidDiscoverPeripheral(platform::bluetooth::CBCentralManager& central,
                                                        const std::shared_ptr<CBPeripheral>& peripheral, int rssi) {
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug,
                "BLE didDiscoverPeripheral %s rssi: %d, UUID: %s advertisementData: %s ",
                peripheral->name().c_str(), rssi, blepp_delegate_detail::describe(peripheral).c_str(), "{}");
    if (const auto target = sink()) {
        target->onDeviceInRange(peripheral);
    }
    // Only a disconnected peripheral is retained and connected, so rediscovering one that is
    // connecting or connected adds no count. The sink hears of every discovery.
    if (peripheral->state() == platform::bluetooth::kPeripheralDisconnected) {
        retainDevice(peripheral);
        central.connectPeripheral(peripheral);
    }
}

void BleppDelegate::centralManagerDidConnectPeripheral(platform::bluetooth::CBCentralManager&,
                                                       const std::shared_ptr<CBPeripheral>& peripheral) {
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE didConnectPeripheral %s",
                blepp_delegate_detail::describe(peripheral).c_str());
    if (const auto target = sink()) {
        target->onDeviceConnect(peripheral);
    }
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE   dev name %s", peripheral->name().c_str());
    // weak_from_this needs this object to be owned by a shared_ptr. Otherwise the peripheral gets
    // an empty delegate and no further callbacks arrive here.
    peripheral->setDelegate(weak_from_this());
    peripheral->discoverServices({kDeviceInformationService, kHidppService, kHidppServiceSecond});
}

void BleppDelegate::centralManagerDidDisconnectPeripheral(platform::bluetooth::CBCentralManager&,
                                                          const std::shared_ptr<CBPeripheral>& peripheral,
                                                          const platform::bluetooth::Error& error) {
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE didDisconnectPeripheral %s with error = %s",
                blepp_delegate_detail::describe(peripheral).c_str(), blepp_delegate_detail::text_of(error));
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "handling removal of peripheral %s, ref0",
                blepp_delegate_detail::describe(peripheral).c_str());
    if (const auto target = sink()) {
        target->onDeviceDisconnect(peripheral);
    }
    // All retained counts go at once, however many discoveries added, after the sink has been
    // told.
    releaseDeviceAllOccurrences(peripheral);
}

void BleppDelegate::centralManagerDidFailToConnectPeripheral(platform::bluetooth::CBCentralManager&,
                                                             const std::shared_ptr<CBPeripheral>& peripheral,
                                                             const platform::bluetooth::Error& error) {
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE didFailToConnectPeripheral %s with error = %s",
                blepp_delegate_detail::describe(peripheral).c_str(), blepp_delegate_detail::text_of(error));
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "aborting probe of peripheral %s, ref-",
                blepp_delegate_detail::describe(peripheral).c_str());
    // Drops only the count added by the discovery that started this connect. The sink is not told.
    releaseDevice(peripheral);
}

// --- peripherals ----------------------------------------------------------------------------------

void BleppDelegate::peripheralDidDiscoverServices(const std::shared_ptr<CBPeripheral>& peripheral,
                                                  const platform::bluetooth::Error& error) {
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE didDiscoverServices, error=%s",
                blepp_delegate_detail::text_of(error));
    // The error is only traced, and the services are walked anyway. Services other than the three
    // asked for get no characteristic discovery.
    for (const auto& service : peripheral->services()) {
        const auto& uuid = service->UUID();
        DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE   service uuid <%s> %s",
                    representativeString(uuid).c_str(), representativeString(uuid).c_str());
        if (uuid == kDeviceInformationService) {
            peripheral->discoverCharacteristics({kSerialNumberString, kPnpId}, service);
        } else if (uuid == kHidppService) {
            peripheral->discoverCharacteristics({kHidppCharacteristic}, service);
        } else if (uuid == kHidppServiceSecond) {
            peripheral->discoverCharacteristics({kHidppCharacteristicSecond}, service);
        }
    }
}

void BleppDelegate::peripheralDidDiscoverCharacteristicsForService(
    const std::shared_ptr<CBPeripheral>& peripheral, const std::shared_ptr<platform::bluetooth::CBService>& service,
    const platform::bluetooth::Error& error) {
    const std::string serviceText = representativeString(service->UUID());
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug,
                "BLE didDiscoverCharacteristicsForService uuid <%s> %s, error=%s", serviceText.c_str(),
                serviceText.c_str(), blepp_delegate_detail::text_of(error));
    for (const auto& characteristic : service->characteristics()) {
        const auto& uuid = characteristic->UUID();
        DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE   characteristic uuid <%s> %s",
                    representativeString(uuid).c_str(), representativeString(uuid).c_str());
        // The read answers arrive later through peripheralDidUpdateValueForCharacteristic.
        if (uuid == kSerialNumberString || uuid == kPnpId) {
            peripheral->readValueForCharacteristic(characteristic);
        } else if (blepp_delegate_detail::is_hidpp_characteristic(uuid)) {
            if (const auto target = sink()) {
                target->onDeviceBlepp(peripheral, characteristic);
            }
        }
    }
}

void BleppDelegate::peripheralDidUpdateValueForCharacteristic(const std::shared_ptr<CBPeripheral>& peripheral,
                                                              const std::shared_ptr<CBCharacteristic>& characteristic,
                                                              const platform::bluetooth::Error& error) {
    const auto& uuid = characteristic->UUID();
    const auto value = characteristic->value();
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug,
                "BLE didUpdateValueForCharacteristic uuid <%s> %s, value=%s, isnotif=%d, error=%s",
                representativeString(uuid).c_str(), representativeString(uuid).c_str(),
                hex_bytes_lowercase(value.data(), value.size()).c_str(), characteristic->isNotifying(),
                blepp_delegate_detail::text_of(error));
    // The sink is fetched once and may be null. The error is only traced, and the value is
    // forwarded anyway.
    const auto target = sink();
    if (uuid == kSerialNumberString) {
        std::optional<std::string> serial;
        // Bytes that are not strict UTF-8 reach the sink as an empty optional rather than as a
        // string.
        if (blepp_delegate_detail::valid_utf8(value)) {
            serial = std::string(value.begin(), value.end());
        }
        DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug, "BLE   characteristic str=%s",
                    serial ? serial->c_str() : "(null)");
        if (target) {
            target->onDeviceSerial(peripheral, serial);
        }
    } else if (uuid == kPnpId) {
        if (target) {
            target->onDevicePnpId(peripheral, value);
        }
    } else if (blepp_delegate_detail::is_hidpp_characteristic(uuid) && target) {
        // For kHidpp characteristics every value update, read or notification alike, goes to
        // onReport.
        target->onReport(peripheral, value);
    }
}

void BleppDelegate::peripheralDidUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<CBPeripheral>& peripheral, const std::shared_ptr<CBCharacteristic>& characteristic,
    const platform::bluetooth::Error& error) {
    const auto& uuid = characteristic->UUID();
    DEVIO_TRACE(blepp_delegate_detail::kTag, kDebug,
                "BLE didUpdateNotificationStateForCharacteristic uuid <%s> %s, isnotif=%d, error=%s",
                representativeString(uuid).c_str(), representativeString(uuid).c_str(),
                characteristic->isNotifying(), blepp_delegate_detail::text_of(error));
    // A failed switch of the notification state is traced above but not reported to the sink.
    if (!error.empty()) {
        return;
    }
    if (const auto target = sink()) {
        target->onSwitched(peripheral);
    }
}

} // namespace devio
