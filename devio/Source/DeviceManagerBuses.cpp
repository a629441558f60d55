// The device manager's buses: the bring-up of the platform bus stack, the registration of each bus
// with its retries, and the removal of a bus with its devices.

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceClock.h"
#include "devio/Source/DeviceManager.h"
#include "devio/Source/DeviceManagerTrace.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/HidBus.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace manager_trace;

namespace device_manager_buses_detail {

constexpr int kFirstRetryDelayMs = 2000;
// The pass whose failure gives up; a later wait is 2000 << (pass + 1) ms.
constexpr int kLastRetryPass = 9;
constexpr StaticText kGiveUpText = "Ombrix device enumeration failed after max retry attempts";

} // namespace device_manager_buses_detail

// ---- Bring-up ----

future<void> DeviceManager::lazyInitializeHardwareBusses() {
    return m_executor.run_impl(
        [this]() -> future<void> {
            if (m_bringup.valid()) {
                shared_future<void> running = m_bringup;
                running.on(immediate());
                return running.then([](future<void> outcome) { outcome.get(); }, "DevMgr lazyInit 2");
            }
            if (m_connected) {
                return make_ready_future();
            }
            // Each attempt from idle gets a timer of its own; one left by a failed attempt goes.
            m_timer = device_clock()->make_timer(kAddBusRetryTimerId);
            Subscriber<IITimer::TimerEvent>::subscribe(m_timer, m_executor);
            return connectToHardwareBussesSerialized();
        },
        "DevMgr lazyInit 1");
}

future<void> DeviceManager::connectToHardwareBussesSerialized() {
    DEVIO_TRACE(kTag, kDetail, "enter");
    auto attempt = connectToHardwareBussesWithRepeat();
    // Inline, in the job that decided against a repeat: a reenumeration request queued in between
    // would find the bring-up still in flight, set the repeat flag, and be lost.
    attempt.on(m_immediate_executor);
    auto settled = attempt.then(
        [this](future<void> outcome) {
            DEVIO_TRACE(kTag, kDetail, "DeviceManager::connectToHardwareBussesSerialized continuation");
            outcome.get();
            DEVIO_TRACE(kTag, kInfo, "setting m_connected true");
            m_connected = true;
        },
        "DevMgr connectToHardwareBussesSerialized 1");
    m_bringup = settled.share();
    shared_future<void> stored = m_bringup;
    stored.on(m_immediate_executor);
    return stored.then(
        [this](future<void> outcome) {
            // m_connected was set first, so no trigger finds the buses neither up nor coming up.
            m_bringup = shared_future<void>();
            outcome.get();
        },
        "DevMgr connectToHardwareBussesSerialized 2");
}

future<void> DeviceManager::connectToHardwareBussesWithRepeat() {
    m_repeat_request = false;
    DEVIO_TRACE(kTag, kDetail, "enter");
    auto attempt = connectToHardwareBusses();
    attempt.on(m_executor);
    return attempt.then(
        [this](future<void> outcome) -> future<void> {
            DEVIO_TRACE(kTag, kDetail, "DeviceManager::connectToHardwareBussesRepeat continuation");
            outcome.get(); // a failed attempt is never repeated
            if (!m_repeat_request) {
                return make_ready_future();
            }
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::connectToHardwareBussesWithRepeat removing busses");
            for (const auto& bus : BusSet(m_hardware_busses)) {
                removeBus(bus);
            }
            m_hardware_busses.clear();
            return connectToHardwareBussesWithRepeat();
        },
        "DevMgr connectToHardwareBussesWithRepeat");
}

