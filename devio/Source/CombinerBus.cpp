/*
 * Implements a hardware bus wrapped around an inner bus whose devices may come as pieces. A piece
 * whose this_piece() equals its expected_piece_mask() passes through as it is. Any other piece is
 * gathered into a CombinerDevice held in m_devices, a set ordered by path. devices() does the
 * merging: it lists the inner bus, adds pieces to new or held CombinerDevices, and produces onPlug
 * when a combined device becomes whole. onUnplug removes the piece from every combined device and
 * produces onUnplug for the piece and for each combined device that stops being whole. Events from
 * the inner bus arrive through m_executor on the manager's job queue.
 */
#include "devio/Source/CombinerBus.h"

#include <utility>

#include "devio/Source/CombinerDevice.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace combiner_bus_detail {

constexpr const char* kTag = "Devio";
constexpr unsigned kInfo = 2;

bool single_complete_piece(IHardwareDevice& piece) {
    // A piece is complete on its own when its piece value equals the mask: a piece 3 with mask 3
    // passes through alone, while a piece 1 with mask 3 needs a partner.
    return piece.this_piece() == piece.expected_piece_mask();
}

} // namespace combiner_bus_detail

bool CombinerBus::devListCompare::operator()(const std::shared_ptr<CombinerDevice>& a,
                                             const std::shared_ptr<CombinerDevice>& b) const {
    // Ordering by path makes two CombinerDevices with equal paths the same set entry, so looking
    // up a newly made device finds the held one with the same path().
    return a->path() < b->path();
}

CombinerBus::CombinerBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareBus> bus)
    : m_bus(std::move(bus)), m_manager(manager), m_executor(manager->internal_job_queue(), this) {
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo, "CombinerBus constructor");
    share_internal_job_queue(manager->internal_job_queue());
}

CombinerBus::~CombinerBus() {
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo, "CombinerBus::~CombinerBus");
}

std::shared_ptr<IHardwareBus> CombinerBus::make(std::shared_ptr<IDeviceManager> manager,
                                                std::shared_ptr<IHardwareBus> bus) {
    return std::make_shared<CombinerBus>(std::move(manager), std::move(bus));
}

// Called both from on_subscribe and on every devices() call, so listing alone also makes the bus
// follow the inner bus.
void CombinerBus::follow_inner_bus() {
    Subscriber<IIHardwareBus::PlugUnplug>::subscribe(m_bus, m_executor);
}

void CombinerBus::on_subscribe(IIHardwareBus::PlugUnplug*) {
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo, "CombinerBus::on_subscribe enter");
    follow_inner_bus();
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo, "CombinerBus::on_subscribe exit");
}

std::vector<std::shared_ptr<IHardwareDevice>> CombinerBus::devices() {
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo, "CombinerBus::devices enter");
    follow_inner_bus();
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                "CombinerBus::devices asking the inner bus");
    // The inner listing's error state is checked only after the merge loop, at the errcode check
    // below.
    const auto inner = m_bus->devices();
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                "CombinerBus::devices the inner bus listed %d devices", static_cast<int>(inner.size()));
    std::vector<std::shared_ptr<IHardwareDevice>> result;
    // Only combined devices that are already whole are listed; partial ones stay held but hidden.
    for (const auto& device : m_devices) {
        if (device->whole()) {
            result.push_back(device);
        }
    }
    for (const auto& piece : inner) {
        if (combiner_bus_detail::single_complete_piece(*piece)) {
            DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                        "CombinerBus::devices single complete piece");
            result.push_back(piece);
            continue;
        }
        // A new CombinerDevice is made only to look up a match; when one is found this new device
        // is dropped and the held one is used.
        auto carried = std::make_shared<CombinerDevice>(shared_from_this(), piece);
        bool was_whole = false;
        if (const auto found = m_devices.find(carried); found != m_devices.end()) {
            carried = *found;
            // was_whole is read before add_piece, so onPlug is produced only when this piece turns
            // a partial device whole, never again for one that already was.
            was_whole = carried->whole();
            DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                        "CombinerBus::devices merging in a piece");
            carried->add_piece(piece);
        } else {
            DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                        "CombinerBus::devices using a piece to start creating a new device");
            m_devices.insert(carried);
        }
        if (!was_whole && carried->whole()) {
            DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                        "CombinerBus::devices adding a piece finished a device to completion");
            result.push_back(carried);
            DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                        "CombinerBus::devices producing onPlug event");
            produce_plug(carried);
        }
    }
    // An error left by the inner listing empties the result, yet merges made above stay in
    // m_devices and their onPlug events have already been produced.
    if (errcode != ErrorCode::Success) {
        DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                    "CombinerBus::devices exit (propogating error %s)", errstring().c_str());
        return {};
    }
    if (result.empty()) {
        // An empty list is not an error: the error record is set back to Success, which lets
        // onPlug tell an empty list apart from a failed one.
        ErrorStatus(ErrorCode::Success).extract();
    }
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                "CombinerBus::devices exit (success, returning %d devices)", static_cast<int>(result.size()));
    return result;
}

