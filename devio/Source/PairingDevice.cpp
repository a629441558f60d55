/*
 * Stands in for one hardware device path on behalf of PairingBus, so the device stays listed while
 * its inner data device is absent. It keeps two link flags: the atomic m_realtime_bt_connected,
 * moved at once by fast Bluetooth events, and m_bt_connected, the link state already handled. The
 * inner data device (m_hwdev) comes and goes through data_connect and data_disconnect, and a
 * second device for the same address comes and goes through add_monitor and remove_monitor.
 * Subscriptions asked of this device are remembered in flags (m_reading, m_connect,
 * m_fast_disconnect, m_logging_writes) so that an inner device attached later gets the same ones.
 * State changes run under m_mutex and queue their events into a Told list, which is run after
 * m_mutex is released but while m_telling is still held. Instances come only from create(), which
 * calls init() once the shared_ptr exists.
 */
#include "devio/Source/PairingDevice.h"

#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/HardwareEventRelay.h"
#include "devio/Source/IBluetoothBus.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/PairingBus.h"

namespace devio {

namespace pairing_device_detail {

// Trace tag and trace levels passed to DEVIO_TRACE: 0 for errors, 1 for warnings, 2 for
// information.
constexpr const char* kTag = "PairingDevice";
constexpr unsigned kError = 0;
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;

// Values returned by bus_port for BLE devices: 1 for a HID device and 2 for a GATT (blepp) device;
// other bus types report 0.
constexpr int kPortBleHid = 1;
constexpr int kPortBleGatt = 2;

// Gives traces a C string; the pointer is only good while value lives, so use it within the same
// trace call.
const char* text(const std::string& value) {
    return value.c_str();
}

} // namespace pairing_device_detail

// The constructor needs a CreateKey, so this is the way to build one; init() runs only after
// make_shared has returned, so the object is fully built and shared-owned before it subscribes to
// its Bluetooth device.
std::shared_ptr<PairingDevice> PairingDevice::create(std::shared_ptr<PairingBus> bus,
                                                     std::shared_ptr<IHardwareDevice> hwdev, std::string path,
                                                     int pid, std::string name,
                                                     std::shared_ptr<IBluetoothDevice> btdev,
                                                     std::string radio, BusType bus_type) {
    auto device =
        std::make_shared<PairingDevice>(CreateKey{}, bus, std::move(hwdev), std::move(path), pid,
                                        std::move(name), std::move(btdev), std::move(radio), bus_type);
    device->init();
    return device;
}

// m_bus_type comes from the Bluetooth device when there is one, else from the caller, and m_blepp
// is true only for a BLE Bluetooth device given with BusType::Unknown. Example: a BLE btdev with
// Unknown gives Ble and blepp; the same btdev given Ble gives Ble without blepp. Members
// initialise in declaration order, so m_btdev must stay declared before m_bus_type, and m_bus_type
// before m_blepp.
PairingDevice::PairingDevice(CreateKey, const std::shared_ptr<PairingBus>& bus,
                             std::shared_ptr<IHardwareDevice> hwdev, std::string path, int pid,
                             std::string name, std::shared_ptr<IBluetoothDevice> btdev, std::string radio,
                             BusType bus_type)
    : m_bus(bus), m_path(std::move(path)), m_pid(pid), m_btdev(std::move(btdev)),
      m_bus_type(m_btdev ? m_btdev->bus_type() : bus_type),
      m_blepp(m_btdev && m_bus_type == BusType::Ble && bus_type == BusType::Unknown),
      m_hwdev(std::move(hwdev)), m_radio(std::move(radio)), m_name(std::move(name)),
      m_immediate_executor(immediate(), this), m_job_executor(bus->internal_job_queue(), this) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice constructor (pid = 0x%x)", m_pid);
    // Uses the bus's job queue, the same one m_job_executor was built on, so handlers subscribed
    // through m_job_executor run in order with the bus's own jobs.
    share_internal_job_queue(bus->internal_job_queue());
    if (!m_btdev) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice constructor, non bluetooth bus type %d", static_cast<int>(m_bus_type));
    } else if (m_bus_type == BusType::Ble) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice constructor, is bluetooth low energy (%s)",
                    m_blepp ? "blepp" : "blehidpp");
    } else {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice constructor, is bluetooth classic");
    }
}

