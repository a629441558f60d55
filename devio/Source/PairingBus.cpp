/*
 * Wraps an inner hardware bus and presents each of its devices, and of its secondary buses, as a
 * PairingDevice. These are kept in m_devices keyed by path, so a paired Bluetooth device can stay
 * listed while its link is down. A BLE device reached through the transport not in use becomes a
 * monitor. It is attached to the tracked device with the same Bluetooth address, or kept in
 * m_monitors under that address until such a device appears. Plug and unplug events are produced
 * again to this bus's own subscribers, with m_announced recording which paths were last announced.
 * Every Bluetooth device paired to a radio is saved to paired.xml, which is loaded when the data
 * directory is set.
 */
#include "devio/Source/PairingBus.h"

#include <utility>

#include "devio/Source/EnumNames.h"
#include "devio/Source/IBluetoothDevice.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/PairedDeviceCache.h"
#include "devio/Source/PairingDevice.h"
#include "devio/Source/TextFile.h"

namespace devio {

namespace pairing_bus_detail {

constexpr const char* kTag = "PairingBus";
constexpr unsigned kError = 0;
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;

const char* text(const std::string& value) {
    return value.c_str();
}

bool is_ble(const std::shared_ptr<IBluetoothDevice>& bt) {
    return bt && bt->bus_type() == BusType::Ble;
}

} // namespace pairing_bus_detail

PairingBus::PairingBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareBus> inner)
    : m_inner_bus(std::move(inner)), m_manager(manager), m_immediate_executor(immediate(), this),
      m_job_executor(manager->internal_job_queue(), this) {
    share_internal_job_queue(manager->internal_job_queue());
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus constructor");
    // The configuration is read once here. Later changes are not seen by this bus.
    m_bluetooth_active = manager->config_get(ConfigItem::Bluetooth);
    m_ble_active = manager->config_get(ConfigItem::Ble);
    m_ble_monitor = manager->config_get(ConfigItem::BleMonitor);
    m_use_blepp = manager->config_get(ConfigItem::Blepp);
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus m_bluetooth_active = %d",
                m_bluetooth_active);
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus m_ble_active = %d",
                m_ble_active);
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus m_ble_monitor = %d",
                m_ble_monitor);
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus m_use_blepp = %d",
                m_use_blepp);
}

PairingBus::~PairingBus() {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::~PairingBus");
}

std::shared_ptr<IHardwareBus> PairingBus::make(std::shared_ptr<IDeviceManager> manager,
                                               std::shared_ptr<IHardwareBus> inner) {
    return std::make_shared<PairingBus>(std::move(manager), std::move(inner));
}

// The inner bus, and its secondary buses when monitors or the GATT transport are wanted; a second
// subscription to the same producer is not made.
void PairingBus::follow_inner_busses(const char* exception_trace) {
    // Inner-bus events are delivered on the job executor, the same queue the radio handlers hop
    // onto, so the maps are only changed there.
    Subscriber<IIHardwareBus::PlugUnplug>::subscribe(m_inner_bus, m_job_executor);
    if (!m_ble_monitor && !m_use_blepp) {
        return;
    }
    for (const auto& secondary : m_inner_bus->secondary_busses()) {
        // Subscribing to a secondary bus may throw. Each failure is only traced, and the remaining
        // buses are still followed.
        try {
            Subscriber<IIHardwareBus::PlugUnplug>::subscribe(secondary, m_job_executor);
        } catch (...) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "%s", exception_trace);
        }
    }
}

void PairingBus::on_subscribe(IIHardwareBus::PlugUnplug*) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::on_subscribe enter");
    follow_inner_busses("PairingBus on_subscribe secondary_busses exception");
    for (const auto& bluetooth : m_inner_bus->hides_pairing()) {
        // Radio events are delivered on the thread that raises them. onRadioArrival and
        // onRadioRemoval move the work onto the job queue.
        Subscriber<IIBluetoothBus::RadioArrivalRemovalExternal>::subscribe(bluetooth, m_immediate_executor);
    }
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::on_subscribe exit");
}

