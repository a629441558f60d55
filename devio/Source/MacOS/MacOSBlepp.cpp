/*
 * Links HID devices of the bus to Bluetooth LE peripherals that carry the same protocol over GATT.
 * Central-manager and delegate callbacks run on one serial queue, and public entry points join
 * that queue synchronously through onQueue. Each peripheral collects a serial, a PnP ID and a
 * characteristic in three maps keyed by its raw pointer. processDev acts only once all three are
 * present: it matches the peripheral to a device wanted through addDevice, re-attaches a
 * reconnected one, or posts a job asking the bus to create a device for it. Matched devices get
 * their peripheral and characteristic in device-keyed maps that dowrite reads, and reports and
 * disconnections go back to the device, connection checks and removals as executor jobs.
 */
#include "devio/Source/MacOS/MacOSBlepp.h"

#include <exception>

#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Hex.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/BleppGatt.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "devio/Source/MacOS/TraceLevels.h"

namespace devio {

using namespace trace_level;
using namespace blepp_gatt;

namespace macos_blepp_detail {

constexpr const char* kTag = "MacOSBLE";

// The vendor a PnP ID must carry for probing to go on; onDevicePnpId releases a peripheral with
// any other vendor.
constexpr int kMakerVendor = 0x046D;
// One source byte plus two little-endian 16-bit fields; a shorter value decodes to a zero pair,
// which onDevicePnpId rejects because its product is 0.
constexpr std::size_t kPnpIdMinimum = 5;
// dowrite drops these leading bytes, so a report of this length or shorter has nothing left to
// send.
constexpr std::size_t kReportHeader = 2; // report id and device index: not carried over GATT
// Get protocol version, software id 0xF: makes a device that switched to GATT answer over HID++.
const std::vector<Byte> kSwitchBackRequest{0x10, 0xFF, 0x00, 0x1F};

// Peripheral identifier for traces; a null pointer prints as (null) instead of being dereferenced.
std::string describe(const std::shared_ptr<CBPeripheral>& peripheral) {
    return peripheral ? peripheral->identifier() : std::string("(null)");
}

// Vendor and product decoded from a PnP ID value; both stay 0 when the value is too short.
struct PnpId {
    int vendor = 0;
    int product = 0;
};

// Little-endian vendor and product after the vendor-id source byte.
PnpId decode_pnp_id(const platform::bluetooth::Bytes& value) {
    if (value.size() < kPnpIdMinimum) {
        return {};
    }
    // Example: bytes {0x02, 0x34, 0x12, 0x78, 0x56} give vendor 0x1234 and product 0x5678, because
    // each field is its low byte ORed with its high byte shifted by 8.
    return {value[1] | value[2] << 8, value[3] | value[4] << 8};
}

} // namespace macos_blepp_detail

// The only way to build one from outside: init runs after make_shared, when weak_from_this is no
// longer empty as it would be inside the constructor.
std::shared_ptr<MacOSBlepp> MacOSBlepp::create(const std::shared_ptr<MacOSBus>& bus, bool write_to_blepp,
                                               bool monitor_blepp, executor jobs) {
    auto blepp = std::make_shared<MacOSBlepp>(Key(), bus, write_to_blepp, monitor_blepp, std::move(jobs));
    blepp->init();
    return blepp;
}

// Key has a private constructor that only MacOSBlepp can call, so make_shared can reach this
// public constructor while other code has to go through create.
MacOSBlepp::MacOSBlepp(Key, const std::shared_ptr<MacOSBus>& bus, bool write_to_blepp, bool monitor_blepp,
                       executor jobs)
    : m_bus(bus), m_executor(std::move(jobs), this), m_monitorBlepp(monitor_blepp), m_writeToBlepp(write_to_blepp) {
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::MacOSBlepp write_to_blepp is %d",
                write_to_blepp);
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::MacOSBlepp monitor_blepp is %d", monitor_blepp);
}