// Only traces. A monitor still held at this point was never taken back with remove_monitor and
// goes down with this object.
PairingDevice::~PairingDevice() {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::~PairingDevice (pid = 0x%x)", m_pid);
    if (m_monitor) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                    "PairingDevice::~PairingDevice there is still an attached monitor, pid = 0x%x", m_pid);
    }
}

// A corded device gets both link flags set and no Bluetooth subscriptions, so open, write and
// connected treat it as linked from the start. Fast connect events come through the immediate
// executor and only move the atomic flag; connect and unpair events go through the job queue.
void PairingDevice::init() {
    if (!m_btdev) {
        m_bt_connected = true;
        m_realtime_bt_connected = true;
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "device is not bluetooth so treating device the same as if bt_connected were true");
        return;
    }
    Subscriber<IIBluetoothDevice::BtFastConnect>::subscribe(m_btdev, m_immediate_executor);
    Subscriber<IIBluetoothDevice::BtConnect>::subscribe(m_btdev, m_job_executor);
    Subscriber<IIBluetoothDevice::BtUnpair>::subscribe(m_btdev, m_job_executor);
    // Nobody else reaches the object yet: the lock only keeps the rule of the member.
    std::lock_guard lock(m_mutex);
    // When the radio is unknown and the device is already up, the Bluetooth side is asked which
    // radio carries it. m_bt_connected stays false, so the first connected() call sees the change
    // and runs link_up_locked.
    if (m_radio == IIBluetoothBus::unknown_radio && m_btdev->realtime_connected()) {
        m_radio = m_btdev->connected_radio(m_path, m_bus_type);
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "device is bluetooth, m_bt_connected = %d, radio=%s", m_bt_connected,
                pairing_device_detail::text(m_radio));
}

// Runs the queued steps in the order they were added. Callers invoke it after leaving m_mutex, so
// subscribers and the bus are reached without that lock held.
void PairingDevice::tell(const Told& told) {
    for (const auto& step : told) {
        step();
    }
}

// The step takes shared_from_this only when it runs, so the Connect event carries an owning
// pointer to this device as its source.
void PairingDevice::tell_connect(Told& told) {
    told.emplace_back([this] {
        auto self = shared_from_this();
        Producer<IIHardwareDevice::Connect>::produce(
            [self](IIHardwareDevice::Connect* target) { target->onConnect(self); },
            "PairingBus::Connect::onConnect");
    });
}

void PairingDevice::tell_disconnect(Told& told) {
    told.emplace_back([this] {
        auto self = shared_from_this();
        Producer<IIHardwareDevice::Connect>::produce(
            [self](IIHardwareDevice::Connect* target) { target->onDisconnect(self); },
            "PairingBus::Connect::onDisconnect");
    });
}

// Relays a fast disconnect to this device's own FastDisconnect subscribers through
// hardware_event_relay.
void PairingDevice::tell_fast_disconnect(Told& told) {
    told.emplace_back([this] {
        hardware_event_relay::fast_disconnect(*this, "PairingBus::FastDisconnect::onFastDisconnect");
    });
}

// Builds a failed future carrying a NotConnected exception; write returns it in place of a call on
// the inner device.
future<void> PairingDevice::not_connected() {
    const ErrorStatus status(ErrorCode::NotConnected);
    status.extract();
    return make_exceptional_future<void>(DevioExceptionFactory::create(status));
}