// The first non-null Bluetooth bus in hides_pairing() order that reports a device paired on this
// path decides the result. Null is returned when none does.
std::shared_ptr<IBluetoothDevice> PairingBus::bluetooth_device_paired_on_path(const std::string& path) {
    for (const auto& bluetooth : m_inner_bus->hides_pairing()) {
        if (!bluetooth) {
            continue;
        }
        if (auto paired = bluetooth->device_paired_on_path(path)) {
            return paired;
        }
    }
    return {};
}

// A new device starts with an unknown radio. Only a device loaded from the cache starts with a
// radio name.
std::shared_ptr<PairingDevice> PairingBus::make_pairing_device(const std::shared_ptr<IHardwareDevice>& device,
                                                               std::shared_ptr<IBluetoothDevice> bt) {
    return PairingDevice::create(shared_from_this(), device, device->path(), device->pid(), device->name(),
                                 std::move(bt), IIBluetoothBus::unknown_radio, device->bus_type());
}

// Secondary buses are listed only when monitors or the GATT transport are in use. A secondary bus
// that throws adds nothing.
std::vector<std::shared_ptr<IHardwareDevice>> PairingBus::collect_devices() {
    ErrorStatus status(ErrorCode::Success);
    // A bus that lists nothing may say why; the first such reason is passed on.
    const auto take = [&status](std::vector<std::shared_ptr<IHardwareDevice>> listed,
                                std::vector<std::shared_ptr<IHardwareDevice>>& into) {
        if (listed.empty() && status.code() == ErrorCode::Success) {
            // The error is read from the errcode globals left by the devices() call just made. If
            // the inner bus lists three devices and a secondary bus lists none with error X, the
            // result has three devices and status X.
            status = ErrorStatus(errcode, errcode_str, errcode_sys);
        }
        into.insert(into.end(), listed.begin(), listed.end());
    };
    std::vector<std::shared_ptr<IHardwareDevice>> collected;
    take(m_inner_bus->devices(), collected);
    if (m_ble_monitor || m_use_blepp) {
        for (const auto& secondary : m_inner_bus->secondary_busses()) {
            try {
                take(secondary->devices(), collected);
            } catch (...) {
                DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                            "PairingBus devices secondary_busses exception");
            }
        }
    }
    // The first reason stays the visible error status even though the devices that were found are
    // returned.
    status.extract();
    return collected;
}

std::vector<std::shared_ptr<IHardwareDevice>> PairingBus::devices() {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::devices enter");
    follow_inner_busses("PairingBus devices secondary_busses exception");
    // The status is reset to Success so that a reason left by earlier work is not reported for
    // this listing.
    ErrorStatus(ErrorCode::Success).extract();
    const auto collected = collect_devices();
    // The listing's status is kept here and published again on return, so traces, lookups and the
    // file write in between cannot replace it.
    const ErrorStatus status(errcode, errcode_str, errcode_sys);
    bool changed = false;
    for (const auto& device : collected) {
        const std::string path = device->path();
        // Already tracked paths are skipped. A tracked device's data link is attached only in
        // onPlug.
        if (m_devices.count(path) != 0) {
            continue;
        }
        auto bt = bluetooth_device_paired_on_path(path);
        // A device taken as a monitor is never tracked or listed itself.
        if (detect_and_attach_monitor(bt, device)) {
            continue;
        }
        auto pd = make_pairing_device(device, std::move(bt));
        m_devices[path] = pd;
        attach_loose_monitor(pd);
        expose_device_if_visible(pd);
        changed = true;
    }
    std::vector<std::shared_ptr<IHardwareDevice>> result;
    // The result is every visible tracked device, including ones tracked earlier or loaded from
    // the cache, in path order.
    for (const auto& [path, pd] : m_devices) {
        if (pd->visible()) {
            result.push_back(pd);
        }
    }
    if (changed) {
        write_data();
    }
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "PairingBus::devices exit (success, returning %d devices)", static_cast<int>(result.size()));
    status.extract();
    return result;
}

