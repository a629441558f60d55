#include "support/SimulatedReceiver.h"

#include <utility>

#include "devio/Source/DevioException.h"

namespace testsupport {

namespace {

constexpr int kReceiverBusType = 1;

devio::future<void> receiverGone() {
    const devio::ErrorStatus status(devio::ErrorCode::DeviceRemoved);
    status.extract();
    return devio::make_exceptional_future<void>(devio::DevioExceptionFactory::create(status));
}

} // namespace

const Report SimulatedReceiver::kSetSoftwarePresent{0x10, 0xFF, 0x80, 0x00, 0x00, 0x08, 0x00};
const Report SimulatedReceiver::kClearSoftwarePresent{0x10, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x00};

std::shared_ptr<SimulatedReceiverSlot> SimulatedReceiver::pair(std::shared_ptr<SimulatedHidppDevice> device,
                                                               devio::executor job_queue) {
    device->setBusType(kReceiverBusType);
    return SimulatedReceiverSlot::create(std::move(device), weak_from_this(), std::move(job_queue));
}

bool SimulatedReceiver::softwarePresent() const {
    std::lock_guard lock(m_mutex);
    return m_software_present;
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
                                             std::weak_ptr<SimulatedReceiver> receiver)
    : SimulatedHardwareDevice(key, std::move(sim)), m_receiver(std::move(receiver)) {}

std::shared_ptr<SimulatedReceiverSlot>
SimulatedReceiverSlot::create(std::shared_ptr<SimulatedHidppDevice> sim,
                              std::weak_ptr<SimulatedReceiver> receiver, devio::executor job_queue) {
    auto slot = std::make_shared<SimulatedReceiverSlot>(key(), std::move(sim), std::move(receiver));
    attach(slot, std::move(job_queue));
    return slot;
}

devio::future<void> SimulatedReceiverSlot::set_configured_async() {
    auto owner = m_receiver.lock();
    return owner ? owner->setSoftwarePresent(sim()) : receiverGone();
}

devio::future<void> SimulatedReceiverSlot::shutdown_async() {
    auto owner = m_receiver.lock();
    return owner ? owner->clearSoftwarePresent(sim()) : receiverGone();
}

} // namespace testsupport