// The delegate's sink is this object, held weakly: made once the object is owned.
void MacOSBlepp::init() {
    m_delegate = std::make_shared<BleppDelegate>();
    m_delegate->setNotificationSink(weak_from_this());
    // The queue on which the central manager is created and delivers its callbacks, and on which
    // every container and flag is touched.
    m_queue = std::make_shared<platform::bluetooth::SerialQueue>(kQueueLabel);
    // Made on the queue: its first state reaches onState only once the member is set.
    m_queue->sync([this] { m_cbmanager = platform::bluetooth::CBCentralManager::make(m_delegate, m_queue); });
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "Created cbmanager");
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "CBManager is %p", static_cast<void*>(m_cbmanager.get()));
    // state() is read right after creation from the creating thread, so it may still be the
    // initial state rather than powered on.
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "CBManager state is %d", m_cbmanager->state());
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "CBManager authorization is %d",
                platform::bluetooth::CBCentralManager::authorization());
}

// No callback may reach this object once it goes: the central loses its delegate and the delegate
// its sink first; then the queue is drained (or, when this runs on the queue, its pending blocks
// are dropped) before the peripherals, the delegate and the central are let go.
MacOSBlepp::~MacOSBlepp() {
    if (m_cbmanager) {
        m_cbmanager->setDelegate({});
    }
    if (m_queue) {
        // The delegate reads its sink on the queue: cleared there too.
        m_queue->sync([this] { m_delegate->setNotificationSink({}); });
        if (m_queue->isCurrent()) {
            m_queue->discardPending();
        } else {
            m_queue->drain();
        }
    }
    for (const auto& [device, peripheral] : m_devicePeripherals) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "Deconstructing peripheral %s, releasing",
                    macos_blepp_detail::describe(peripheral).c_str());
    }
    m_devicePeripherals.clear();
    m_deviceCharacteristics.clear();
    m_bleppCharacteristics.clear();
    m_delegate.reset();
    m_cbmanager.reset();
}

// Runs block synchronously on the serial queue, inline when already on it. This is what lets
// onState call startScan and onUnrepresentedDevice's own code call processDev without waiting on
// itself.
void MacOSBlepp::onQueue(const std::function<void()>& block) {
    m_queue->sync(block);
}

// Hands job to the executor and ignores the returned continuation, so code on the queue never
// blocks on a job.
void MacOSBlepp::post(std::function<void()> job) {
    m_executor.run_impl(std::move(job)).ignore();
}

// Also false when the manager could not be made, so callers need no separate null check before
// using m_cbmanager.
bool MacOSBlepp::managerPoweredOn() const {
    return m_cbmanager && m_cbmanager->state() == platform::bluetooth::kStatePoweredOn;
}

// --- scanning and state -----------------------------------------------------------------------------

void MacOSBlepp::startScan() {
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::startScan enter");
    // The wish is recorded even while powered off, so onState can start the scan once the manager
    // reports powered on. Only the second HID++ service UUID is scanned for.
    onQueue([this] {
        m_scanWanted = true;
        if (managerPoweredOn()) {
            m_cbmanager->scanForPeripheralsWithServices({kHidppServiceSecond}, true);
        }
    });
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::startScan exit");
}

void MacOSBlepp::stopScan() {
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::stopScan enter");
    // Clearing the wish first stops a later powered-on state in onState from restarting the scan.
    onQueue([this] {
        m_scanWanted = false;
        if (managerPoweredOn()) {
            m_cbmanager->stopScan();
        }
    });
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::stopScan exit");
}

// Each powered-on state after a new wanted device enumerates the peripherals the system connected.
void MacOSBlepp::onState() {
    // Reached from the delegate on each state change and from addDevice on the queue; a manager
    // that could not be made ends the call here.
    if (!m_cbmanager) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::onState no cbmanager");
        return;
    }
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "MacOSBlepp::onState cbmanager state is %d",
                m_cbmanager->state());
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "CBManager authorization is %d",
                platform::bluetooth::CBCentralManager::authorization());
    // In any state other than powered on, m_pendingEnumeration stays set until a powered-on state
    // arrives.
    if (!managerPoweredOn()) {
        return;
    }
    // A scan asked for while powered off starts here; while powered on it is simply asked for
    // again.
    if (m_scanWanted) {
        startScan();
    }
    if (!m_pendingEnumeration) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::onState no pending blepp enumeration");
        return;
    }
    // Cleared before enumerating, so each addDevice of a new device leads to at most one
    // retrieval. It starts true, so the first powered-on state also enumerates.
    m_pendingEnumeration = false;
    // Both HID++ service UUIDs count here, while the scan looks only for the second.
    const auto peripherals = m_cbmanager->retrieveConnectedPeripheralsWithServices({kHidppService, kHidppServiceSecond});
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::onState got %d devices",
                static_cast<int>(peripherals.size()));
    for (const auto& peripheral : peripherals) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "probing peripheral %s, ref+",
                    macos_blepp_detail::describe(peripheral).c_str());
        // The delegate holds each peripheral for the probe. processDev's end, onDeviceDisconnect
        // and duplicate or rejected probe answers release it.
        m_delegate->retainDevice(peripheral);
        // An unpaired peripheral has no HID device to ask for it: it takes the in-range path.
        bool paired = false;
        // When tryGetIsPaired fails or reports paired, the peripheral is not marked in range and
        // takes the matching path in processDev.
        if (tryGetIsPaired(peripheral, &paired) && !paired) {
            onDeviceInRange(peripheral);
        }
        // Connection is requested for paired and unpaired peripherals alike.
        m_cbmanager->connectPeripheral(peripheral);
    }
}