// The link rule: true exactly when an inner device is attached and the link is handled as up. A
// change of the real-time state found here runs the link handler on this thread.
bool PairingDevice::connected() {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::connected enter");
    // A corded device defers to its inner device and reports true while none is attached.
    if (!m_btdev) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::connected returning true (corded device always connected)");
        std::shared_ptr<IHardwareDevice> hwdev;
        {
            std::lock_guard lock(m_mutex);
            hwdev = m_hwdev;
        }
        return hwdev ? hwdev->connected() : true;
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::connected realtime state was %d", m_realtime_bt_connected.load());
    // Polls the Bluetooth side and stores the answer in the atomic flag. The radio is fetched
    // before any lock is taken, so the Bluetooth side is never called under m_mutex.
    const bool now = m_btdev->realtime_connected();
    m_realtime_bt_connected = now;
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::connected realtime state now %d", now);
    const std::string radio = now ? m_btdev->connected_radio(m_path, m_bus_type) : std::string();
    // m_telling is held from handling to telling, so events from two threads cannot interleave: a
    // disconnect queued after a connect is never told before it.
    std::lock_guard telling(m_telling);
    Told told;
    bool result = false;
    bool attached = false;
    bool linked = false;
    {
        std::lock_guard lock(m_mutex);
        // Acts only on a change. Example: handled false and real-time true runs link_up_locked
        // with the radio, which may queue a pairing update and a Connect event; handled true and
        // real-time false runs link_down_locked, which queues FastDisconnect and Disconnect.
        if (now != m_bt_connected) {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::connected handling state change");
            if (now) {
                link_up_locked(radio, told);
            } else {
                link_down_locked(told);
            }
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::connected setting m_bt_connected to %d", now);
            m_bt_connected = now;
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::connected done handling state change");
        }
        // Both must hold. Example: linked but with no inner device attached gives false.
        attached = static_cast<bool>(m_hwdev);
        linked = m_bt_connected;
        result = attached && linked;
    }
    tell(told);
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::connected returning (m_hwdev=%d && radio=%d) = %d", attached, linked, result);
    return result;
}

// Opens only when the link is handled as up and an inner device is attached; otherwise it reports
// success without opening anything. link_up_locked opens the inner device later if reads are
// subscribed.
bool PairingDevice::open() {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::open enter");
    std::shared_ptr<IHardwareDevice> hwdev;
    std::shared_ptr<IHardwareDevice> monitor;
    {
        std::lock_guard lock(m_mutex);
        if (m_bt_connected) {
            hwdev = m_hwdev;
            monitor = m_monitor;
        }
    }
    if (!hwdev) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::open exit (true)");
        return true;
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::open m_bt_connected is true, so opening m_hwdev");
    const bool opened = hwdev->open();
    if (opened) {
        if (monitor) {
            // The monitor's open result is not checked; only the inner device decides the answer.
            monitor->open();
        }
        // m_open is set only after a successful open; add_monitor reads it to open a monitor
        // attached later, and remove_monitor reads it to close the monitor it hands back.
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::open exit (%d)",
                opened);
    return opened;
}

// Clears m_open first, then closes the inner device and the monitor outside the lock, whatever the
// link state.
void PairingDevice::close() {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::close enter");
    std::shared_ptr<IHardwareDevice> hwdev;
    std::shared_ptr<IHardwareDevice> monitor;
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
        hwdev = m_hwdev;
        monitor = m_monitor;
    }
    if (hwdev) {
        hwdev->close();
    }
    if (monitor) {
        monitor->close();
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::close exit");
}

// Written on the calling thread, so a sensitive request's mark reaches the inner device's traces
// and monitor copies.
future<void> PairingDevice::write(std::vector<Byte> report, bool need_read) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::write enter");
    // The atomic flag is checked first, so a write right after a fast disconnect fails at once,
    // before the handled state catches up. Corded devices pass, since init set the flag.
    if (m_btdev && !m_realtime_bt_connected) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::write not m_realtime_bt_connected so returning NotConnected");
        return not_connected();
    }
    std::shared_ptr<IHardwareDevice> hwdev;
    {
        std::lock_guard lock(m_mutex);
        // The handled state decides too: an inner device is used only while the link is handled as
        // up.
        if (m_bt_connected) {
            hwdev = m_hwdev;
        }
    }
    if (hwdev) {
        // The inner device's future is returned as it is.
        return hwdev->write(std::move(report), need_read);
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::write exit (false, NotConnected)");
    return not_connected();
}

