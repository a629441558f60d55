// The receiver bus: construction, the notification and register-zero set-up, the plug-subscriber
// hooks, the slot table and the reaction to the session becoming active.
#include "devio/Source/OmbrixBus.h"

#include <utility>

#include "devio/Source/HPP10Command.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/OmbrixBusTrace.h"
#include "devio/Source/OmbrixDevice.h"

namespace devio {

using namespace ombrix;

// Counts live buses across all threads; the count is only used in the constructor and destructor
// traces.
std::atomic<int> OmbrixBus::s_instances{0};

// self() calls shared_from_this, which needs the bus to be owned by a shared_ptr, so buses are
// made through make_shared here.
std::shared_ptr<OmbrixBus> OmbrixBus::CreateOmbrixBus(std::shared_ptr<IDeviceManager> manager,
                                                      std::shared_ptr<IHardwareDevice> hwdev, int slots,
                                                      std::shared_ptr<Configuration> config) {
    return std::make_shared<OmbrixBus>(std::move(manager), std::move(hwdev), slots, std::move(config));
}

// Base classes are built before members, so Device gets its copy of hwdev before
// m_receiver_hardware moves it. manager is never moved, so it is still valid for the executor.
// m_devices starts with one null entry per slot.
OmbrixBus::OmbrixBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev, int slots,
                     std::shared_ptr<Configuration> config)
    : Device(manager, hwdev, std::move(config)), m_receiver_hardware(std::move(hwdev)), m_devices(static_cast<std::size_t>(slots)),
      m_max_device_count(slots), m_executor(manager->internal_job_queue(), this),
      m_immediate_executor(immediate(), this) {
    share_internal_job_queue(manager->internal_job_queue());
    const int count = ++s_instances;
    DEVIO_TRACE(kTag, kDebug, "OmbrixBus::OmbrixBus(this = %p). Number of instances now: %d",
                static_cast<void*>(this), count);
}

OmbrixBus::~OmbrixBus() {
    const int count = --s_instances;
    DEVIO_TRACE(kTag, kDebug, "OmbrixBus::~OmbrixBus(this = %p). Number of instances now: %d",
                static_cast<void*>(this), count);
}

std::shared_ptr<OmbrixBus> OmbrixBus::self() {
    return std::static_pointer_cast<OmbrixBus>(shared_from_this());
}

// ---- Register 0x00 ----

future<void> OmbrixBus::enable_receiver_notifications() {
    // The flag is set only when the register write succeeds. Calls made while a write is still
    // pending each send their own write, and a failed write lets the next call try again.
    if (m_notifications_enabled) {
        return make_ready_future();
    }
    // Monitoring starts once and stays on, even if the write below fails.
    enable_register_zero_monitoring();
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::enable_receiver_notifications enter");
    auto written = HPP10Command::short_register_bit_operation_async(self(), kRegisterZero, 0x00, kWirelessBit, 0x00,
                                                                    0x00, 0x00, 0x00);
    // Runs the continuation on the internal job queue.
    written.on(m_executor);
    return written.then(
        [this](future<void> outcome) {
            // Rethrows a failed write, so the returned future fails and m_notifications_enabled
            // stays false.
            outcome.get();
            DEVIO_TRACE(kTag, kInfo, "OmbrixBus::enable_receiver_notifications exit (true, success)");
            m_notifications_enabled = true;
        },
        "enable_receiver_notifications");
}

void OmbrixBus::enable_register_zero_monitoring() {
    // exchange makes the subscription happen once, even when several threads race here.
    if (m_register_zero_monitoring.exchange(true)) {
        return;
    }
    // The bus subscribes to its own RegisterZeroOverwritten events, so onRegisterZeroOverwritten
    // runs on m_executor.
    std::shared_ptr<Producer<IIReceiver::RegisterZeroOverwritten>> producer = self();
    Subscriber<IIReceiver::RegisterZeroOverwritten>::subscribe(producer, m_executor);
}

// ---- Plug subscribers ----

void OmbrixBus::on_subscribe(IIHardwareBus::PlugUnplug* /*subscriber*/) {
    DEVIO_TRACE(kTag, kDebug, "PlugUnplug, this=%p", static_cast<void*>(this));
    // While the session is inactive, notifications are not enabled here. ignore() drops the
    // future, so a failed write never reaches the subscriber.
    if (session_active()) {
        enable_receiver_notifications().ignore();
    } else {
        DEVIO_TRACE(kTag, kDebug, "-- device is inactive, not enabling receiver_notifications yet");
    }
}

