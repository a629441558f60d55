// The receiver bus's enumeration of its paired slots: the receiver counts its connected devices
// (register 0x02), replays one arrival notification per paired device when register 0x02 is
// written, and the decoder fills the slot table from them; up to three attempts.
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "devio/Source/HPP10Command.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/OmbrixBusTrace.h"
#include "devio/Source/OmbrixDevice.h"

namespace devio {

using namespace ombrix;

namespace ombrix_bus_enumeration_detail {
constexpr StaticText kMismatchText = "Ombrix device arrival unique count mismatch";
} // namespace ombrix_bus_enumeration_detail

future<void> OmbrixBus::enumerate_devices() {
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::devices enter");
    if (!session_active()) {
        DEVIO_TRACE(kTag, kDebug,
                    "OmbrixBus::devices() - device is inactive. Not enumerating devices (we will do that when we "
                    "become active again).");
        return make_ready_future();
    }
    return after_running_enumeration([this] { return enumerate_and_announce(); }, "enumerate devices 0");
}

// The replay makes its devices without a plug event: at registration the manager takes them from
// devices(), but on a wake or a renewed activity it only asks for the enumeration, so a device
// paired, or put in another's slot, meanwhile would never reach it.
future<void> OmbrixBus::enumerate_and_announce() {
    const bool announce = m_registered;
    std::vector<std::shared_ptr<OmbrixDevice>> held;
    {
        std::lock_guard lock(m_devices_mutex);
        held = m_devices;
    }
    auto enumerated = enumerate_now();
    enumerated.on(m_executor);
    return enumerated.then(
        [this, announce, held = std::move(held)](future<bool> outcome) {
            if (!announce) {
                outcome.get();
                m_registered = true;
                return;
            }
            bool confirmed = false;
            std::exception_ptr failure;
            try {
                confirmed = outcome.get();
            } catch (...) {
                failure = std::current_exception();
            }
            // Only a count the receiver confirmed tells an unpaired slot from an arrival that was lost.
            if (confirmed) {
                drop_unreported_slots(held);
            }
            // A failed enumeration still leaves the devices it made in their slots.
            announce_replayed_arrivals();
            if (failure) {
                std::rethrow_exception(failure);
            }
        },
        "enumerate devices announce");
}

// A device unpaired while nobody listened, during a sleep for one, sends no removal: its slot is one
// the confirmed replay left out. Only the device a slot held when the enumeration began goes; one
// that an arrival outside the replay put there meanwhile was announced by the receiver and stays.
void OmbrixBus::drop_unreported_slots(const std::vector<std::shared_ptr<OmbrixDevice>>& held) {
    std::map<int, int> reported;
    {
        std::lock_guard lock(m_arrival_mutex);
        reported = m_arrival_counts;
    }
    const auto removed = empty_slots([&](int slot, const std::shared_ptr<OmbrixDevice>& device) {
        return reported.count(slot) != 0 || held.at(static_cast<std::size_t>(slot)) != device;
    });
    for (const auto& device : removed) {
        DEVIO_TRACE(kTag, kInfo, "OmbrixBus::enumerate_devices slot %d reported no arrival, removing it",
                    device->index());
    }
    announce_removals(removed);
}

void OmbrixBus::announce_replayed_arrivals() {
    std::map<int, std::weak_ptr<OmbrixDevice>> made;
    {
        std::lock_guard lock(m_arrival_mutex);
        made.swap(m_replayed_new);
    }
    for (const auto& [slot, weak] : made) {
        // A later arrival in the slot announced its own device, and a removed one needs nothing.
        auto device = weak.lock();
        if (device && slot_device(slot) == device) {
            DEVIO_TRACE(kTag, kInfo, "OmbrixBus::enumerate_devices announcing the device made in slot %d", slot);
            produce_plug(std::move(device), true);
        }
    }
}

shared_future<void> OmbrixBus::enumerating() {
    std::lock_guard lock(m_enumeration_mutex);
    return m_enumerating;
}

void OmbrixBus::set_enumerating(shared_future<void> enumeration) {
    std::lock_guard lock(m_enumeration_mutex);
    m_enumerating = std::move(enumeration);
}

// The enumerations of one bus share the fake-arrival flag and the tally, so a second one waits
// for the one running, whatever its outcome.
future<void> OmbrixBus::after_running_enumeration(std::function<future<void>()> run, const char* name) {
    std::lock_guard lock(m_enumeration_mutex);
    shared_future<void> previous = m_last_enumeration;
    future<void> started;
    if (previous.valid()) {
        previous.on(m_executor);
        started = previous.then(
            [run = std::move(run)](future<void> earlier) {
                earlier.ignore();
                return run();
            },
            name);
    } else {
        started = run();
    }
    shared_future<void> mine = started.share();
    m_last_enumeration = mine;
    mine.on(immediate());
    return mine.then([](future<void> outcome) { outcome.get(); }, name);
}

future<bool> OmbrixBus::enumerate_now() {
    {
        std::lock_guard lock(m_arrival_mutex);
        m_replayed_new.clear();
    }
    auto notified = enable_receiver_notifications();
    notified.on(m_executor);
    auto first = notified.then(
        [this](future<void> outcome) {
            outcome.get();
            return enumerate_devices_attempt();
        },
        "enumerate devices 1");
    first.on(m_executor);
    return first.then(
        [this](future<bool> attempt) -> future<bool> {
            if (attempt.get()) {
                return make_ready_future(true);
            }
            // Register 0x00 is read again: someone may have cleared the notifications bit.
            m_notifications_enabled = false;
            auto refreshed = enable_receiver_notifications();
            refreshed.on(m_executor);
            auto second = refreshed.then(
                [this](future<void> outcome) {
                    outcome.get();
                    return enumerate_devices_attempt();
                },
                "enumerate devices 3");
            second.on(m_executor);
            return second.then(
                [this](future<bool> again) -> future<bool> {
                    if (again.get()) {
                        return make_ready_future(true);
                    }
                    auto third = enumerate_devices_attempt();
                    third.on(m_executor);
                    // The slot table holds whatever arrived, whatever the count.
                    return third.then([](future<bool> last) { return last.get(); }, "enumerate devices 5");
                },
                "enumerate devices 4");
        },
        "enumerate devices 2");
}

future<bool> OmbrixBus::enumerate_devices_attempt() {
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::enumerate_devices_attempt enter");
    auto counted = HPP10Command::read_receiver_connection_state(self());
    counted.on(m_executor);
    return counted.then(
        [this](future<HPP10Command::ReceiverConnectionStateResponse> answer) {
            m_connected_devices = answer.get().connectedDevices;
            {
                std::lock_guard lock(m_arrival_mutex);
                m_arrival_counts.clear();
            }
            DEVIO_TRACE(kTag, kInfo, "OmbrixBus::devices() - there are %d devices connected to the Ombrix receiver.",
                        m_connected_devices);
            DEVIO_TRACE(kTag, kInfo, "===> Starting receiver enumeration...");
            m_fake_device_arrival = true;
            auto replayed = HPP10Command::set_receiver_connection_state(self(), true);
            replayed.on(m_executor);
            return replayed.then(
                [this](future<void> outcome) {
                    m_fake_device_arrival = false;
                    DEVIO_TRACE(kTag, kInfo, "===> ...receiver enumeration complete.");
                    outcome.get();
                    std::size_t arrived = 0;
                    {
                        std::lock_guard lock(m_arrival_mutex);
                        arrived = m_arrival_counts.size();
                    }
                    if (static_cast<int>(arrived) == m_connected_devices) {
                        return true;
                    }
                    DEVIO_TRACE(kTag, kWarning,
                                "OmbrixBus::devices() - %d devices reported by receiver but only %d arrival reports "
                                "received.",
                                m_connected_devices, static_cast<int>(arrived));
                    if (auto owner = manager().lock()) {
                        ErrorStatus(ErrorCode::OmbrixFakeArrivalMismatch,
                                    ombrix_bus_enumeration_detail::kMismatchText, 0)
                            .extract();
                        owner->report_unreported_error("OmbrixBus");
                    }
                    return false;
                },
                "enumerate_devices_attempt 2");
        },
        "enumerate_devices_attempt 1");
}

} // namespace devio