future<void> DeviceManager::connectToHardwareBusses() {
    DEVIO_TRACE(kTag, kInfo, "enter");
    std::shared_ptr<IHardwareBus> top = HidBus::Create(shared_from_this());
    if (top->reports_pieces()) {
        DEVIO_TRACE(kTag, kInfo, "inserting combiner filter");
        top = m_combiner_maker(shared_from_this(), top);
    }
    if (!top->hides_pairing().empty()) {
        DEVIO_TRACE(kTag, kInfo, "inserting pairing filter");
        top = m_pairing_filter_maker(shared_from_this(), top);
    }
    auto added = add_bus_async(top);
    added.on(m_executor);
    return added.then(
        [this, top](future<void> outcome) -> future<void> {
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::connectToHardwareBusses after completing add_bus_async");
            outcome.ignore(); // a bus that failed to register does not fail the bring-up
            m_hardware_busses.insert(top);
            future<void> chain = make_ready_future();
            for (const auto& secondary : top->secondary_busses()) {
                DEVIO_TRACE(kTag, kInfo, "DeviceManager::connectToHardwareBusses queueing adding a secondary bus");
                chain.on(m_executor);
                chain = chain.then(
                    [this, secondary](future<void> previous) -> future<void> {
                        previous.ignore();
                        DEVIO_TRACE(kTag, kInfo, "DeviceManager::connectToHardwareBusses adding a secondary bus");
                        auto registered = add_bus_async(secondary);
                        registered.on(m_executor);
                        return registered.then(
                            [this, secondary](future<void> result) {
                                result.ignore();
                                DEVIO_TRACE(kTag, kInfo,
                                            "DeviceManager::connectToHardwareBusses after adding a secondary bus");
                                m_hardware_busses.insert(secondary);
                            },
                            "connectToHardwareBusses 3");
                    },
                    "connectToHardwareBusses 2");
            }
            DEVIO_TRACE(kTag, kInfo, "connectToHardwareBusses exit, true");
            return chain;
        },
        "connectToHardwareBusses 1");
}

// ---- Registration ----

future<void> DeviceManager::add_bus_async(std::shared_ptr<IHardwareBus> bus) {
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::add_bus_async enter");
    // From here on the bus's events reach the manager, also while it enumerates and if that fails.
    Subscriber<IIHardwareBus::PlugUnplug>::subscribe(bus, m_executor);
    auto enumerated = bus->enumerate_devices();
    enumerated.on(m_executor);
    return enumerated.then(
        [this, bus](future<void> outcome) -> future<void> {
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::add_bus_async on job_queue");
            outcome.get();
            const auto listed = bus->devices();
            if (listed.empty() && errcode != ErrorCode::Success) {
                DEVIO_TRACE(kTag, kError, "DeviceManager::add_bus_async failed to enumerate devices!");
                DEVIO_TRACE(kTag, kInfo, "add_bus_async exit (false, error enumerating devices)");
                throw DevioException::capture();
            }
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::add_bus_async saving bus");
            m_registered_busses.insert(bus);
            // One device at a time; a device that fails stops nothing.
            future<void> chain = make_ready_future();
            for (const auto& hwdev : listed) {
                DEVIO_TRACE(kTag, kInfo, "queueing onPlugHandler(pid=0x%x)", hwdev->pid());
                chain.on(m_executor);
                chain = chain.then(
                    [this, hwdev](future<void> previous) -> future<void> {
                        previous.ignore();
                        DEVIO_TRACE(kTag, kInfo, "DeviceManager::add_bus_async calling onPlugHandler(pid=0x%x)",
                                    hwdev->pid());
                        return onPlugHandler(hwdev);
                    },
                    "DevMgr add_bus 2");
            }
            chain.on(m_executor);
            return chain.then(
                [this, bus](future<void> previous) {
                    previous.ignore();
                    bus->persistent_data_directory(m_persistent_folder);
                    DEVIO_TRACE(kTag, kInfo, "DeviceManager::add_bus_async exit (success)");
                },
                "DevMgr add_bus 3");
        },
        "DevMgr add_bus 1");
}

future<void> DeviceManager::add_bus_with_retry(std::shared_ptr<IHardwareBus> bus) {
    DEVIO_TRACE(kTag, kInfo, "device is a bus, so adding receiver bus");
    shared_future<void> registration = add_bus_async(bus).share();
    // A second arrival of the same receiver waits on this.
    bus->set_enumerating(registration);
    shared_future<void> watched = registration;
    watched.on(m_executor);
    return watched.then(
        [this, bus](future<void> outcome) {
            bus->set_enumerating(shared_future<void>());
            try {
                outcome.get();
            } catch (const std::runtime_error& error) {
                DEVIO_TRACE(kTag, kInfo, "add_bus_async failed (%s), will retry", error.what());
                m_retry_busses.insert(bus);
                // A countdown already pending keeps its wait.
                if (m_retry_count == 0 && m_timer) {
                    m_timer->start(device_manager_buses_detail::kFirstRetryDelayMs);
                }
                m_retry_count = 1;
            }
            DEVIO_TRACE(kTag, kDetail, "done");
        },
        "DevMgr onPlugHandler enumerating 1");
}