// Returns true when the device is a monitor and so must not be tracked. Returns false when it
// should be tracked as an ordinary device.
bool PairingBus::detect_and_attach_monitor(const std::shared_ptr<IBluetoothDevice>& bt,
                                           const std::shared_ptr<IHardwareDevice>& device) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "detect_and_attach_monitor enter, pid=%04x", device->pid());
    const bool gatt = device->bus_type() == BusType::Unknown;
    // The device is a monitor when its Bluetooth device is BLE and its transport is not the one in
    // use. With m_use_blepp true, a HID device is a monitor; with it false, a GATT device (bus
    // type Unknown) is.
    if (!pairing_bus_detail::is_ble(bt) || gatt == m_use_blepp) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "detect_and_attach_monitor not monitor, pid=%04x, isble=%d hwdevbus=%d", device->pid(),
                    pairing_bus_detail::is_ble(bt), static_cast<int>(device->bus_type()));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "detect_and_attach_monitor exit, returning false");
        return false;
    }
    const std::string address = bt->address();
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "detect_and_attach_monitor is monitor, pid=%04x, path=%s", device->pid(),
                pairing_bus_detail::text(address));
    // With monitors disabled, the device is still reported as a monitor and so dropped without
    // being kept anywhere.
    if (!m_ble_monitor) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "detect_and_attach_monitor monitor disabled");
    } else if (const auto pd = tracked_with_address(address)) {
        pd->add_monitor(device);
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "attaching monitor pid %04x = %s",
                    device->pid(), pairing_bus_detail::text(address));
    } else {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "remembering monitor pid %04x = %s",
                    device->pid(), pairing_bus_detail::text(address));
        // Remembered by address until attach_loose_monitor finds a tracked device with that
        // address. A second monitor for the same address replaces the first.
        m_monitors[address] = device;
    }
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "detect_and_attach_monitor exit, returning true");
    return true;
}

// The first tracked device, in path order, whose Bluetooth device has that address.
std::shared_ptr<PairingDevice> PairingBus::tracked_with_address(const std::string& address) {
    for (const auto& [path, pd] : m_devices) {
        const auto bt = pd->is_bluetooth();
        if (!bt) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "detect_and_attach_monitor didn't match %s vs not_bluetooth",
                        pairing_bus_detail::text(address));
            continue;
        }
        const std::string other = bt->address();
        if (other == address) {
            return pd;
        }
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "detect_and_attach_monitor didn't match %s vs %s", pairing_bus_detail::text(address),
                    pairing_bus_detail::text(other));
    }
    return {};
}

// Gives a newly tracked BLE device the monitor remembered under its address, and removes that
// monitor from the loose map.
void PairingBus::attach_loose_monitor(const std::shared_ptr<PairingDevice>& pd) {
    const auto bt = pd->is_bluetooth();
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "attach_loose_monitor enter, pid=%04x, path=%s", pd->pid(),
                pairing_bus_detail::is_ble(bt) ? pairing_bus_detail::text(bt->address()) : "not ble");
    if (!m_ble_monitor) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "attach_loose_monitor exit, monitors disabled");
        return;
    }
    if (!pairing_bus_detail::is_ble(bt)) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "attach_loose_monitor device not BLE");
    } else if (const auto found = m_monitors.find(bt->address()); found != m_monitors.end()) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "attaching loose monitor pid %04x",
                    found->second->pid());
        pd->add_monitor(found->second);
        m_monitors.erase(found);
    } else {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "attach_loose_monitor no matches");
        for (const auto& [address, monitor] : m_monitors) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "attach_loose_monitor loose %04x = %s", monitor->pid(),
                        pairing_bus_detail::text(address));
        }
    }
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "attach_loose_monitor exit");
}