// --- HID devices ------------------------------------------------------------------------------------

void MacOSBlepp::addDevice(const std::weak_ptr<MacOSDevice>& device) {
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::addDevice enter");
    // Capture by reference holds because onQueue returns only after the block has run.
    onQueue([&] {
        // With both switches off, nothing is tracked and no enumeration happens, so dowrite and
        // reports never involve this device.
        if (!m_monitorBlepp && !m_writeToBlepp) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::addDevice not monitoring blepp");
            return;
        }
        if (!m_cbmanager) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::addDevice no cbmanager");
            return;
        }
        // A device already wanted adds nothing, so repeated calls do not trigger another
        // enumeration.
        if (m_wantedDevices.count(device) != 0) {
            return;
        }
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::addDevice looking for matching blepp");
        m_wantedDevices.insert(device);
        // The flag is set before onState, so if the manager is not powered on yet, the enumeration
        // waits for the next powered-on state.
        m_pendingEnumeration = true;
        onState();
    });
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::addDevice exit");
}

void MacOSBlepp::removeDevice(const std::weak_ptr<MacOSDevice>& device) {
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::removeDevice enter");
    onQueue([&] {
        // m_matched is keyed by peripheral, so its entries are found by value. std::weak_ptr has
        // no ==, so equality is taken from owner_less in both directions, which also works for an
        // expired device.
        m_wantedDevices.erase(device);
        const DeviceOrder before;
        for (auto it = m_matched.begin(); it != m_matched.end();) {
            const bool same = !before(it->second, device) && !before(device, it->second);
            it = same ? m_matched.erase(it) : std::next(it);
        }
        // Erasing the entry drops this object's shared reference to the peripheral.
        if (const auto it = m_devicePeripherals.find(device); it != m_devicePeripherals.end()) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "Removing peripheral %s, releasing",
                        macos_blepp_detail::describe(it->second).c_str());
            m_devicePeripherals.erase(it);
        }
        m_deviceCharacteristics.erase(device);
    });
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::removeDevice exit");
}

