#include "support/SimulatedReceiver.h"

#include <utility>

#include "devio/Source/DevioException.h"

namespace testsupport {

namespace {

constexpr int kReceiverBusType = 1;

template <typename T = void>
devio::future<T> receiverGone() {
    const devio::ErrorStatus status(devio::ErrorCode::DeviceRemoved);
    status.extract();
    return devio::make_exceptional_future<T>(devio::DevioExceptionFactory::create(status));
}

} // namespace

const Report SimulatedReceiver::kSetSoftwarePresent{0x10, 0xFF, 0x80, 0x00, 0x00, 0x08, 0x00};
const Report SimulatedReceiver::kClearSoftwarePresent{0x10, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00};

std::shared_ptr<SimulatedReceiverSlot> SimulatedReceiver::pair(std::shared_ptr<SimulatedHidppDevice> device,
                                                               devio::executor job_queue) {
    device->setBusType(kReceiverBusType);
    std::lock_guard lock(m_mutex);
    auto slot =
        SimulatedReceiverSlot::create(std::move(device), weak_from_this(), ++m_slots, std::move(job_queue));
    slot->setBus(std::weak_ptr<devio::IHardwareBus>(shared_from_this()));
    m_paired.push_back(slot);
    return slot;
}

void SimulatedReceiver::setPairingMethod(int method) {
    std::lock_guard lock(m_mutex);
    m_pairing_method = method;
}

int SimulatedReceiver::pairing_method() {
    std::lock_guard lock(m_mutex);
    return m_pairing_method;
}

std::vector<std::shared_ptr<devio::IHardwareDevice>> SimulatedReceiver::devices() {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<devio::IHardwareDevice>> held;
    for (const auto& slot : m_paired) {
        if (auto device = slot.lock()) {
            held.push_back(std::move(device));
        }
    }
    return held;
}

bool SimulatedReceiver::softwarePresent() const {
    std::lock_guard lock(m_mutex);
    return m_software_present;
}

void SimulatedReceiver::setPairingRecords(int slot, PairingRecords records) {
    std::lock_guard lock(m_mutex);
    m_records[slot] = records;
}

void SimulatedReceiver::failPairingReads(std::optional<devio::ErrorCode> code) {
    std::lock_guard lock(m_mutex);
    m_read_failure = code;
}

int SimulatedReceiver::pairingReads() const {
    std::lock_guard lock(m_mutex);
    return m_pairing_reads;
}

SimulatedReceiver::PairingRecords SimulatedReceiver::readPairingRecords(int slot) {
    std::lock_guard lock(m_mutex);
    ++m_pairing_reads;
    if (m_read_failure) {
        const devio::ErrorStatus status(*m_read_failure);
        status.extract();
        std::rethrow_exception(devio::DevioExceptionFactory::create(status));
    }
    return m_records[slot];
}

devio::future<void> SimulatedReceiver::setSoftwarePresent(SimulatedHidppDevice& wire) {
    return writeBit(wire, true);
}

devio::future<void> SimulatedReceiver::clearSoftwarePresent(SimulatedHidppDevice& wire) {
    return writeBit(wire, false);
}

devio::future<void> SimulatedReceiver::writeBit(SimulatedHidppDevice& wire, bool present) {
    {
        std::lock_guard lock(m_mutex);
        if (m_software_present == present) {
            return devio::make_ready_future();
        }
        m_software_present = present;
    }
    wire.noteRequest(present ? kSetSoftwarePresent : kClearSoftwarePresent);
    return devio::make_ready_future();
}

SimulatedReceiverSlot::SimulatedReceiverSlot(Key key, std::shared_ptr<SimulatedHidppDevice> sim,
                                             std::weak_ptr<SimulatedReceiver> receiver, int slot)
    : SimulatedHardwareDevice(key, std::move(sim)), m_receiver(std::move(receiver)), m_slot(slot) {}

std::shared_ptr<SimulatedReceiverSlot>
SimulatedReceiverSlot::create(std::shared_ptr<SimulatedHidppDevice> sim,
                              std::weak_ptr<SimulatedReceiver> receiver, int slot,
                              devio::executor job_queue) {
    auto made = std::make_shared<SimulatedReceiverSlot>(key(), std::move(sim), std::move(receiver), slot);
    attach(made, std::move(job_queue));
    return made;
}

devio::future<void> SimulatedReceiverSlot::set_configured_async() {
    auto owner = m_receiver.lock();
    return owner ? owner->setSoftwarePresent(sim()) : receiverGone();
}

devio::future<void> SimulatedReceiverSlot::shutdown_async() {
    auto owner = m_receiver.lock();
    return owner ? owner->clearSoftwarePresent(sim()) : receiverGone();
}

template <typename Record>
devio::future<Record> SimulatedReceiverSlot::keptOrRead(std::optional<Record>& kept,
                                                        Record SimulatedReceiver::PairingRecords::*which) {
    std::lock_guard lock(m_mutex);
    if (!kept) {
        auto owner = m_receiver.lock();
        if (!owner) {
            return receiverGone<Record>();
        }
        try {
            kept = owner->readPairingRecords(m_slot).*which; // the first record obtained stays
        } catch (const devio::DevioException&) {
            return devio::make_exceptional_future<Record>(std::current_exception());
        }
    }
    return devio::make_ready_future(*kept);
}

devio::future<devio::PairingInfo> SimulatedReceiverSlot::pairing_info() {
    return keptOrRead(m_pairing, &SimulatedReceiver::PairingRecords::pairing);
}

devio::future<devio::BleProPairing::Info> SimulatedReceiverSlot::ble_pro_pairing_info() {
    return keptOrRead(m_ble_pro, &SimulatedReceiver::PairingRecords::ble_pro);
}

} // namespace testsupport