// Any monitor taken off the device is kept under its address, so a later device with that address
// can pick it up through attach_loose_monitor.
void PairingBus::detach_monitor(const std::shared_ptr<PairingDevice>& pd) {
    const auto bt = pd->is_bluetooth();
    if (!bt) {
        return;
    }
    if (auto monitor = pd->remove_monitor(nullptr)) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "detached monitor pid %04x and remembered it", pd->pid());
        m_monitors[bt->address()] = std::move(monitor);
    }
}

// Used for every unplugged device, since the device may itself be a monitor. The device is dropped
// from the loose map and from any tracked device that holds it.
void PairingBus::destroy_monitor(const std::shared_ptr<IHardwareDevice>& device) {
    if (!m_ble_monitor) {
        return;
    }
    if (!device) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "PairingBus::destroy_monitor hwdev = nullptr");
        return;
    }
    for (auto it = m_monitors.begin(); it != m_monitors.end();) {
        if (it->second == device) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "forgetting monitor pid %04x",
                        device->pid());
            it = m_monitors.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [path, pd] : m_devices) {
        if (pd->remove_monitor(device)) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::destroy_monitor destroyed monitor pid %04x path %s", device->pid(),
                        pairing_bus_detail::text(device->path()));
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::destroy_monitor   it was attached to pid %04x path %s", pd->pid(),
                        pairing_bus_detail::text(path));
        }
    }
}

void PairingBus::produce_plug(const std::shared_ptr<PairingDevice>& pd) {
    {
        // The path is recorded before the event is produced, so announced() already holds it while
        // subscribers run.
        std::lock_guard lock(m_announced_mutex);
        m_announced.insert(pd->path());
    }
    std::shared_ptr<IHardwareDevice> device = pd;
    produce([device](IIHardwareBus::PlugUnplug* target) { target->onPlug(device); },
            "PairingBus::PlugUnplug::onPlug");
}

void PairingBus::produce_unplug(const std::shared_ptr<PairingDevice>& pd) {
    {
        std::lock_guard lock(m_announced_mutex);
        m_announced.erase(pd->path());
    }
    std::shared_ptr<IHardwareDevice> device = pd;
    produce([device](IIHardwareBus::PlugUnplug* target) { target->onUnplug(device); },
            "PairingBus::PlugUnplug::onUnplug");
}

bool PairingBus::announced(const std::string& path) {
    std::lock_guard lock(m_announced_mutex);
    return m_announced.count(path) != 0;
}

// A hidden device is tracked but not announced, so subscribers never see it.
void PairingBus::expose_device_if_visible(std::shared_ptr<PairingDevice> pd) {
    if (pd->visible()) {
        produce_plug(pd);
    }
}

// Tracking and the announced record are both dropped. Callers that still need the device hold
// their own pointer to it.
void PairingBus::forget(const std::string& path) {
    m_devices.erase(path);
    std::lock_guard lock(m_announced_mutex);
    m_announced.erase(path);
}

void PairingBus::trace_tracked_paths(const char* format) {
    for (const auto& [path, pd] : m_devices) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, format,
                    pairing_bus_detail::text(path));
    }
}