void DeviceManager::onTimerEvent(int id) {
    if (id != kAddBusRetryTimerId) {
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::onTimerEvent(addbusRetryTimerId)");
    // A bus that fails to register during the pass waits for the next one.
    const BusSet pass = m_retry_busses;
    future<void> chain = make_ready_future();
    for (const auto& bus : pass) {
        DEVIO_TRACE(kTag, kInfo, "DeviceManager::onTimerEvent(addbusRetryTimerId) attempting addbus");
        chain.on(m_executor);
        chain = chain.then(
            [this, bus](future<void> previous) -> future<void> {
                previous.ignore();
                auto attempt = add_bus_async(bus);
                attempt.on(m_executor);
                return attempt.then(
                    [this, bus](future<void> outcome) {
                        outcome.get();
                        DEVIO_TRACE(kTag, kInfo, "DeviceManager::onTimerEvent(addbusRetryTimerId) addbus successful");
                        m_retry_busses.erase(bus);
                    },
                    "DevMgr onTimer 2");
            },
            "DevMgr onTimer 1");
    }
    chain.on(m_executor);
    chain.then([this](future<void> outcome) { finish_retry_pass(std::move(outcome)); }, "").ignore();
}

// The pass ends with the outcome of the last bus it attempted.
void DeviceManager::finish_retry_pass(future<void> pass) {
    try {
        pass.get();
        m_retry_count = 0;
    } catch (const std::runtime_error& error) {
        const int failed = m_retry_count;
        DEVIO_TRACE(kTag, kInfo, "DeviceManager::onTimerEvent(addbusRetryTimerId) add_bus_async returned error %s",
                    error.what());
        DEVIO_TRACE(kTag, kInfo, "DeviceManager::onTimerEvent(addbusRetryTimerId) retry %d failed", failed);
        m_retry_count = failed + 1;
        if (failed < device_manager_buses_detail::kLastRetryPass) {
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::onTimerEvent(addbusRetryTimerId) starting retry timer");
            m_timer->start(device_manager_buses_detail::kFirstRetryDelayMs << (failed + 1));
        } else {
            give_up_retries();
        }
    }
}

void DeviceManager::give_up_retries() {
    // Both reports carry the same record; it stays set after the job.
    ErrorStatus(ErrorCode::OmbrixMaxRetryAttempts, device_manager_buses_detail::kGiveUpText, 0).extract();
    report_unreported_error("OmbrixBus");
    m_retry_count = 0;
    m_retry_busses.clear();
    report_unreported_error("DeviceManager::add_bus_async retry failed all attempts");
}

// ---- Removal ----

void DeviceManager::removeBus(std::shared_ptr<IHardwareBus> bus) {
    DEVIO_TRACE(kTag, kDetail, "DeviceManager::removeBus enter");
    // A filter hands some devices of the bus beneath it on as they are, and those name that bus.
    std::vector<std::shared_ptr<IHardwareBus>> owners;
    for (auto layer = bus; layer && std::find(owners.begin(), owners.end(), layer) == owners.end();
         layer = layer->passed_through_bus()) {
        owners.push_back(layer);
    }
    // Collected first: unplugging changes the list.
    std::vector<std::shared_ptr<IHardwareDevice>> children;
    for (const auto& [hwdev, device] : m_deviceList) {
        const auto owner = hwdev->bus();
        if (owner && std::find(owners.begin(), owners.end(), owner) != owners.end()) {
            children.push_back(hwdev);
        }
    }
    for (const auto& child : children) {
        DEVIO_TRACE(kTag, kDetail, "DeviceManager::removeBus unplugging a child");
        onUnplug(child);
    }
    m_registered_busses.erase(bus);
    m_retry_busses.erase(bus);
    DEVIO_TRACE(kTag, kDetail, "DeviceManager::removeBus exit");
}

future<void> DeviceManager::reenumerate_busses() {
    // One attempt at a time: an attempt in flight repeats itself when it succeeds.
    if (m_bringup.valid()) {
        DEVIO_TRACE(kTag, kInfo, "DeviceManager::config_set_async initializing in progress, requesting it repeat");
        m_repeat_request = true;
        return make_ready_future();
    }
    if (!m_connected) {
        return make_ready_future(); // nothing is up yet: the first bring-up reads the switches
    }
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::config_set removing busses");
    for (const auto& bus : BusSet(m_hardware_busses)) {
        removeBus(bus);
    }
    m_hardware_busses.clear();
    DEVIO_TRACE(kTag, kInfo, "DeviceManager::config_set creating busses");
    auto rebuilt = connectToHardwareBussesSerialized();
    rebuilt.on(immediate());
    return rebuilt.then([](future<void> outcome) { outcome.ignore(); }, "ignore exceptions");
}

} // namespace devio
