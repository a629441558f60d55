#include "support/SimulatedReceiver.h"

#include <algorithm>
#include <utility>

#include "app/legacy/BootloaderCodes.h"
#include "devio/Source/DevioException.h"

namespace testsupport {

namespace {

constexpr int kReceiverBusType = 1;
constexpr std::uint8_t kGetShort = 0x81;
constexpr std::uint8_t kSetShort = 0x80;
constexpr std::uint8_t kGetLong = 0x83;
constexpr std::uint8_t kLegacyIndex = 0xFF;
constexpr std::uint8_t kInvalidValue = 3;
constexpr std::size_t kLongParameters = 16;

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

Report SimulatedReceiver::legacyNotification(std::uint8_t index, std::uint8_t sub_id, std::uint8_t p0, std::uint8_t p1,
                                             std::uint8_t p2) {
    return {0x10, index, sub_id, p0, p1, p2, 0x00};
}

std::shared_ptr<SimulatedHidppDevice> SimulatedReceiver::legacy(LegacyReceiverAnswers answers) {
    SimConfig config;
    config.personality = SimPersonality::Hidpp10;
    config.device_index = kLegacyIndex;
    config.name = "Simulated receiver of an older family";
    auto sim = std::make_shared<SimulatedHidppDevice>(config);
    auto item = [](std::uint8_t number, std::uint16_t value) {
        return std::vector<std::uint8_t>{number, static_cast<std::uint8_t>(value >> 8),
                                         static_cast<std::uint8_t>(value & 0xFF)};
    };
    sim->onRegister(kGetShort, 0xF1, [answers, item](const Report& request) {
        switch (request.size() > 4 ? request[4] : 0) {
        case 1:
            return SimReply::ok({1, answers.major, answers.minor});
        case 2:
            return SimReply::ok(item(2, answers.build));
        case 3:
            return answers.variant ? SimReply::ok(item(3, *answers.variant)) : SimReply::fail(kInvalidValue);
        case 4:
            return SimReply::ok({4, answers.bootloader_major, answers.bootloader_minor});
        default:
            return SimReply::fail(kInvalidValue);
        }
    });
    sim->onRegister(kGetLong, 0xB5, [answers](const Report& request) {
        std::vector<std::uint8_t> identity(kLongParameters, 0);
        identity[0] = request.size() > 4 ? request[4] : 0;
        std::copy(answers.serial.begin(), answers.serial.end(), identity.begin() + 1);
        return SimReply::ok(identity);
    });
    sim->setLongRegister(0xB3, std::vector<std::uint8_t>(kLongParameters, 0));
    sim->setShortRegister(0x00, {0x00, 0x00, 0x00});
    sim->setShortRegister(0x02, {0x00, static_cast<std::uint8_t>(answers.paired), 0x00});
    std::weak_ptr<SimulatedHidppDevice> weak = sim;
    const int announced = answers.announced < 0 ? answers.paired : answers.announced;
    sim->onRegister(kSetShort, 0x02, [weak, announced](const Report& request) {
        const bool announce = request.size() > 4 && request[4] == 0x02;
        if (const auto self = weak.lock(); self && announce) {
            for (int index = 1; index <= announced; ++index) {
                self->sendInput(legacyNotification(static_cast<std::uint8_t>(index), 0x41, 0x04));
            }
        }
        return SimReply::ok();
    });
    sim->onRegister(kSetShort, legacy::kBootloaderEntryRegister, [answers](const Report& request) {
        const bool entry = request.size() >= 7 &&
                           std::equal(legacy::kBootloaderEntryCode.begin(), legacy::kBootloaderEntryCode.end(),
                                      request.begin() + 4);
        if (entry && answers.on_bootloader_entry) {
            answers.on_bootloader_entry();
        }
        return SimReply::ok();
    });
    return sim;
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
