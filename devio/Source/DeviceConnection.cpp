// Connection and activity state of devio::Device: connection start, link events, session activity,
// input diversion, abandon and the four timers.

#include <chrono>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace device_internal;

namespace device_connection_detail {

// Delay before perform_deactivate runs, after a connect in an inactive session or after the
// session goes inactive.
constexpr int kDeactivateDelayMs = 5000;
// Delay used each time the firmware-check timer is armed or re-armed.
constexpr int kFwcheckDelayMs = 1000;
// The device must have sent no report for this long before the firmware check runs.
constexpr auto kQuietBeforeFwcheck = std::chrono::seconds(1);

} // namespace device_connection_detail

// Every Connect subscriber receives this Device as a shared_ptr. shared_from_this requires the
// Device to be owned by one.
void Device::produce_connect(std::function<void(IIDevice::Connect*, std::shared_ptr<IDevice>)> call,
                             const char* name) {
    // The captured pointer keeps the Device alive until every target has been called.
    std::shared_ptr<IDevice> self = shared_from_this();
    Producer<IIDevice::Connect>::produce(
        [call = std::move(call), self](IIDevice::Connect* target) { call(target, self); }, name);
}

void Device::on_subscribe(IIDevice::Connect* target) {
    DEVIO_TRACE(kTag, kInfo, "-api- %p pid=0x%x Connect target=%p", static_cast<void*>(this), m_pid,
                static_cast<void*>(target));
    // Each subscription queues start_connecting on m_executor. Only the first run does any work.
    m_executor.run_impl([this] { start_connecting(); }, "Dev on_subscribe start_connecting").ignore();
}

bool Device::start_connecting() {
    // m_start_mutex orders this against start_reading, so Read is subscribed once.
    std::lock_guard lock(m_start_mutex);
    if (m_connecting_started) {
        return true;
    }
    if (!is_receiver()) {
        // The observer holds only a weak pointer. A destroyed Device ignores diversion changes
        // instead of being kept alive.
        std::weak_ptr<Device> weak = weak_from_this();
        m_uc_observer.enable([weak] {
            if (auto self = weak.lock()) {
                // Diversion changes are handled as jobs on m_executor.
                self->m_executor.run_impl([raw = self.get()] { raw->onDiversionChanged(); }, "").ignore();
            }
        });
        m_keyboard_diverted = m_uc_observer.is_keyboard_diverted();
        m_mouse_diverted = m_uc_observer.is_mouse_diverted();
    }
    DEVIO_TRACE(kTag, kInfo, "%p subscribing to Connect events", static_cast<void*>(this));
    // Connect events arrive on m_executor. FastDisconnect and Read arrive on m_immediate_executor.
    Subscriber<IIHardwareDevice::Connect>::subscribe(m_hwdev, m_executor);
    Subscriber<IIHardwareDevice::FastDisconnect>::subscribe(m_hwdev, m_immediate_executor);
    const bool live = m_hwdev->connected();
    const bool usb = m_bus_type == BusType::Usb;
    // Only USB devices track link state here, starting from the current state.
    if (usb) {
        m_connection_known = true;
        m_tracked_connected = live;
    }
    // A USB device is read even while down: its first report tells that it is back.
    if (live || usb) {
        // subscribe_reading is called directly because this method already holds m_start_mutex.
        subscribe_reading();
    }
    if (live) {
        // A live device counts as connected only in an active session with neither input diverted.
        m_connected = m_active && !m_keyboard_diverted && !m_mouse_diverted;
    } else {
        DEVIO_TRACE(kTag, kInfo, "%p initial connect state is disconnected", static_cast<void*>(this));
        // Marking the device fast-disconnected lets commands see the link as down before any
        // Disconnect event.
        m_fast_disconnected = true;
        m_connected = false;
    }
    m_connecting_started = true;
    return true;
}

bool Device::start_reading() {
    std::lock_guard lock(m_start_mutex);
    subscribe_reading();
    return true;
}

// Under m_start_mutex.
void Device::subscribe_reading() {
    // Idempotent: the Read subscription is made once per Device.
    if (m_reading) {
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "%p subscribing to Read events", static_cast<void*>(this));
    Subscriber<IIHardwareDevice::Read>::subscribe(m_hwdev, m_immediate_executor);
    m_reading = true;
}