void OmbrixBus::on_unsubscribe(IIHardwareBus::PlugUnplug* /*subscriber*/) {
    DEVIO_TRACE(kTag, kDebug, "PlugUnplug, this=%p", static_cast<void*>(this));
}

bool OmbrixBus::reports_pieces() {
    return false;
}

// ---- The slot table ----

std::shared_ptr<OmbrixDevice> OmbrixBus::slot_device(int slot) {
    // Slots are zero-based. at() throws std::out_of_range for a slot outside 0 to slots-1.
    std::lock_guard lock(m_devices_mutex);
    return m_devices.at(static_cast<std::size_t>(slot));
}

void OmbrixBus::set_slot_device(int slot, std::shared_ptr<OmbrixDevice> device) {
    std::lock_guard lock(m_devices_mutex);
    m_devices.at(static_cast<std::size_t>(slot)) = std::move(device);
}

// Receiver device indexes are one-based, and slot = index - 1. With 6 slots, indexes 1 to 6 pass,
// while 0 and 7 do not.
bool OmbrixBus::names_slot(unsigned int device_index) const {
    return device_index >= 1 && device_index <= static_cast<unsigned int>(m_max_device_count);
}

std::vector<std::shared_ptr<OmbrixDevice>> OmbrixBus::internal_paired_devices() {
    std::vector<std::shared_ptr<OmbrixDevice>> paired;
    // The mutex is taken once per slot, so the table may change between slots. The result is in
    // slot order, with empty slots skipped.
    for (int slot = 0; slot < m_max_device_count; ++slot) {
        if (auto device = slot_device(slot)) {
            paired.push_back(std::move(device));
        }
    }
    return paired;
}

std::vector<std::shared_ptr<IHardwareDevice>> OmbrixBus::internal_devices() {
    std::vector<std::shared_ptr<IHardwareDevice>> listed;
    {
        // The table is copied under the lock, and the trace runs after the lock is released.
        std::lock_guard lock(m_devices_mutex);
        for (const auto& device : m_devices) {
            if (device) {
                listed.push_back(device);
            }
        }
    }
    if (listed.empty()) {
        // The manager takes an empty list with an error left over as a failed enumeration.
        ErrorStatus().extract();
    }
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::devices exit (success, returning %d devices)",
                static_cast<int>(listed.size()));
    return listed;
}

std::vector<std::shared_ptr<IHardwareDevice>> OmbrixBus::devices() {
    return internal_devices();
}

// Compares only product ids. Both pointers must be non-null.
bool pairedDevicePredicate(std::shared_ptr<OmbrixDevice> a, std::shared_ptr<OmbrixDevice> b) {
    return a->pid() == b->pid();
}

// ---- Session activity ----

void OmbrixBus::onActiveChanged(bool active) {
    DEVIO_TRACE(kTag, kDebug, "OmbrixBus::onActiveChanged(active = %d)", active ? 1 : 0);
    // This is read before the base class records the new state, so re-enumeration runs only on an
    // inactive-to-active change, never on a repeated activation.
    const bool was_inactive = !session_active();
    Device::onActiveChanged(active);
    if (!active || !was_inactive) {
        return;
    }
    DEVIO_TRACE(kTag, kDebug, "  -- session has become active. Enumerating receiver again.");
    after_running_enumeration([this] { return reenumerate_after_activation(); }, "onActiveChanged enumerate")
        .ignore();
}

namespace ombrix_bus_detail {

// The same devices in the same slots, position by position.
bool unchanged(const std::vector<std::shared_ptr<OmbrixDevice>>& before,
               const std::vector<std::shared_ptr<OmbrixDevice>>& after) {
    // Both lists come from slot order with empty slots dropped, so entries are compared position
    // by position, by product id and index.
    if (before.size() != after.size()) {
        return false;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!pairedDevicePredicate(before[i], after[i]) || before[i]->index() != after[i]->index()) {
            return false;
        }
    }
    return true;
}

} // namespace ombrix_bus_detail