// The bus is held weakly; this gives null once the bus is gone.
std::shared_ptr<IHardwareBus> PairingDevice::bus() {
    return m_bus.lock();
}

// With an inner device attached its paths are reported; otherwise only this device's own path, so
// an absent paired device still names where it was.
void PairingDevice::paths(std::vector<std::string>* out) {
    std::shared_ptr<IHardwareDevice> hwdev;
    {
        std::lock_guard lock(m_mutex);
        hwdev = m_hwdev;
    }
    if (hwdev) {
        hwdev->paths(out);
    } else {
        out->push_back(m_path);
    }
}

// A non-empty name from the Bluetooth side replaces the one given, once.
std::string PairingDevice::name() {
    // The Bluetooth side is asked outside m_mutex, and the check is repeated under the lock, so
    // among racing callers only the first non-empty answer is kept. Example: an empty answer keeps
    // the given name, and the next call asks again.
    bool ask = false;
    {
        std::lock_guard lock(m_mutex);
        ask = m_btdev && !m_name_resolved;
    }
    const std::string told = ask ? m_btdev->name() : std::string();
    std::lock_guard lock(m_mutex);
    if (!told.empty() && !m_name_resolved) {
        m_name = told;
        m_name_resolved = true;
    }
    return m_name;
}

// Ready at once; the work, including any call to the Bluetooth side, runs on the caller's thread.
future<std::string> PairingDevice::name_async() {
    return make_ready_future(name());
}

// Example: a BLE device built with BusType::Unknown (blepp) gives 2, a BLE HID device gives 1, and
// Bluetooth classic or corded gives 0.
int PairingDevice::bus_port() {
    if (m_bus_type != BusType::Ble) {
        return 0;
    }
    return m_blepp ? pairing_device_detail::kPortBleGatt : pairing_device_detail::kPortBleHid;
}

// Checks in order: an inner device is attached, the real-time link is up, the inner device
// verifies, then the Bluetooth side verifies. For a Bluetooth device, a failing inner or Bluetooth
// check detaches the inner device through data_disconnect, which queues a Disconnect if the link
// was handled as up. A corded device whose inner check fails keeps its inner device.
bool PairingDevice::verify_connection_following_timeout() {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::verify_connection_following_timeout() enter");
    std::shared_ptr<IHardwareDevice> hwdev;
    {
        std::lock_guard lock(m_mutex);
        hwdev = m_hwdev;
    }
    if (!hwdev) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                    "PairingDevice::verify_connection_following_timeout() exit, false, m_hwdev is null");
        return false;
    }
    if (!m_realtime_bt_connected) {
        DEVIO_TRACE(
            pairing_device_detail::kTag, pairing_device_detail::kWarning,
            "PairingDevice::verify_connection_following_timeout() exit, false, m_realtime_bt_connected is "
            "false");
        return false;
    }
    if (!hwdev->verify_connection_following_timeout()) {
        if (m_btdev) {
            data_disconnect();
        }
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                    "PairingDevice::m_hwdev->verify_connection_following_timeout(hwdev) exit, false, result "
                    "from lower "
                    "layer");
        return false;
    }
    bool answer = true;
    if (m_btdev && !m_btdev->verify_connection_following_timeout()) {
        DEVIO_TRACE(
            pairing_device_detail::kTag, pairing_device_detail::kWarning,
            "PairingDevice::m_btdev->verify_connection_following_timeout() result from btdev is false");
        data_disconnect();
        answer = false;
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::verify_connection_following_timeout() exit, returning %d", answer);
    return answer;
}

// False when no inner device is attached.
bool PairingDevice::hardware_reset() {
    std::shared_ptr<IHardwareDevice> hwdev;
    {
        std::lock_guard lock(m_mutex);
        hwdev = m_hwdev;
    }
    return hwdev ? hwdev->hardware_reset() : false;
}