void Device::onConnect(std::shared_ptr<IHardwareDevice> /*device*/) {
    // Keeps the Device alive for the whole call.
    auto self = shared_from_this();
    DEVIO_TRACE(kTag, kInfo, "-connect- pid=%x begin...", m_pid);
    m_need_verify_connect = false;
    m_fast_disconnected = false;
    {
        std::lock_guard lock(m_command_mutex);
        // Under m_command_mutex, like the other command state.
        m_commands_since_connect = 0;
    }
    if (m_bus_type == BusType::Usb) {
        m_connection_known = true;
        m_tracked_connected = true;
    }
    // Takes m_start_mutex. A device connected later than start_connecting starts reading here.
    start_reading();
    // An inactive session reports nothing. A configured device is reset to its out-of-box state
    // after kDeactivateDelayMs.
    if (!m_active) {
        if (configured()) {
            DEVIO_TRACE(kTag, kInfo, "inactive session, device configured, connect triggering deactivation");
            m_deactivate_timer->start(device_connection_detail::kDeactivateDelayMs);
        } else {
            DEVIO_TRACE(kTag, kInfo, "inactive session, device not configured, connect ignored");
        }
        DEVIO_TRACE(kTag, kDebug, "...Device::onConnect() pid=0x%x end.", m_pid);
        return;
    }
    // Under diversion the device is reset instead of reported, and m_connected is not set.
    if (m_keyboard_diverted || m_mouse_diverted) {
        reset_to_oob();
        DEVIO_TRACE(kTag, kInfo, "universal control is active, treating device as disconnected");
        return;
    }
    if (m_brb_active.exchange(false)) {
        DEVIO_TRACE(kTag, kInfo, "Deactivating brb workaround");
    }
    m_connected = true;
    // A repeated connect reports nothing new. It only arms the firmware check if that timer is
    // idle.
    if (m_reported_state == kReportedConnected) {
        DEVIO_TRACE(kTag, kInfo, "pid=0x%x already reported as connected", m_pid);
        m_fwcheck_timer->start_if_inactive(device_connection_detail::kFwcheckDelayMs);
        return;
    }
    m_reported_state = kReportedConnected;
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onConnect", m_pid);
    produce_connect(
        [](IIDevice::Connect* target, std::shared_ptr<IDevice> device) { target->onConnect(device); },
        "Device::Connect::onConnect");
    // m_settings_check_in_progress keeps onWirelessStatusEvent from starting a second check while
    // this one runs.
    if (m_reset_policy2) {
        m_settings_check_in_progress = true;
        auto check = settings_retained();
        check.on(job_executor());
        check
            .then(
                [this](future<void> outcome) {
                    // Cleared before any return below, so a later wireless event can check again.
                    m_settings_check_in_progress = false;
                    bool settings = false;
                    try {
                        outcome.get();
                        settings = true;
                    } catch (const DevioExceptionNotConnected&) {
                        return;
                    } catch (...) {
                    }
                    DEVIO_TRACE(kTag, kInfo,
                                "-api- Device::onConnect rp2 pid=0x%x producing onConnect settings=%s", m_pid,
                                true_false(settings));
                    produce_connect(
                        [settings](IIDevice::Connect* target, std::shared_ptr<IDevice> device) {
                            target->onConnect(device, settings);
                        },
                        "Device::Connect::onConnect");
                },
                "use settings_retained result to produce onConnect(bool) events")
            .ignore();
    } else {
        // Without the policy the settings are always reported lost, and the firmware test is asked
        // for on the next report.
        m_need_fwcheck = true;
        DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onConnect settings=false", m_pid);
        produce_connect([](IIDevice::Connect* target,
                           std::shared_ptr<IDevice> device) { target->onConnect(device, false); },
                        "Device::Connect::onConnect");
    }
}

void Device::onDisconnect(std::shared_ptr<IHardwareDevice> /*device*/) {
    DEVIO_TRACE(kTag, kInfo, "Device::onDisconnect enter, pid = 0x%x", m_pid);
    // Stops the timers so nothing deactivates, checks or reports unresponsiveness on a device that
    // is gone.
    m_deactivate_timer->stop();
    m_fwcheck_timer->stop();
    m_quarantined = false;
    m_quarantine_timer->stop();
    if (m_bus_type == BusType::Usb) {
        m_connection_known = true;
        m_tracked_connected = false;
    }
    m_connected = false;
    // Repeated disconnects produce a single onDisconnect until the device is reported connected
    // again.
    if (m_reported_state == kReportedDisconnected) {
        DEVIO_TRACE(kTag, kInfo, "pid=0x%x already reported as disconnected", m_pid);
    } else {
        m_reported_state = kReportedDisconnected;
        DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onDisconnect", m_pid);
        produce_connect(
            [](IIDevice::Connect* target, std::shared_ptr<IDevice> device) { target->onDisconnect(device); },
            "Device::Connect::onDisconnect");
    }
    DEVIO_TRACE(kTag, kInfo, "Device::onDisconnect exit, pid = 0x%x", m_pid);
}