// saved keeps the whole table, empty slots included, so a restore puts every object back in its
// own slot.
future<void> OmbrixBus::reenumerate_after_activation() {
    std::vector<std::shared_ptr<OmbrixDevice>> saved;
    {
        std::lock_guard lock(m_devices_mutex);
        saved = m_devices;
    }
    // keep always answers false, so every slot is emptied. before holds the old devices, and
    // enumerate_now fills the table with fresh ones.
    auto before = empty_slots([](int, const std::shared_ptr<OmbrixDevice>&) { return false; });
    auto enumerated = enumerate_now();
    enumerated.on(m_executor);
    return enumerated.then(
        [this, saved = std::move(saved), before = std::move(before)](future<bool> outcome) {
            // Puts the old objects back, dropping whatever the enumeration just created.
            auto restore = [&] {
                std::lock_guard lock(m_devices_mutex);
                m_devices = saved;
            };
            try {
                outcome.get();
            } catch (const std::exception&) {
                // Devices built on the old slot objects keep receiving their reports.
                DEVIO_TRACE(kTag, kDebug, "  -- enumeration failed after session became active, keeping devices.");
                restore();
                return;
            }
            auto after = internal_paired_devices();
            DEVIO_TRACE(kTag, kDebug,
                        "  -- before session active: %d devices paired. After session active: %d devices paired.",
                        static_cast<int>(before.size()), static_cast<int>(after.size()));
            // When nothing changed, the old objects are restored, so subscribers keep the devices
            // they already hold and no plug events are sent.
            if (ombrix_bus_detail::unchanged(before, after)) {
                DEVIO_TRACE(kTag, kDebug, "  -- No devices have changed before session became active.");
                restore();
                return;
            }
            DEVIO_TRACE(kTag, kDebug,
                        "  -- When session became active, we had no devices enumerated on the receiver,");
            DEVIO_TRACE(kTag, kDebug,
                        "  -- or the number/order of devices has changed (user in other session invoked pairing "
                        "utility).");
            DEVIO_TRACE(kTag, kDebug, "  -- We have to produce onPlug() events for all devices now.");
            // Every old device is unplugged before any new one is plugged, so a subscriber never
            // holds two devices for one slot.
            announce_removals(before);
            for (const auto& device : after) {
                produce_plug(device, true);
            }
        },
        "");
}

// keep runs while m_devices_mutex is held. std::mutex is not re-entrant, so keep must not call
// slot_device or anything else that takes that mutex.
std::vector<std::shared_ptr<OmbrixDevice>>
OmbrixBus::empty_slots(const std::function<bool(int slot, const std::shared_ptr<OmbrixDevice>& device)>& keep) {
    std::vector<std::shared_ptr<OmbrixDevice>> removed;
    for (int slot = 0; slot < m_max_device_count; ++slot) {
        std::lock_guard lock(m_devices_mutex);
        auto& entry = m_devices.at(static_cast<std::size_t>(slot));
        if (entry && !keep(slot, entry)) {
            removed.push_back(std::move(entry));
            entry = nullptr;
        }
    }
    return removed;
}

void OmbrixBus::announce_removals(const std::vector<std::shared_ptr<OmbrixDevice>>& removed) {
    for (const auto& device : removed) {
        produce_plug(device, false);
    }
}

// Every subscriber's lambda captures the same IHardwareDevice pointer, which keeps the device
// alive until the event has been delivered.
void OmbrixBus::produce_plug(std::shared_ptr<OmbrixDevice> device, bool plugged) {
    std::shared_ptr<IHardwareDevice> hardware = std::move(device);
    if (plugged) {
        Producer<IIHardwareBus::PlugUnplug>::produce(
            [hardware](IIHardwareBus::PlugUnplug* target) { target->onPlug(hardware); },
            "OmbrixBus::PlugUnplug::onPlug");
    } else {
        Producer<IIHardwareBus::PlugUnplug>::produce(
            [hardware](IIHardwareBus::PlugUnplug* target) { target->onUnplug(hardware); },
            "OmbrixBus::PlugUnplug::onUnplug");
    }
}

// ---- The slot devices' queries ----

future<std::string> OmbrixBus::get_devname(int index) {
    auto named = HPP10Command::read_receiver_paired_device_name(self(), index, 0);
    named.on(m_executor);
    // Only the name field of the reply is passed on. A failed read rethrows from get() into the
    // returned future.
    return named.then(
        [](future<HPP10Command::ReceiverPairedDeviceNameResponse> answer) { return answer.get().name; },
        "get_devname");
}

future<PairingInfo> OmbrixBus::get_pairing_info(int index) {
    auto read = HPP10Command::read_pairing_info(self(), index);
    read.on(m_executor);
    // Passes the reply through, or rethrows its failure, on the job queue.
    return read.then([](future<PairingInfo> answer) { return answer.get(); }, "get_pairing_info");
}

future<::devio::BleProPairing::Info> OmbrixBus::get_ble_pro_pairing_info(int index) {
    auto read = HPP10Command::ble_pro_read_pairing_info(self(), index);
    read.on(m_executor);
    return read.then([](future<::devio::BleProPairing::Info> answer) { return answer.get(); }, "get_ble_pro_pairing_info");
}

} // namespace devio