// Hpp20 is reported while no inner device is attached.
FeatureProtocol PairingDevice::feature_protocol() {
    std::shared_ptr<IHardwareDevice> hwdev;
    {
        std::lock_guard lock(m_mutex);
        hwdev = m_hwdev;
    }
    const FeatureProtocol protocol = hwdev ? hwdev->feature_protocol() : FeatureProtocol::Hpp20;
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "returning feature protocol %s",
                feature_protocol_name(protocol));
    return protocol;
}

// m_reading makes this take effect only once. The inner device and the monitor present now are
// subscribed here; ones attached later are subscribed by data_connect and add_monitor, which read
// the same flag.
void PairingDevice::on_subscribe(IIHardwareDevice::Read*) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe(Read) enter");
    {
        std::lock_guard lock(m_mutex);
        if (m_reading) {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::on_subscribe already reading");
        } else {
            if (m_hwdev) {
                Subscriber<IIHardwareDevice::Read>::subscribe(m_hwdev, m_immediate_executor);
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                            "PairingDevice::on_subscribe successfully subscribed to read m_hwdev");
            } else {
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                            "PairingDevice::on_subscribe (read) m_hwdev is nullptr");
            }
            if (m_monitor) {
                Subscriber<IIHardwareDevice::Read>::subscribe(m_monitor, m_immediate_executor);
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                            "PairingDevice::on_subscribe successfully subscribed to read m_monitor");
            } else {
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                            "PairingDevice::on_subscribe (read) m_monitor is nullptr");
            }
            m_reading = true;
        }
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe exit (true)");
}

// m_logging_writes lets data_connect subscribe a later inner device to writes as well.
void PairingDevice::on_subscribe(IIHardwareDevice::Write*) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe(Write) enter");
    {
        std::lock_guard lock(m_mutex);
        m_logging_writes = true;
        if (m_hwdev) {
            Subscriber<IIHardwareDevice::Write>::subscribe(m_hwdev, m_immediate_executor);
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::on_subscribe successfully subscribed to writes from m_hwdev");
        } else {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                        "PairingDevice::on_subscribe (write) m_hwdev is nullptr");
        }
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe exit (true)");
}

// m_connect lets data_connect subscribe a later inner device to connects as well.
void PairingDevice::on_subscribe(IIHardwareDevice::Connect*) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe(Connect) enter");
    {
        std::lock_guard lock(m_mutex);
        m_connect = true;
        if (m_hwdev) {
            Subscriber<IIHardwareDevice::Connect>::subscribe(m_hwdev, m_immediate_executor);
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::on_subscribe successfully subscribed to connects from hwdev");
        } else {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                        "PairingDevice::on_subscribe (Connect) hwdev is nullptr");
        }
    }
    // A link change still pending is handled now.
    if (m_btdev) {
        connected();
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe Connect exit (true)");
}

// m_fast_disconnect lets data_connect subscribe a later inner device to fast disconnects as well.
void PairingDevice::on_subscribe(IIHardwareDevice::FastDisconnect*) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe(FastDisconnnect) enter");
    {
        std::lock_guard lock(m_mutex);
        m_fast_disconnect = true;
        if (m_hwdev) {
            Subscriber<IIHardwareDevice::FastDisconnect>::subscribe(m_hwdev, m_immediate_executor);
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::on_subscribe successfully subscribed to fast disconnects from hwdev");
        } else {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                        "PairingDevice::on_subscribe (FastDisconnnect) hwdev is nullptr");
        }
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::on_subscribe FastDisconnnect exit (true)");
}

// Reports from the inner device and from a monitor both arrive here and are relayed as this
// device's own reads.
void PairingDevice::onRead(std::vector<Byte> report, unsigned int number, unsigned int length) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::onRead enter");
    hardware_event_relay::read(*this, std::move(report), number, length, "PairingDevice::Read::onRead");
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::onRead exit");
}

// Read traffic reported by the inner device's write side is relayed as this device's own.
void PairingDevice::onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int number) {
    hardware_event_relay::traffic_read(*this, std::move(report), code, number,
                                       "PairingDevice::Write::onTrafficRead");
}

// Writes seen on the inner device are relayed as this device's own.
void PairingDevice::onWrite(std::vector<Byte> report, ErrorCode code, unsigned int number) {
    hardware_event_relay::write(*this, std::move(report), code, number, "PairingDevice::Write::onWrite");
}