bool MacOSBlepp::dowrite(const std::shared_ptr<MacOSDevice>& device, std::vector<Byte>& report) {
    bool written = false;
    onQueue([&] {
        // With writing off, the result stays false and the caller takes the HID path even for a
        // matched device.
        if (!m_writeToBlepp) {
            return;
        }
        // The shared pointer converts to a weak key, and the owner-based order finds the same
        // device the map holds.
        const DeviceRef key = device;
        const auto peripheral = m_devicePeripherals.find(key);
        if (peripheral == m_devicePeripherals.end()) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kWarning,
                        "MacOSBlepp::dowrite not writing to blepp because no matching blepp present");
            return;
        }
        const std::size_t length = report.size();
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::dowrite report is %d bytes",
                    static_cast<int>(length));
        // Example: a 7-byte report sends its last 5 bytes, and a report of 2 bytes or fewer is
        // skipped with false returned.
        if (length <= macos_blepp_detail::kReportHeader) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kWarning, "MacOSBlepp::dowrite skipping short report");
            return;
        }
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "MacOSBlepp::dowrite writing last %d bytes of report",
                    static_cast<int>(length - macos_blepp_detail::kReportHeader));
        DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "-blepp- 0x%x [W]: %s", device->pid(),
                    hex_bytes_lowercase(report.data() + macos_blepp_detail::kReportHeader,
                                        length - macos_blepp_detail::kReportHeader)
                        .c_str());
        const auto& target = peripheral->second;
        // A disconnected peripheral gets a new connection request, and this report goes back to
        // the caller as not written rather than being held for later.
        if (target->state() != platform::bluetooth::kPeripheralConnected) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kWarning, "MacOSBlepp::dowrite peripheral %s not connected",
                        macos_blepp_detail::describe(target).c_str());
            m_cbmanager->connectPeripheral(target);
            return;
        }
        // The characteristic entry exists only between onMatched and the next disconnection of the
        // peripheral.
        const auto characteristic = m_deviceCharacteristics.find(key);
        if (characteristic == m_deviceCharacteristics.end()) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kWarning, "MacOSBlepp::dowrite peripheral %s not ready",
                        macos_blepp_detail::describe(target).c_str());
            return;
        }
        // Until the characteristic notifies, the report is left to the HID path.
        if (!characteristic->second->isNotifying()) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kWarning,
                        "MacOSBlepp::dowrite characteristic %s not notifying",
                        representativeString(characteristic->second->UUID()).c_str());
            return;
        }
        // Sent without response; true only means the write was handed to the peripheral.
        target->writeValue(
            platform::bluetooth::Bytes(report.begin() + macos_blepp_detail::kReportHeader, report.end()),
            characteristic->second, platform::bluetooth::kWriteWithoutResponse);
        written = true;
    });
    return written;
}

// --- the delegate's reports -------------------------------------------------------------------------

void MacOSBlepp::onDeviceInRange(const std::shared_ptr<CBPeripheral>& peripheral) {
    // A peripheral marked here and not yet matched is handed to the bus by processDev instead of
    // being matched to a wanted device.
    m_inRange.insert(peripheral.get());
}

void MacOSBlepp::onDeviceConnect(const std::shared_ptr<CBPeripheral>& peripheral) {
    // Only matched peripherals matter. The device checks its connection in an executor job, off
    // the queue, and a device gone by then is skipped.
    const auto matched = m_matched.find(peripheral.get());
    if (matched == m_matched.end()) {
        return;
    }
    post([device = matched->second] {
        if (const auto live = device.lock()) {
            live->checkConnection();
        }
    });
}

void MacOSBlepp::onDeviceSerial(const std::shared_ptr<CBPeripheral>& peripheral,
                                const std::optional<std::string>& serial) {
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "device %s has serial %s",
                macos_blepp_detail::describe(peripheral).c_str(), serial ? serial->c_str() : "(null)");
    // A second serial for the same probe releases one delegate reference and keeps the first
    // value.
    if (m_serials.count(peripheral.get()) != 0) {
        m_delegate->releaseDevice(peripheral);
        return;
    }
    // A missing serial is stored as empty text, so it matches only a device whose serial number is
    // empty too.
    m_serials[peripheral.get()] = serial.value_or(std::string());
    processDev(peripheral);
}

void MacOSBlepp::onDevicePnpId(const std::shared_ptr<CBPeripheral>& peripheral, const platform::bluetooth::Bytes& value) {
    const macos_blepp_detail::PnpId id = macos_blepp_detail::decode_pnp_id(value);
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "device %s has pnp %s decoded to vid=0x%04x pid=0x%04x",
                macos_blepp_detail::describe(peripheral).c_str(),
                hex_bytes_lowercase(value.data(), value.size()).c_str(), id.vendor, id.product);
    // Rejected when the vendor differs, the product is 0 (which a too-short value also gives), or
    // a product id was already stored for this probe; each rejection releases one delegate
    // reference.
    if (id.vendor != macos_blepp_detail::kMakerVendor || id.product == 0 ||
        m_pids.count(peripheral.get()) != 0) {
        m_delegate->releaseDevice(peripheral);
        return;
    }
    m_pids[peripheral.get()] = id.product;
    processDev(peripheral);
}

void MacOSBlepp::onDeviceBlepp(const std::shared_ptr<CBPeripheral>& peripheral,
                               const std::shared_ptr<CBCharacteristic>& characteristic) {
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "device %s has blepp %s",
                macos_blepp_detail::describe(peripheral).c_str(),
                representativeString(characteristic->UUID()).c_str());
    // Only the first characteristic reported for a probe is kept.
    if (m_bleppCharacteristics.count(peripheral.get()) != 0) {
        m_delegate->releaseDevice(peripheral);
        return;
    }
    m_bleppCharacteristics[peripheral.get()] = characteristic;
    processDev(peripheral);
}