void PairingBus::onPlug(std::shared_ptr<IHardwareDevice> device) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::onPlug enter (pid = 0x%x)",
                device->pid());
    // A device that cannot be opened is neither tracked nor used as a monitor.
    if (!device->open()) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "PairingBus::onPlug exit, ignoring device it could not open");
        return;
    }
    const std::string path = device->path();
    // A returning path keeps its existing PairingDevice and only gets its data link back.
    const bool returning = m_devices.count(path) != 0;
    if (!returning) {
        auto bt = bluetooth_device_paired_on_path(path);
        if (detect_and_attach_monitor(bt, device)) {
            return;
        }
        if (bt) {
            // The same Bluetooth device came back under a new path. The old entry is unplugged and
            // forgotten, and its monitor goes to the loose map. attach_loose_monitor below then
            // hands that monitor to the new entry.
            if (const auto old = tracked_with_address(bt->address())) {
                DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                            "PairingBus::onPlug while adding %s", pairing_bus_detail::text(path));
                DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                            "PairingBus::onPlug found existing device with same addr %s",
                            pairing_bus_detail::text(bt->address()));
                DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                            "PairingBus::onPlug removing old duplicate device %s",
                            pairing_bus_detail::text(old->path()));
                produce_unplug(old);
                detach_monitor(old);
                forget(old->path());
            }
        }
        auto pd = make_pairing_device(device, std::move(bt));
        m_devices[path] = pd;
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::onPlug tracking %s",
                    pairing_bus_detail::text(path));
        attach_loose_monitor(pd);
        trace_tracked_paths("PairingBus::onPlug device list %s");
        expose_device_if_visible(pd);
    }
    // The path is tracked at this point, either from before or from just above.
    const auto pd = m_devices[path];
    if (pd->is_bluetooth()) {
        pd->data_connect(device);
    }
    // A device hidden while it was away is announced again once it is back and visible.
    if (returning && !announced(path)) {
        expose_device_if_visible(pd);
    }
    // The file is rewritten on every plug, even when nothing was added.
    write_data();
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::onPlug exit");
}

void PairingBus::onUnplug(std::shared_ptr<IHardwareDevice> device) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "PairingBus::onUnplug enter, pid = 0x%x, path=%s", device->pid(),
                pairing_bus_detail::text(device->path()));
    const std::string path = device->path();
    if (const auto found = m_devices.find(path); found != m_devices.end()) {
        const auto pd = found->second;
        // A non-Bluetooth device goes away with its hardware. A Bluetooth device's fate depends on
        // its pairing.
        if (!pd->is_bluetooth()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::onUnplug producing unPlug event");
            produce_unplug(pd);
            forget(path);
        } else if (pd->visible()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::onUnplug still paired, so disconnecting instead");
            pd->data_disconnect();
        } else if (!pd->pairing().empty()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "device is hidden");
            pd->data_disconnect();
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::onUnplug producing unPlug event");
            produce_unplug(pd);
        } else {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "device is unpaired");
            // No pairing left: the monitor moves to the loose map and the device is forgotten. The
            // local pointer keeps it alive for the unplug event.
            detach_monitor(pd);
            forget(path);
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::onUnplug producing unPlug event");
            produce_unplug(pd);
        }
    } else {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "PairingBus::onUnplug device not found: %s", pairing_bus_detail::text(path));
        trace_tracked_paths("PairingBus::onUnplug device list %s");
    }
    destroy_monitor(device);
    write_data();
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::onUnplug exit (pid = 0x%x)",
                device->pid());
}

void PairingBus::onPowerChange(bool standBy) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::onPowerChange(standBy=%d)",
                standBy);
    produce([](IIHardwareBus::PlugUnplug* target) { target->onPowerChange(false); },
            "PairingBus::PlugUnplug::onPowerChange");
}

// Devices are collected first and forgotten in a second loop, because erasing from m_devices would
// break the loop over it.
void PairingBus::refresh() {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::refresh enter");
    std::vector<std::shared_ptr<PairingDevice>> unpaired;
    for (const auto& [path, pd] : m_devices) {
        if (pd->is_bluetooth() && !bluetooth_device_paired_on_path(path)) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::refresh - device was unpaired: %s", pairing_bus_detail::text(path));
            unpaired.push_back(pd);
            produce_unplug(pd);
        }
    }
    for (const auto& pd : unpaired) {
        detach_monitor(pd);
        forget(pd->path());
    }
    if (!unpaired.empty()) {
        write_data();
    }
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::refresh exit");
}

// A device still visible after an unpairing is only saved again. A hidden one is unplugged, and
// forgotten too once it has no pairing left.
void PairingBus::process_unpair(std::shared_ptr<PairingDevice> pd) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::process_unpair enter");
    if (!pd->is_bluetooth()) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kError,
                    "PairingBus::process_unpair exit, device is not a bt device");
        return;
    }
    if (!pd->visible()) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "PairingBus::process_unpair no longer visible");
        produce_unplug(pd);
        if (!pd->pairing().empty()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::process_unpair is being hidden");
        } else {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::process_unpair lost all pairings");
            detach_monitor(pd);
            forget(pd->path());
        }
    }
    write_data();
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::process_unpair exit");
}