// A fast disconnect from the inner device is relayed as this device's own.
void PairingDevice::onFastDisconnect() {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onFastDisconnect enter");
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onFastDisconnect producing fast disconnect event");
    hardware_event_relay::fast_disconnect(*this, "PairingBus::FastDisconnect::onFastDisconnect");
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onFastDisconnect exit");
}

// The inner device's connect is produced again with this device as the source; the argument is
// dropped.
void PairingDevice::onConnect(std::shared_ptr<IHardwareDevice>) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "producing connect event");
    Told told;
    tell_connect(told);
    tell(told);
}

// The inner device's disconnect is produced again with this device as the source.
void PairingDevice::onDisconnect(std::shared_ptr<IHardwareDevice>) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "producing disconnect event");
    Told told;
    tell_disconnect(told);
    tell(told);
}

// Runs through the immediate executor and changes only the atomic flag, so write sees the link at
// once; the handled state waits for onBtConnect or connected().
void PairingDevice::onBtFastConnect(std::string) {
    const bool was = m_realtime_bt_connected.exchange(true);
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onBtFastConnect m_realtime_bt_connected=%d->1", was);
}

void PairingDevice::onBtFastDisconnect() {
    const bool was = m_realtime_bt_connected.exchange(false);
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onBtFastDisconnect realtime_bt_connected=%d->0", was);
}

// The radio given is taken as the pairing before the link is handled as up.
void PairingDevice::onBtConnect(std::string radio) {
    std::lock_guard telling(m_telling);
    Told told;
    {
        std::lock_guard lock(m_mutex);
        link_up_locked(radio, told);
    }
    tell(told);
}

// Only fills in an unknown radio. Example: unknown becomes the given radio and the bus is asked to
// expose the device; a radio already set is kept as it is.
void PairingDevice::onBtPairingResolve(std::string radio) {
    std::lock_guard telling(m_telling);
    Told told;
    {
        std::lock_guard lock(m_mutex);
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::onBtPairingResolve enter, device was radio=%s, now radio=%s",
                    pairing_device_detail::text(m_radio), pairing_device_detail::text(radio));
        if (m_radio == IIBluetoothBus::unknown_radio) {
            update_pairing_locked(radio, told);
        }
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::onBtPairingResolve exit");
    }
    tell(told);
}

// Handles the link going down; nothing happens if it was already down.
void PairingDevice::onBtDisconnect() {
    std::lock_guard telling(m_telling);
    Told told;
    {
        std::lock_guard lock(m_mutex);
        link_down_locked(told);
    }
    tell(told);
}

// The radio is cleared only when the given one matches; afterwards visible() is false and
// detect_device_unpaired() is true. In every case the bus is told, and it decides what to do with
// the device.
void PairingDevice::onBtUnpair(std::string radio) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::onBtUnpair enter");
    {
        std::lock_guard lock(m_mutex);
        if (radio == m_radio) {
            m_radio.clear();
        } else {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                        "PairingDevice::onBtUnpair wrong radio unpaired: %s",
                        pairing_device_detail::text(radio));
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                        "PairingDevice::onBtUnpair device was paired to: %s",
                        pairing_device_detail::text(m_radio));
        }
    }
    if (const auto bus = m_bus.lock()) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::onBtUnpair telling bus about unpairing");
        bus->process_unpair(shared_from_this());
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::onBtUnpair exit");
}

// The public form: takes both locks itself and tells the queued steps afterwards.
void PairingDevice::update_pairing(std::string radio) {
    std::lock_guard telling(m_telling);
    Told told;
    {
        std::lock_guard lock(m_mutex);
        update_pairing_locked(radio, told);
    }
    tell(told);
}