void Device::onFastDisconnect() {
    DEVIO_TRACE(kTag, kInfo, "Device::onFastDisconnect enter, pid = 0x%x", m_pid);
    m_fast_disconnected = true;
    { std::lock_guard lock(m_wait_mutex); }
    m_delay_cv.notify_all();
    {
        std::lock_guard lock(m_command_mutex);
        // The command in flight is dropped and its waiters are woken to find it gone.
        if (m_command_in_progress) {
            DEVIO_TRACE(kTag, kInfo, "Device::onFastDisconnect failing command in progress");
            m_command_in_progress.reset();
            m_command_cv.notify_all();
        } else {
            DEVIO_TRACE(kTag, kInfo, "No command in progress");
        }
        m_last_command.reset();
    }
    DEVIO_TRACE(kTag, kInfo, "Device::onFastDisconnect exit, pid = 0x%x", m_pid);
}

void Device::onAccessDenied() {
    produce_connect(
        [](IIDevice::Connect* target, std::shared_ptr<IDevice> device) { target->onAccessDenied(device); },
        "Device::Connect::onAccessDenied");
}

void Device::onAccessRestored() {
    produce_connect(
        [](IIDevice::Connect* target, std::shared_ptr<IDevice> device) { target->onAccessRestored(device); },
        "Device::Connect::onAccessRestored");
}

void Device::abandon() {
    DEVIO_TRACE(kTag, kInfo, "Device::abandon enter");
    // Set before the command state is dropped.
    m_abandoned = true;
    DEVIO_TRACE(kTag, kVerbose, "Device::abandon m_command_in_progress");
    {
        std::lock_guard lock(m_command_mutex);
        m_command_in_progress.reset();
        m_last_command.reset();
    }
    // Waiters are woken after m_command_mutex is released.
    m_command_cv.notify_all();
    DEVIO_TRACE(kTag, kInfo, "Device::abandon exit");
}

void Device::onActiveChanged(bool active) {
    DEVIO_TRACE(kTag, kDebug, "Device::onActiveChanged(active = %d)", active ? 1 : 0);
    // A repeat of the current state is ignored.
    if (m_active == active) {
        return;
    }
    // The new state is stored even while disconnected, so a later onConnect acts on it.
    m_active = active;
    DEVIO_TRACE(kTag, kInfo, "Changed active state to %d", active ? 1 : 0);
    if (!m_connecting_started || !m_hwdev->connected()) {
        return;
    }
    if (active) {
        DEVIO_TRACE(kTag, kInfo, "Going active while device %x is connected", m_pid);
        // A deactivation still pending from the inactive period is cancelled before reconnecting.
        m_deactivate_timer->stop();
        onConnect(nullptr);
    } else {
        DEVIO_TRACE(kTag, kInfo, "Going inactive while device %x is connected", m_pid);
        // The device is reported as gone, and a configured one is reset after kDeactivateDelayMs.
        onDisconnect(nullptr);
        if (configured()) {
            m_deactivate_timer->start(device_connection_detail::kDeactivateDelayMs);
        }
    }
}

void Device::onDiversionChanged() {
    const bool keyboard = m_uc_observer.is_keyboard_diverted();
    const bool mouse = m_uc_observer.is_mouse_diverted();
    const bool was_diverted = m_keyboard_diverted || m_mouse_diverted;
    // Moving between keyboard and mouse diversion only updates the flags. Only the change from no
    // diversion to some disconnects and resets a live device.
    if (keyboard || mouse) {
        m_keyboard_diverted = keyboard;
        m_mouse_diverted = mouse;
        if (!was_diverted) {
            DEVIO_TRACE(kTag, kInfo, "Universal access started %x", m_pid);
            if (m_hwdev->connected()) {
                onDisconnect(nullptr);
                reset_to_oob();
            }
        }
        return;
    }
    // The universal-connect state set by reset_if_ours ends with the diversion.
    m_keyboard_diverted = false;
    m_mouse_diverted = false;
    m_universal_connect_active = false;
    // A live device is reported connected again once no input is diverted.
    if (was_diverted) {
        DEVIO_TRACE(kTag, kInfo, "Universal access ended %x", m_pid);
        if (m_hwdev->connected()) {
            onConnect(nullptr);
        }
    }
}

void Device::onTimerEvent(int id) {
    // Unknown timer ids are ignored.
    switch (id) {
    case kDeactivateTimer:
        perform_deactivate();
        break;
    case kCacheWriteTimer:
        perform_cache_write();
        break;
    case kFwcheckTimer:
        onFwcheckTimer();
        break;
    case kQuarantineTimer:
        onQuarantineTimer();
        break;
    default:
        break;
    }
}