std::vector<std::shared_ptr<IBluetoothBus>> CombinerBus::hides_pairing() {
    return m_bus->hides_pairing();
}

std::vector<std::shared_ptr<IHardwareBus>> CombinerBus::secondary_busses() {
    return m_bus->secondary_busses();
}

std::shared_ptr<IHardwareBus> CombinerBus::passed_through_bus() {
    return m_bus;
}

// A piece is merged through the inner bus's list, so one the inner bus does not list is never merged.
void CombinerBus::onPlug(std::shared_ptr<IHardwareDevice> piece) {
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                "CombinerBus::onPlug enter (pid = 0x%x)", piece->pid());
    // A piece that cannot be opened is dropped with no event and is never merged.
    if (!piece->open()) {
        DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                    "CombinerBus::onPlug exit, ignoring device it could not open");
        return;
    }
    if (combiner_bus_detail::single_complete_piece(*piece)) {
        produce_plug(std::move(piece));
    } else if (devices().empty() && errcode != ErrorCode::Success) {
        if (const auto manager = m_manager.lock()) {
            manager->report_unreported_error("CombinerBus::onPlug");
        }
    }
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo, "CombinerBus::onPlug exit");
}

void CombinerBus::onUnplug(std::shared_ptr<IHardwareDevice> piece) {
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                "CombinerBus::onUnplug enter (pid = 0x%x)", piece->pid());
    // The piece's own unplug goes out first, even for a piece that was never plugged through this
    // bus alone.
    produce_unplug(piece);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        const auto device = *it;
        // The next position is taken before the erase, so erasing the current entry does not break
        // the loop.
        const auto next = std::next(it);
        const bool was_whole = device->whole();
        // A true result from remove_piece means the combined device is dropped from the set.
        if (device->remove_piece(piece)) {
            DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                        "CombinerBus::onUnplug removing device");
            m_devices.erase(it);
        }
        // A device that was whole before this piece left and is no longer whole is unplugged,
        // whether or not it was dropped from the set.
        if (was_whole && !device->whole()) {
            DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                        "CombinerBus::onUnplug producing unPlug event for combined device");
            produce_unplug(device);
        }
        it = next;
    }
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo, "CombinerBus::onUnplug exit");
}

void CombinerBus::onPowerChange(bool standBy) {
    DEVIO_TRACE(combiner_bus_detail::kTag, combiner_bus_detail::kInfo,
                "CombinerBus::onPowerChange(standBy=%d)", standBy ? 1 : 0);
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [](IIHardwareBus::PlugUnplug* target) { target->onPowerChange(false); },
        "CombinerBus::PlugUnplug::onPowerChange");
}

void CombinerBus::produce_plug(std::shared_ptr<IHardwareDevice> device) {
    // The device is moved into the event, and each PlugUnplug subscriber receives it through
    // onPlug.
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [device = std::move(device)](IIHardwareBus::PlugUnplug* target) { target->onPlug(device); },
        "CombinerBus::PlugUnplug::onPlug");
}

void CombinerBus::produce_unplug(std::shared_ptr<IHardwareDevice> device) {
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [device = std::move(device)](IIHardwareBus::PlugUnplug* target) { target->onUnplug(device); },
        "CombinerBus::PlugUnplug::onUnplug");
}

} // namespace devio