// An empty radio is ignored and the same radio changes nothing. A new radio queues a step asking
// the bus to expose this device, so it can be announced on that radio.
void PairingDevice::update_pairing_locked(const std::string& radio, Told& told) {
    if (radio.empty()) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                    "PairingDevice::update_pairing asked to update to null radio");
        return;
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::update_pairing was %s now %s", pairing_device_detail::text(m_radio),
                pairing_device_detail::text(radio));
    if (radio == m_radio) {
        return;
    }
    m_radio = radio;
    told.emplace_back([this] {
        if (const auto bus = m_bus.lock()) {
            bus->expose_device_if_visible(shared_from_this());
        }
    });
}

// The pairing is updated first, so the radio is known before the Connect event goes out. Only a
// change from down to up does more: a repeated connect only updates the pairing.
void PairingDevice::link_up_locked(const std::string& radio, Told& told) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onBtConnect enter, device was m_bt_connected=%d, radio=%s, new radio=%s",
                m_bt_connected, pairing_device_detail::text(m_radio), pairing_device_detail::text(radio));
    update_pairing_locked(radio, told);
    if (!m_bt_connected) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::onBtConnect setting m_bt_connected to true");
        m_bt_connected = true;
        // A Connect event is queued only with an inner device attached; data_connect queues it
        // later if the device arrives while the link is up.
        if (m_hwdev) {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                        "PairingDevice::onBtConnect device now paired to radio %s",
                        pairing_device_detail::text(m_radio));
            if (m_reading) {
                DEVIO_TRACE(
                    pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::onBtConnect reading so ensure hwdev is open (should already be open, but "
                    "we're making sure)");
                if (!m_hwdev->open()) {
                    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                                "PairingDevice::onBtConnect reading but could not open device on bt "
                                "connect");
                }
            } else {
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                            "PairingDevice::onBtConnect not reading so no need to open device");
            }
            tell_connect(told);
        }
        // The monitor is opened only while reads are subscribed, and its failure is only traced.
        if (m_monitor && m_reading && !m_monitor->open()) {
            DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kWarning,
                        "PairingDevice::onBtConnect reading but could not open monitor on bt connect");
        }
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::onBtConnect exit");
}

// Only a change from up to down acts. The inner device is closed but stays attached, so a later
// link_up_locked can reopen it.
void PairingDevice::link_down_locked(Told& told) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onBtDisconnect enter, device was m_bt_connected=%d paired to %s",
                m_bt_connected, pairing_device_detail::text(m_radio));
    if (m_bt_connected) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::onBtConnect setting m_bt_connected to false");
        m_bt_connected = false;
        if (m_hwdev) {
            m_hwdev->close();
            // FastDisconnect is queued before Disconnect, and tell keeps that order.
            tell_fast_disconnect(told);
            tell_disconnect(told);
        }
        if (m_monitor) {
            m_monitor->close();
        }
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::onBtDisconnect exit");
}

// Returns a copy under the lock; an empty string means no pairing.
std::string PairingDevice::pairing() {
    std::lock_guard lock(m_mutex);
    return m_radio;
}

// A corded device always counts as visible (traced at error level). A Bluetooth device needs a
// pairing, and that radio must see it.
bool PairingDevice::visible() {
    const std::string radio = pairing();
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::visible enter, checking radio %s", pairing_device_detail::text(radio));
    if (!m_btdev) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kError,
                    "PairingDevice::visible not a bt device");
        return true;
    }
    if (radio.empty()) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::visible returning false, not paired");
        return false;
    }
    const bool seen = m_btdev->visible_on_radio(radio);
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::visible returning %d", seen);
    return seen;
}

// A device whose radio is known to be lost, or whose Bluetooth side no longer holds a pairing with
// that radio ("unknown": with any).
bool PairingDevice::detect_device_unpaired() {
    // A corded device never counts as unpaired.
    if (!m_btdev) {
        return false;
    }
    const std::string radio = pairing();
    return radio.empty() || !m_btdev->paired_to_radio(radio);
}

// Fills only an empty name and does not mark it resolved, so a name from the Bluetooth side still
// replaces it in name().
void PairingDevice::add_name(const std::string& name) {
    std::lock_guard lock(m_mutex);
    if (m_name.empty() && !name.empty()) {
        m_name = name;
    }
}