void Device::onFwcheckTimer() {
    // A device not reported connected is not checked, and the timer is not re-armed.
    if (m_reported_state != kReportedConnected) {
        DEVIO_TRACE(kTag, kInfo, "fwCheckTimer ignored, device not connected");
        return;
    }
    // m_last_report_mutex stays held for the rest of the method, including the check started
    // below.
    std::lock_guard lock(m_last_report_mutex);
    const auto elapsed = m_clock->now() - m_last_report_time;
    DEVIO_TRACE(kTag, kInfo, "its been %ld milliseconds since last report",
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    // Example: a report 400 ms ago re-arms the timer for 1000 ms, and the check is tried again
    // then.
    if (elapsed < device_connection_detail::kQuietBeforeFwcheck) {
        DEVIO_TRACE(kTag, kInfo, "time since last report less than a second, so delaying fwCheck processing");
        m_fwcheck_timer->start_if_inactive(device_connection_detail::kFwcheckDelayMs);
        return;
    }
    if (m_reset_policy2 && configured()) {
        DEVIO_TRACE(kTag, kInfo, "fwCheckTimer using onWirelessStatusEvent to check if settings were lost");
        // Passes config_needed=true, so a configured device under the policy goes through
        // settings_retained.
        onWirelessStatusEvent(false, true, false);
    } else {
        DEVIO_TRACE(kTag, kInfo,
                    "fwCheckTimer writing empty report with m_need_fwcheck to check for FW change");
        // Otherwise an empty report with m_need_fwcheck raised asks for the firmware test.
        m_need_fwcheck = true;
        send({}, Cached::No, {}, MatchFunction(), 0, RequestOptions::None).ignore();
    }
    DEVIO_TRACE(kTag, kInfo, "fwCheckTimer done");
}

void Device::onQuarantineTimer() {
    // The flag is consumed, so one quarantine yields one event. onDisconnect clears the flag, so a
    // device that left yields none.
    if (!m_quarantined.exchange(false)) {
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onUnresponsiveTimeout", m_pid);
    produce_connect([](IIDevice::Connect* target,
                       std::shared_ptr<IDevice> device) { target->onUnresponsiveTimeout(device); },
                    "Device::Connect::onUnresponsiveTimeout");
}

// Only config_needed changes behaviour. reconnect and powerswitch are only traced.
void Device::onWirelessStatusEvent(bool reconnect, bool config_needed, bool powerswitch) {
    DEVIO_TRACE(kTag, kInfo, "enter, reconnect=%d, config_needed=%d, powerswitch=%d", reconnect ? 1 : 0,
                config_needed ? 1 : 0, powerswitch ? 1 : 0);
    if (!config_needed) {
        DEVIO_TRACE(kTag, kInfo, "exit, no config needed");
        return;
    }
    if (m_settings_check_in_progress) {
        DEVIO_TRACE(kTag, kInfo, "exit, settings_retained detection already in progress");
        return;
    }
    // Lost settings are reported only to subscribers that see the device as connected.
    if (m_reported_state != kReportedConnected) {
        DEVIO_TRACE(kTag, kInfo, "Not connected, so ignoring wireless status event");
        DEVIO_TRACE(kTag, kInfo, "exit");
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "checking if settings were lost");
    // Subscribers see the device leave and return, then onConnect(device, false), telling them the
    // settings are gone.
    auto reconnection = [this] {
        DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onDisconnect/onConnect", m_pid);
        m_reported_state = kReportedDisconnected;
        produce_connect(
            [](IIDevice::Connect* target, std::shared_ptr<IDevice> device) { target->onDisconnect(device); },
            "Device::Connect::onDisconnect");
        m_reported_state = kReportedConnected;
        produce_connect(
            [](IIDevice::Connect* target, std::shared_ptr<IDevice> device) { target->onConnect(device); },
            "Device::Connect::onConnect");
        produce_connect([](IIDevice::Connect* target,
                           std::shared_ptr<IDevice> device) { target->onConnect(device, false); },
                        "Device::Connect::onConnect");
    };
    // Without the policy nothing can be checked, so the settings always count as lost.
    if (!m_reset_policy2) {
        DEVIO_TRACE(kTag, kInfo, "lost settings");
        reconnection();
        DEVIO_TRACE(kTag, kInfo, "exit");
        return;
    }
    m_settings_check_in_progress = true;
    auto check = settings_retained();
    check.on(job_executor());
    check
        .then(
            [this, reconnection](future<void> outcome) {
                m_settings_check_in_progress = false;
                try {
                    outcome.get();
                    // Settings retained, or the device left during the check: no reconnection is
                    // reported.
                    return;
                } catch (const DevioExceptionNotConnected&) {
                    return;
                } catch (...) {
                }
                DEVIO_TRACE(kTag, kInfo, "lost settings");
                // The check ran asynchronously, so the connected state is tested again before
                // reporting.
                if (m_reported_state == kReportedConnected) {
                    reconnection();
                } else {
                    DEVIO_TRACE(kTag, kInfo, "pid=0x%x not connected any more", m_pid);
                }
            },
            "use settings_retained result to produce onConnect(bool) events")
        .ignore();
    DEVIO_TRACE(kTag, kInfo, "exit");
}

} // namespace devio
