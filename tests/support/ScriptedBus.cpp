/*
 * Test double for the bus the device manager drives: a test scripts each answer with the setters,
 * and the overrides, called on the manager's job thread, return those answers and count the calls.
 * Every member sits behind one mutex, so setters, getters and overrides may run on different
 * threads. Enumerations scripted as Pending are parked as promises until finishPending settles
 * them all at once.
 */
#include "support/ScriptedBus.h"

#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"

namespace testsupport {

void ScriptedBus::setDevices(std::vector<std::shared_ptr<devio::IHardwareDevice>> devices) {
    std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
}

// Unlike devices(), this does not raise m_devices_calls and does not touch m_devices_record, so a
// test can check the list without changing what it counts.
std::vector<std::shared_ptr<devio::IHardwareDevice>> ScriptedBus::listed() const {
    std::lock_guard lock(m_mutex);
    return m_devices;
}

void ScriptedBus::setEnumeration(Enumeration how) {
    std::lock_guard lock(m_mutex);
    m_enumeration = how;
}

// The promises are swapped out under the lock but settled after it is released, so whatever runs
// when a promise is settled does not run while m_mutex is held. An enumeration started during
// settling goes into the fresh m_pending and waits for the next call.
void ScriptedBus::finishPending(bool succeeded) {
    std::vector<std::shared_ptr<devio::promise<void>>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    for (const auto& enumeration : pending) {
        if (succeeded) {
            enumeration->set_value();
        } else {
            // Each pending enumeration gets its own exception. For example, two pending and
            // finishPending(false) fail both with "enumeration failed".
            enumeration->set_exception(std::make_exception_ptr(devio::DevioExceptionFailure("enumeration failed", 0)));
        }
    }
}

void ScriptedBus::setDevicesRecord(std::optional<devio::ErrorCode> code) {
    std::lock_guard lock(m_mutex);
    m_devices_record = code;
}

void ScriptedBus::setReportsPieces(bool pieces) {
    std::lock_guard lock(m_mutex);
    m_reports_pieces = pieces;
}

void ScriptedBus::setHidesPairing(bool hides) {
    std::lock_guard lock(m_mutex);
    m_hides_pairing = hides;
}

void ScriptedBus::setBluetoothBusses(std::vector<std::shared_ptr<devio::IBluetoothBus>> busses) {
    std::lock_guard lock(m_mutex);
    m_bluetooth = std::move(busses);
}

void ScriptedBus::setSecondaryBusses(std::vector<std::shared_ptr<devio::IHardwareBus>> busses) {
    std::lock_guard lock(m_mutex);
    m_secondary = std::move(busses);
}

void ScriptedBus::plug(std::shared_ptr<devio::IHardwareDevice> device) {
    // The lambda keeps its own copy of the device pointer, so the device stays alive for as long
    // as produce keeps the lambda.
    produce([device](PlugUnplug* target) { target->onPlug(device); }, "ScriptedBus::PlugUnplug::onPlug");
}

void ScriptedBus::unplug(std::shared_ptr<devio::IHardwareDevice> device) {
    produce([device](PlugUnplug* target) { target->onUnplug(device); }, "ScriptedBus::PlugUnplug::onUnplug");
}

void ScriptedBus::powerChange(bool standBy) {
    produce([standBy](PlugUnplug* target) { target->onPowerChange(standBy); },
            "ScriptedBus::PlugUnplug::onPowerChange");
}

int ScriptedBus::enumerations() const {
    std::lock_guard lock(m_mutex);
    return m_enumerations;
}

int ScriptedBus::devicesCalls() const {
    std::lock_guard lock(m_mutex);
    return m_devices_calls;
}

int ScriptedBus::refreshes() const {
    std::lock_guard lock(m_mutex);
    return m_refreshes;
}

std::vector<std::string> ScriptedBus::folders() const {
    std::lock_guard lock(m_mutex);
    return m_folders;
}

// The call is counted before the record step, so a test sees it counted even when a scripted code
// is set. m_devices_record starts as Success, so by default ErrorStatus(Success).extract() runs on
// each call; an empty optional skips the step.
std::vector<std::shared_ptr<devio::IHardwareDevice>> ScriptedBus::devices() {
    std::lock_guard lock(m_mutex);
    ++m_devices_calls;
    if (m_devices_record) {
        devio::ErrorStatus(*m_devices_record).extract();
    }
    return m_devices;
}

devio::future<void> ScriptedBus::enumerate_devices() {
    std::lock_guard lock(m_mutex);
    // Every enumeration is counted, whatever way it then ends.
    ++m_enumerations;
    switch (m_enumeration) {
    case Enumeration::Failed:
        return failed_enumeration();
    case Enumeration::Pending: {
        auto enumeration = std::make_shared<devio::promise<void>>();
        m_pending.push_back(enumeration);
        return enumeration->get_future();
    }
    // Done, the default mode, ends at once with a ready future.
    default:
        return devio::make_ready_future();
    }
}

devio::future<void> ScriptedBus::failed_enumeration() {
    return devio::make_exceptional_future<void>(
        std::make_exception_ptr(devio::DevioExceptionFailure("enumeration failed", 0)));
}

devio::shared_future<void> ScriptedBus::enumerating() {
    std::lock_guard lock(m_mutex);
    return m_enumerating;
}

void ScriptedBus::set_enumerating(devio::shared_future<void> enumeration) {
    std::lock_guard lock(m_mutex);
    m_enumerating = std::move(enumeration);
}

// A non-empty list set with setBluetoothBusses overrides the setHidesPairing flag.
std::vector<std::shared_ptr<devio::IBluetoothBus>> ScriptedBus::hides_pairing() {
    std::lock_guard lock(m_mutex);
    if (!m_bluetooth.empty()) {
        return m_bluetooth;
    }
    if (!m_hides_pairing) {
        return {};
    }
    return {nullptr}; // only the list's emptiness is read
}

// Every call is kept, duplicates included, so folders() returns the directories in the order they
// were set.
void ScriptedBus::persistent_data_directory(std::string dir) {
    std::lock_guard lock(m_mutex);
    m_folders.push_back(std::move(dir));
}

bool ScriptedBus::reports_pieces() {
    std::lock_guard lock(m_mutex);
    return m_reports_pieces;
}

std::vector<std::shared_ptr<devio::IHardwareBus>> ScriptedBus::secondary_busses() {
    std::lock_guard lock(m_mutex);
    return m_secondary;
}

// A refresh only raises the counter; the scripted devices stay as they are.
void ScriptedBus::refresh() {
    std::lock_guard lock(m_mutex);
    ++m_refreshes;
}

} // namespace testsupport