void PairingBus::pairing_changed() {
    write_data();
}

// Radio events come on the Bluetooth side's thread; the maps belong to the job queue.
void PairingBus::onRadioArrival(std::string radio) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::onRadioArrival radio %s",
                pairing_bus_detail::text(radio));
    // The bus is captured by raw pointer, and the work runs later on the job queue, where the maps
    // are changed.
    m_job_executor.run_impl([this, radio] { radio_arrived(radio); }, "PairingBus::onRadioArrival").ignore();
}

void PairingBus::onRadioRemoval(std::string radio) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "PairingBus::onRadioRemoval radio %s",
                pairing_bus_detail::text(radio));
    m_job_executor.run_impl([this, radio] { radio_removed(radio); }, "PairingBus::onRadioRemoval").ignore();
}

// A device found unpaired is announced as gone before it is forgotten, and the file then rewritten.
void PairingBus::radio_arrived(const std::string& radio) {
    std::vector<std::shared_ptr<PairingDevice>> unpaired;
    for (const auto& [path, pd] : m_devices) {
        if (!pd->is_bluetooth()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "onRadioArrival device has no btdev: %s", pairing_bus_detail::text(pd->name()));
        } else if (pd->detect_device_unpaired()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::onRadioArrival device lost pairing, so removing it");
            unpaired.push_back(pd);
        } else if (pd->pairing() == radio) {
            produce_plug(pd);
        }
    }
    // Removal waits until the loop over m_devices is done, because forget() erases from it.
    for (const auto& pd : unpaired) {
        produce_unplug(pd);
        detach_monitor(pd);
        forget(pd->path());
    }
    if (!unpaired.empty()) {
        write_data();
    }
}

// Only hidden devices paired to the removed radio are unplugged. Nothing is forgotten, and the
// file is not rewritten.
void PairingBus::radio_removed(const std::string& radio) {
    for (const auto& [path, pd] : m_devices) {
        if (!pd->is_bluetooth()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "onRadioRemoval device has no btdev: %s", pairing_bus_detail::text(pd->name()));
            continue;
        }
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "onRadioRemoval removing pairings from device: %s", pairing_bus_detail::text(pd->name()));
        if (pd->pairing() == radio && !pd->visible()) {
            produce_unplug(pd);
        }
    }
}

void PairingBus::persistent_data_directory(std::string dir) {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "PairingBus::persistent_data_directory enter dir=%s", RedactUsername(dir).c_str());
    // An empty directory turns off saving: write_data() returns early until a directory is set
    // again.
    if (dir.empty()) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "data cache dir is empty");
        m_data_file.clear();
        return;
    }
    // The file name is appended directly, so the directory must end with its separator. "d/" gives
    // "d/paired.xml".
    m_data_file = dir + paired_device_cache::kFileName;
    load_cache();
    // Written straight after loading, so the file matches the merged state and drops entries that
    // were not taken.
    write_data();
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                "PairingBus::persistent_data_directory exit");
}