// --- probe completion and matching --------------------------------------------------------------------

void MacOSBlepp::processDev(const std::shared_ptr<CBPeripheral>& peripheral) {
    // Called after each of the three probe answers; only the call that completes the set goes past
    // this check.
    const CBPeripheral* key = peripheral.get();
    if (m_serials.count(key) == 0 || m_pids.count(key) == 0 || m_bleppCharacteristics.count(key) == 0) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "blepp device not complete yet");
        return;
    }
    const int pid = m_pids[key];
    const std::string serial = m_serials[key];
    const auto matched = m_matched.find(key);
    // An in-range, unmatched peripheral goes to the bus through a job because the bus must make
    // its device first. Its probe data and delegate reference stay until onUnrepresentedDevice
    // clears the in-range mark and calls back here.
    if (m_inRange.count(key) != 0 && matched == m_matched.end()) {
        // The probe data stays: the job finishes the probe once the bus made a device for it.
        post([this, peripheral, pid, serial] { onUnrepresentedDevice(peripheral, pid, serial); });
        return;
    }
    // An unmatched peripheral is compared with the wanted devices. A matched one (a reconnect) is
    // re-attached only if its device is alive and still has the same serial and product id.
    if (matched == m_matched.end()) {
        matchWanted(peripheral);
    } else if (const auto device = matched->second.lock();
               device && device->serialNumber() == serial && device->pid() == pid) {
        onMatched(peripheral, matched->second); // a reconnected peripheral
    }
    // Past this point the probe data is dropped in every case, even when nothing matched, so a
    // later attempt needs fresh answers from the delegate.
    forgetProbe(key);
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "done probing peripheral %s, ref-",
                macos_blepp_detail::describe(peripheral).c_str());
    m_delegate->releaseDevice(peripheral);
}

// The first wanted device with the same serial text and product id; a gone one stays wanted.
bool MacOSBlepp::matchWanted(const std::shared_ptr<CBPeripheral>& peripheral) {
    // operator[] only reads here, because processDev has just checked that both entries exist.
    const int pid = m_pids[peripheral.get()];
    const std::string& serial = m_serials[peripheral.get()];
    for (const auto& wanted : m_wantedDevices) {
        const auto device = wanted.lock();
        if (!device) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "expired");
            continue;
        }
        const std::string deviceSerial = device->serialNumber();
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "comparing blepp 0x%04x/%s to macdev 0x%04x/%s", pid,
                    serial.c_str(), device->pid(), deviceSerial.c_str());
        if (deviceSerial != serial || device->pid() != pid) {
            DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "mismatch");
            continue;
        }
        // Removing the device from m_wantedDevices means no later peripheral is compared with it;
        // processDev ignores the boolean result.
        const DeviceRef found = wanted;
        m_matched[peripheral.get()] = found;
        m_inRange.erase(peripheral.get());
        m_wantedDevices.erase(found);
        onMatched(peripheral, found);
        return true;
    }
    return false;
}

void MacOSBlepp::onMatched(const std::shared_ptr<CBPeripheral>& peripheral, const DeviceRef& device) {
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "matched");
    // The characteristic may be absent, and then any earlier one is erased, so dowrite reports the
    // device not ready.
    std::shared_ptr<CBCharacteristic> characteristic;
    if (const auto it = m_bleppCharacteristics.find(peripheral.get()); it != m_bleppCharacteristics.end()) {
        characteristic = it->second;
    }
    // Each map holds one reference per stored value: storing replaces (and releases) the old one.
    m_devicePeripherals[device] = peripheral;
    if (characteristic) {
        m_deviceCharacteristics[device] = characteristic;
    } else {
        m_deviceCharacteristics.erase(device);
    }
    DEVIO_TRACE(macos_blepp_detail::kTag, kDebug, "using peripheral %s, retaining",
                macos_blepp_detail::describe(peripheral).c_str());
    // The mark is set before notifications are enabled, so the first switch notice or report
    // afterwards sends the switch-back request.
    m_switchPending.insert(peripheral.get());
    peripheral->setNotifyValue(true, characteristic);
}