// Takes the inner device only when none is attached and the given one is not null; otherwise the
// call changes nothing. The remembered subscriptions are replayed onto it.
void PairingDevice::data_connect(std::shared_ptr<IHardwareDevice> hwdev) {
    std::lock_guard telling(m_telling);
    Told told;
    {
        std::lock_guard lock(m_mutex);
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::data_connect enter, hid=%d->1 and bt=%d", m_hwdev != nullptr,
                    m_bt_connected);
        if (!m_hwdev && hwdev) {
            m_hwdev = std::move(hwdev);
            if (m_reading) {
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                            "PairingDevice::data_connect reading, so subscribing to connected device");
                Subscriber<IIHardwareDevice::Read>::subscribe(m_hwdev, m_immediate_executor);
            }
            if (m_fast_disconnect) {
                DEVIO_TRACE(
                    pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::data_connect m_fast_disconnect, so subscribing to connected device");
                Subscriber<IIHardwareDevice::FastDisconnect>::subscribe(m_hwdev, m_immediate_executor);
            }
            if (m_connect) {
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                            "PairingDevice::data_connect m_connect, so subscribing to connected device");
                Subscriber<IIHardwareDevice::Connect>::subscribe(m_hwdev, m_immediate_executor);
            }
            // The Connect event is queued only while the link is handled as up; otherwise
            // link_up_locked queues it when the link comes up.
            if (m_bt_connected) {
                tell_connect(told);
            }
            if (m_logging_writes) {
                DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                            "PairingDevice::data_connect logging writes, so subscribing to connected device");
                Subscriber<IIHardwareDevice::Write>::subscribe(m_hwdev, m_immediate_executor);
            }
        }
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::data_connect exit");
    }
    tell(told);
}

// Takes both locks, detaches the inner device and tells the queued steps afterwards.
void PairingDevice::data_disconnect() {
    std::lock_guard telling(m_telling);
    Told told;
    {
        std::lock_guard lock(m_mutex);
        data_disconnect_locked(told);
    }
    tell(told);
}

// The dropped device is neither closed nor unsubscribed: its subscriptions lapse with it.
void PairingDevice::data_disconnect_locked(Told& told) {
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::data_disconnect enter, hid=%d->0 and bt=%d", m_hwdev != nullptr,
                m_bt_connected);
    // Disconnect is queued only while the link is handled as up; when the link is down,
    // link_down_locked has already told it.
    if (m_hwdev) {
        m_hwdev.reset();
        if (m_bt_connected) {
            tell_disconnect(told);
        }
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::data_disconnect exit");
}

// A null device is ignored. The given monitor replaces the one held; it is opened if this device
// is open and subscribed for reads if reads are subscribed.
void PairingDevice::add_monitor(std::shared_ptr<IHardwareDevice> hwdev) {
    if (!hwdev) {
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::add_monitor enter, null hwdev");
        return;
    }
    std::lock_guard lock(m_mutex);
    m_monitor = std::move(hwdev);
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                "PairingDevice::add_monitor enter, path=%s", pairing_device_detail::text(m_monitor->path()));
    if (m_open) {
        m_monitor->open();
    }
    if (m_reading) {
        Subscriber<IIHardwareDevice::Read>::subscribe(m_monitor, m_immediate_executor);
        DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo,
                    "PairingDevice::add_monitor successfully subscribed to read monitor");
    }
    DEVIO_TRACE(pairing_device_detail::kTag, pairing_device_detail::kInfo, "PairingDevice::add_monitor exit");
}

// A null argument takes back whatever monitor is held; otherwise the paths must match. The monitor
// is closed only if this device was open, and it is returned so the caller can keep it; null means
// nothing was removed.
std::shared_ptr<IHardwareDevice> PairingDevice::remove_monitor(std::shared_ptr<IHardwareDevice> hwdev) {
    std::lock_guard lock(m_mutex);
    if (!m_monitor || (hwdev && hwdev->path() != m_monitor->path())) {
        return {};
    }
    if (m_open) {
        m_monitor->close();
    }
    return std::exchange(m_monitor, nullptr);
}

} // namespace devio