// Tracks again every remembered device a Bluetooth bus still reports as paired on its path. A
// damaged file counts as absent.
void PairingBus::load_cache() {
    // A file that cannot be read is treated like a missing one, and tracking stays as it was.
    const auto contents = text_file::read(m_data_file);
    if (!contents) {
        return;
    }
    const auto entries = paired_device_cache::parse(*contents);
    if (!entries) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kError,
                    "PairingBus::persistent_data_directory damaged data cache %s, ignoring it",
                    RedactUsername(m_data_file).c_str());
        return;
    }
    for (const auto& entry : *entries) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml read zpath=%s",
                    pairing_bus_detail::text(entry.path));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml read  zpid=%x", entry.pid);
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml read   zname=%s",
                    pairing_bus_detail::text(entry.name));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml read    zradio=%s",
                    pairing_bus_detail::text(entry.radio));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml read     zinterface=%s",
                    pairing_bus_detail::text(entry.interface));
        const bool blepp = entry.interface == paired_device_cache::kInterfaceBlepp;
        // An entry for a path already tracked only adds its name to that device. Its other
        // attributes are not used.
        if (const auto tracked = m_devices.find(entry.path); tracked != m_devices.end()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "Already a device present that matches %s", pairing_bus_detail::text(entry.path));
            tracked->second->add_name(entry.name);
            continue;
        }
        auto bt = bluetooth_device_paired_on_path(entry.path);
        // An entry is taken only while a Bluetooth bus still reports a device paired on its path.
        // A BLE entry must also match the transport in use: with m_use_blepp false, a "blepp"
        // entry is skipped.
        if (!bt || (pairing_bus_detail::is_ble(bt) && blepp != m_use_blepp)) {
            continue;
        }
        // No hardware device is attached yet. A "blepp" entry gets bus type Unknown, the GATT
        // marker, and every other entry gets Usb.
        auto pd = PairingDevice::create(shared_from_this(), nullptr, entry.path, entry.pid, entry.name,
                                        std::move(bt), entry.radio, blepp ? BusType::Unknown : BusType::Usb);
        if (pd->detect_device_unpaired()) {
            DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                        "PairingBus::persistent_data_directory device is unpaired: %s",
                        pairing_bus_detail::text(entry.path));
            continue;
        }
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "PairingBus::persistent_data_directory device is paired: %s",
                    pairing_bus_detail::text(entry.path));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo,
                    "PairingBus::persistent_data_directory device is paired to: %s",
                    pairing_bus_detail::text(entry.radio));
        m_devices[entry.path] = pd;
        expose_device_if_visible(pd);
    }
}

// Every tracked Bluetooth device with a radio, in path order; a failed write keeps the old file.
void PairingBus::write_data() {
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "writing data cache to file %s",
                RedactUsername(m_data_file).c_str());
    if (m_data_file.empty()) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "data cache path is empty");
        return;
    }
    std::vector<paired_device_cache::Entry> entries;
    for (const auto& [path, pd] : m_devices) {
        if (!pd->is_bluetooth()) {
            continue;
        }
        // The radio is the device's pairing. A device with no radio is left out, so it is not
        // loaded again on the next start.
        paired_device_cache::Entry entry{path, pd->pid(), pd->name(), pd->pairing(), {}};
        if (entry.radio.empty()) {
            continue;
        }
        // Anything other than BLE is saved as "bluetooth". BLE is saved as "blepp" over the GATT
        // transport and as "blehidpp" otherwise.
        entry.interface = pd->bus_type() != BusType::Ble ? paired_device_cache::kInterfaceBluetooth
                          : pd->blepp()                  ? paired_device_cache::kInterfaceBlepp
                                                         : paired_device_cache::kInterfaceBleHidpp;
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml write zpath=%s",
                    pairing_bus_detail::text(entry.path));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml write  zpid=%X",
                    static_cast<unsigned int>(entry.pid));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml write   zname=%s",
                    pairing_bus_detail::text(entry.name));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml write    zradio=%s",
                    pairing_bus_detail::text(entry.radio));
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "xml write     zinterface=%s",
                    pairing_bus_detail::text(entry.interface));
        entries.push_back(std::move(entry));
    }
    // An empty list still replaces the file, with an empty root.
    if (!text_file::replace(m_data_file, paired_device_cache::document(entries))) {
        DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kWarning,
                    "could not write paired cache to file %s", RedactUsername(m_data_file).c_str());
        return;
    }
    DEVIO_TRACE(pairing_bus_detail::kTag, pairing_bus_detail::kInfo, "wrote paired cache to file %s",
                RedactUsername(m_data_file).c_str());
}

} // namespace devio