void MacOSBlepp::onUnrepresentedDevice(const std::shared_ptr<CBPeripheral>& peripheral, int pid,
                                       const std::string& serial) {
    // Runs as an executor job, off the queue. With the bus gone it returns and leaves the probe
    // data, the in-range mark and the delegate reference in place.
    const auto bus = m_bus.lock();
    if (!bus) {
        return;
    }
    const auto device = bus->onBLEDeviceInRange(peripheral, pid, serial);
    // Making the new device wanted (when either switch is on) lets the processDev below find it
    // through matchWanted.
    addDevice(device);
    // The in-range mark goes first, so processDev takes the matching path instead of posting this
    // job again.
    onQueue([&] {
        m_inRange.erase(peripheral.get());
        processDev(peripheral);
    });
}

// Drops the three probe answers only; the in-range, matched and switch-pending marks are kept.
void MacOSBlepp::forgetProbe(const CBPeripheral* peripheral) {
    m_serials.erase(peripheral);
    m_pids.erase(peripheral);
    m_bleppCharacteristics.erase(peripheral);
}

// --- switching back, reports and disconnection ------------------------------------------------------

void MacOSBlepp::onSwitched(const std::shared_ptr<CBPeripheral>& peripheral) {
    // Only a switch this object started through onMatched is answered; any other is left alone.
    if (m_switchPending.count(peripheral.get()) == 0) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "device switched by some other software");
        return;
    }
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "switching back to HID++");
    switchBack(peripheral);
}

void MacOSBlepp::switchBack(const std::shared_ptr<CBPeripheral>& peripheral) {
    const auto matched = m_matched.find(peripheral.get());
    if (matched == m_matched.end()) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kWarning, "not attached (?)");
        m_switchPending.erase(peripheral.get());
        return;
    }
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "sending fake HID++ write (get protocol request)");
    try {
        // The write runs in an executor job and waits there for its result, so the queue does not
        // wait on the device; a device gone by then is skipped.
        post([device = matched->second] {
            if (const auto live = device.lock()) {
                live->write(macos_blepp_detail::kSwitchBackRequest, false).get();
            }
        });
        // The mark is cleared once the job is posted. An exception reaching these handlers keeps
        // it for a spurious write error, so the next report retries, and clears it for any other
        // DevioException.
        m_switchPending.erase(peripheral.get());
    } catch (const DevioExceptionSpuriousWriteError&) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "write failed, will retry");
    } catch (const DevioException&) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "write failed, will not retry");
        m_switchPending.erase(peripheral.get());
    }
}

void MacOSBlepp::onReport(const std::shared_ptr<CBPeripheral>& peripheral, const platform::bluetooth::Bytes& value) {
    DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "blepp report");
    // While the mark stays, each report tries the switch-back again before the report is
    // delivered.
    if (m_switchPending.count(peripheral.get()) != 0) {
        DEVIO_TRACE(macos_blepp_detail::kTag, kInfo, "switching back to HID++");
        switchBack(peripheral);
    }
    const auto matched = m_matched.find(peripheral.get());
    if (matched == m_matched.end()) {
        return;
    }
    if (const auto device = matched->second.lock()) {
        // Delivered directly from the queue, not through the executor; a device that is gone gets
        // nothing.
        device->onBleppReport(value.data(), static_cast<int>(value.size()));
    }
}

// The device keeps its peripheral: a later write asks for the connection again.
void MacOSBlepp::onDeviceDisconnect(const std::shared_ptr<CBPeripheral>& peripheral) {
    if (const auto matched = m_matched.find(peripheral.get()); matched != m_matched.end()) {
        const DeviceRef device = matched->second;
        // Without its characteristic entry the device reads as not ready in dowrite until
        // onMatched stores one again.
        m_deviceCharacteristics.erase(device);
        post([device, bus = m_bus] {
            const auto live = device.lock();
            if (!live) {
                return;
            }
            live->checkConnection();
            // A paired device stays on the bus after disconnecting; any other is removed from the
            // bus's list and unplugged.
            if (live->isPairedBluetoothDevice()) {
                return;
            }
            if (const auto owner = bus.lock()) {
                owner->deviceWasRemoved(device);
            }
        });
    }
    // An unfinished probe for this peripheral is dropped together with one delegate reference.
    forgetProbe(peripheral.get());
    m_delegate->releaseDevice(peripheral);
}

} // namespace devio
