#include "support/SimulatedReceiver.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "app/legacy/BootloaderCodes.h"
#include "devio/Source/DevioException.h"

namespace testsupport {

namespace {

constexpr int kReceiverBusType = 1;
constexpr std::uint8_t kLegacyIndex = 0xFF;
constexpr std::uint8_t kInvalidValue = 3;
constexpr std::size_t kLongParameters = 16;

template <typename T = void>
devio::future<T> receiverGone() {
    const devio::ErrorStatus status(devio::ErrorCode::DeviceRemoved);
    status.extract();
    return devio::make_exceptional_future<T>(devio::DevioExceptionFactory::create(status));
}

} // namespace

namespace {

constexpr std::uint8_t kShortId = 0x10;
constexpr std::uint8_t kReceiverIndex = 0xFF;
constexpr std::uint8_t kSetShort = 0x80;
constexpr std::uint8_t kGetShort = 0x81;
constexpr std::uint8_t kGetLong = 0x83;
constexpr std::uint8_t kErrorSubId = 0x8F;
constexpr std::uint8_t kInvalidAddress = 0x02;
constexpr std::uint8_t kRegisterZero = 0x00;
constexpr std::uint8_t kConnectionState = 0x02;
constexpr std::uint8_t kPairing = 0xB2;
constexpr std::uint8_t kActivity = 0xB3;
constexpr std::uint8_t kPages = 0xB5;
constexpr std::uint8_t kReplayAll = 0x02;
constexpr std::uint8_t kOpenLock = 0x01;
constexpr std::uint8_t kCloseLock = 0x02;
constexpr std::uint8_t kUnpair = 0x03;
constexpr std::uint8_t kPairingPage = 0x20;
constexpr std::uint8_t kNamePage = 0x40;
constexpr std::uint8_t kPagesPerKind = 0x10;
constexpr std::uint8_t kSerialPage = 0x2F; // serial n at 0x2F + n
constexpr std::uint8_t kSerialPages = 6;
constexpr std::uint8_t kLinkDown = 0x40;
constexpr std::uint8_t kProtocol = 0x04;

// A pairing-record page after its sub-address: the wireless product id in bytes 7 and 8.
std::vector<std::uint8_t> recordOf(int pid) {
    return {0, 0, static_cast<std::uint8_t>(pid >> 8), static_cast<std::uint8_t>(pid & 0xFF)};
}

std::uint8_t at(const Report& report, std::size_t i) {
    return i < report.size() ? report[i] : 0;
}

} // namespace

// The receiver's state, shared with the handlers of its wire, which hold it weakly.
struct SimulatedReceiver::Radio : std::enable_shared_from_this<Radio> {
    struct Slot {
        std::shared_ptr<SimulatedHidppDevice> sim;
        std::uint8_t device_type = 0;
        std::string name;
        std::vector<std::uint8_t> record;
        bool up = true;
    };

    explicit Radio(SimReceiverConfig config)
        : config(config), slots(static_cast<std::size_t>(config.slots)),
          wire(std::make_shared<SimulatedHidppDevice>(receiverConfig(config))) {}

    static SimConfig receiverConfig(const SimReceiverConfig& receiver) {
        SimConfig config;
        config.personality = SimPersonality::Hidpp10;
        config.pid = receiver.pid;
        config.path = receiver.path;
        config.name = "Simulated receiver";
        return config;
    }

    void install() {
        std::weak_ptr<Radio> weak = weak_from_this();
        auto on = [&](std::uint8_t sub_id, std::uint8_t reg, SimReply (Radio::*answer)(const Report&)) {
            wire->onRegister(sub_id, reg, [weak, answer](const Report& request) {
                auto radio = weak.lock();
                if (!radio) {
                    return SimReply::silence();
                }
                radio->deliverLagging();
                return ((*radio).*answer)(request);
            });
        };
        on(kGetShort, kRegisterZero, &Radio::readRegisterZero);
        on(kSetShort, kRegisterZero, &Radio::writeRegisterZero);
        on(kGetShort, kConnectionState, &Radio::readCount);
        on(kSetShort, kConnectionState, &Radio::replayArrivals);
        on(kSetShort, kPairing, &Radio::pairing);
        on(kGetShort, kActivity, &Radio::activityCounters);
        on(kGetLong, kActivity, &Radio::activityCounters);
        on(kGetLong, kPages, &Radio::page);
        wire->routeOtherIndices([weak](const Report& request) {
            if (auto radio = weak.lock()) {
                radio->route(request);
            }
        });
    }

    SimReply readRegisterZero(const Report&) {
        std::lock_guard lock(mutex);
        return SimReply::ok({0x00, register_zero, 0x00});
    }
    SimReply writeRegisterZero(const Report& request) {
        std::lock_guard lock(mutex);
        register_zero = at(request, 5);
        return SimReply::ok();
    }
    SimReply readCount(const Report&) {
        std::lock_guard lock(mutex);
        const auto paired = static_cast<std::uint8_t>(std::count_if(
            slots.begin(), slots.end(), [](const Slot& slot) { return slot.sim != nullptr; }));
        return SimReply::ok({0x00, paired, static_cast<std::uint8_t>(slots.size() - paired)});
    }
    SimReply replayArrivals(const Report& request) {
        if (at(request, 4) != kReplayAll) {
            return SimReply::ok();
        }
        std::vector<Report> arrivals;
        SimReplay how;
        {
            std::lock_guard lock(mutex);
            if (!replays.empty()) {
                how = replays.front();
                if (replays_left > 0 && --replays_left == 0) {
                    replays.clear();
                }
            }
            for (std::size_t i = 0; i < slots.size(); ++i) {
                const int index = static_cast<int>(i);
                if (!slots[i].sim || index == how.missing_slot) {
                    continue;
                }
                arrivals.push_back(arrival(index));
                if (index == how.duplicate_slot) {
                    arrivals.push_back(arrival(index));
                }
            }
        }
        if (how.after_answer) {
            // They come with the next request to the receiver, so that they surely follow the answer.
            std::lock_guard lock(mutex);
            lagging = std::move(arrivals);
            return SimReply::ok();
        }
        for (auto& report : arrivals) {
            wire->sendInput(std::move(report));
        }
        return SimReply::ok();
    }
    void deliverLagging() {
        std::vector<Report> late;
        {
            std::lock_guard lock(mutex);
            late.swap(lagging);
        }
        for (auto& report : late) {
            wire->sendInput(std::move(report));
        }
    }
    SimReply pairing(const Report& request) {
        const std::uint8_t action = at(request, 4);
        if (action == kOpenLock || action == kCloseLock) {
            wire->sendInput({kShortId, kReceiverIndex, 0x4A, static_cast<std::uint8_t>(action == kOpenLock), 0, 0, 0});
            return SimReply::ok();
        }
        if (action != kUnpair) {
            return SimReply::fail(kInvalidAddress);
        }
        // Parameter byte 1 is the device index of the slot.
        const int slot = at(request, 5) - 1;
        std::shared_ptr<SimulatedHidppDevice> gone;
        {
            std::lock_guard lock(mutex);
            if (slot < 0 || slot >= static_cast<int>(slots.size()) || !slots[slot].sim) {
                return SimReply::fail(kInvalidAddress);
            }
            gone = std::move(slots[slot].sim);
            slots[slot] = Slot{};
        }
        wire->sendInput({kShortId, static_cast<std::uint8_t>(slot + 1), 0x40, 0x02, 0, 0, 0});
        return SimReply::ok();
    }
    SimReply activityCounters(const Report&) {
        std::lock_guard lock(mutex);
        std::vector<std::uint8_t> payload = activity;
        payload.resize(std::max<std::size_t>(payload.size(), 16), 0);
        return SimReply::ok(payload);
    }
    SimReply page(const Report& request) {
        const std::uint8_t sub = at(request, 4);
        std::lock_guard lock(mutex);
        const int slot = sub & 0x0F;
        if (sub > kSerialPage && sub <= kSerialPage + kSerialPages) {
            const std::uint32_t serial = serials[sub - kSerialPage];
            return SimReply::ok({sub, static_cast<std::uint8_t>(serial >> 24), static_cast<std::uint8_t>(serial >> 16),
                                 static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial)});
        }
        const bool names = sub >= kNamePage && sub < kNamePage + kPagesPerKind;
        const bool records = sub >= kPairingPage && sub < kPairingPage + kPagesPerKind;
        if ((!names && !records) || slot >= static_cast<int>(slots.size()) || !slots[slot].sim) {
            return SimReply::fail(kInvalidAddress);
        }
        if (records) {
            std::vector<std::uint8_t> payload{sub};
            payload.insert(payload.end(), slots[slot].record.begin(), slots[slot].record.end());
            return SimReply::ok(payload);
        }
        const std::string& name = slots[slot].name;
        std::vector<std::uint8_t> payload{sub, static_cast<std::uint8_t>(name.size())};
        payload.insert(payload.end(), name.begin(), name.end());
        payload.resize(16, 0);
        return SimReply::ok(payload);
    }

    // Under mutex.
    Report arrival(int slot) const {
        const Slot& held = slots[static_cast<std::size_t>(slot)];
        const int pid = held.sim->config().pid;
        return {kShortId, static_cast<std::uint8_t>(slot + 1), 0x41, kProtocol,
                static_cast<std::uint8_t>(held.device_type | (held.up ? 0 : kLinkDown)),
                static_cast<std::uint8_t>(pid & 0xFF), static_cast<std::uint8_t>(pid >> 8)};
    }

    void route(const Report& request) {
        const int slot = at(request, 1) - 1;
        std::shared_ptr<SimulatedHidppDevice> target;
        {
            std::lock_guard lock(mutex);
            if (slot >= 0 && slot < static_cast<int>(slots.size()) && slots[slot].up) {
                target = slots[slot].sim;
            }
        }
        if (!target) {
            wire->sendInput({kShortId, at(request, 1), kErrorSubId, at(request, 2), at(request, 3), kUnreachable, 0});
            return;
        }
        target->write(request);
    }

    const SimReceiverConfig config;
    mutable std::mutex mutex;
    std::vector<Slot> slots;                 // mutex
    std::uint8_t register_zero = 0;          // mutex
    std::vector<SimReplay> replays;          // mutex; one entry, standing or counted
    std::size_t replays_left = 0;            // mutex
    std::vector<std::uint8_t> activity;      // mutex
    std::vector<Report> lagging;             // mutex; arrivals held back until the next request
    std::map<int, std::uint32_t> serials;    // mutex
    const std::shared_ptr<SimulatedHidppDevice> wire;
    std::shared_ptr<SimulatedHardwareDevice> usb; // mutex
};

SimulatedReceiver::SimulatedReceiver() : SimulatedReceiver(SimReceiverConfig{}) {}

SimulatedReceiver::SimulatedReceiver(SimReceiverConfig config) : m_radio(std::make_shared<Radio>(config)) {
    m_radio->install();
}

SimulatedReceiver::~SimulatedReceiver() = default;

SimulatedHidppDevice& SimulatedReceiver::wire() {
    return *m_radio->wire;
}

std::shared_ptr<SimulatedHardwareDevice> SimulatedReceiver::usbDevice(devio::executor job_queue) {
    std::lock_guard lock(m_radio->mutex);
    if (!m_radio->usb) {
        m_radio->usb = SimulatedHardwareDevice::create(m_radio->wire, std::move(job_queue));
    }
    return m_radio->usb;
}

std::shared_ptr<SimulatedHidppDevice> SimulatedReceiver::place(int slot, int pid, std::uint8_t device_type,
                                                               std::string name) {
    SimConfig config;
    config.bus_type = kReceiverBusType;
    config.bus_port = slot + 1;
    config.device_index = static_cast<std::uint8_t>(slot + 1);
    config.pid = pid;
    config.path = m_radio->config.path + ":" + std::to_string(slot);
    config.name = name;
    auto sim = std::make_shared<SimulatedHidppDevice>(config);
    sim->open();
    std::weak_ptr<SimulatedHidppDevice> wire = m_radio->wire;
    sim->setListener({[wire](const Report& answer) {
                          if (auto receiver = wire.lock()) {
                              receiver->sendInput(answer);
                          }
                      },
                      {}});
    std::lock_guard lock(m_radio->mutex);
    m_radio->slots.at(static_cast<std::size_t>(slot)) =
        Radio::Slot{sim, device_type, std::move(name), recordOf(pid), true};
    return sim;
}

std::shared_ptr<SimulatedHidppDevice> SimulatedReceiver::slot(int slot) const {
    std::lock_guard lock(m_radio->mutex);
    return m_radio->slots.at(static_cast<std::size_t>(slot)).sim;
}

void SimulatedReceiver::unplace(int slot) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->slots.at(static_cast<std::size_t>(slot)) = Radio::Slot{};
}

void SimulatedReceiver::link(int slot, bool up) {
    Report announcement;
    {
        std::lock_guard lock(m_radio->mutex);
        m_radio->slots.at(static_cast<std::size_t>(slot)).up = up;
        announcement = m_radio->arrival(slot);
    }
    m_radio->wire->sendInput(std::move(announcement));
}

void SimulatedReceiver::notify(Report report) {
    m_radio->wire->sendInput(std::move(report));
}

void SimulatedReceiver::overwriteRegisterZero(std::uint8_t flags) {
    {
        std::lock_guard lock(m_radio->mutex);
        m_radio->register_zero = flags;
    }
    m_radio->wire->noteRequest({kShortId, kReceiverIndex, kSetShort, kRegisterZero, 0, flags, 0});
    m_radio->wire->sendInput({kShortId, kReceiverIndex, kSetShort, kRegisterZero, 0, 0, 0});
}

std::uint8_t SimulatedReceiver::registerZero() const {
    std::lock_guard lock(m_radio->mutex);
    return m_radio->register_zero;
}

void SimulatedReceiver::replay(SimReplay how, std::size_t count) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->replays = {how};
    m_radio->replays_left = count;
}

void SimulatedReceiver::setPairingRecord(int slot, std::vector<std::uint8_t> page) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->slots.at(static_cast<std::size_t>(slot)).record = std::move(page);
}

void SimulatedReceiver::setSerialNumber(int n, std::uint32_t serial) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->serials[n] = serial;
}

void SimulatedReceiver::setActivity(std::vector<std::uint8_t> counters) {
    std::lock_guard lock(m_radio->mutex);
    m_radio->activity = std::move(counters);
}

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

// --- update registers ------------------------------------------------------------------------------

namespace {
constexpr std::uint8_t kFirmwareInfoRegister = 0xF4;
constexpr std::uint8_t kDfuControlRegister = 0xF5;
constexpr std::uint8_t kUniqueIdRegister = 0xFB;
constexpr std::uint8_t kSetLong = 0x82;
} // namespace

void SimulatedReceiver::setFirmwareEntities(std::vector<SimReceiverEntity> entities, bool every_index) {
    wire().onRegister(kGetLong, kFirmwareInfoRegister, [entities, every_index](const Report& request) {
        const std::size_t index = at(request, 4);
        if (entities.empty() || (index >= entities.size() && !every_index)) {
            return SimReply::fail(kInvalidAddress);
        }
        const SimReceiverEntity& e = entities[std::min(index, entities.size() - 1)];
        std::vector<std::uint8_t> payload(kLongParameters, 0);
        payload[0] = e.type;
        payload[1] = e.major;
        payload[2] = e.minor;
        payload[3] = static_cast<std::uint8_t>(e.build >> 8);
        payload[4] = static_cast<std::uint8_t>(e.build);
        return SimReply::ok(payload);
    });
}

void SimulatedReceiver::setUniqueIdentifier(const std::string& text) {
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    payload.resize(std::max(payload.size(), kLongParameters), 0);
    wire().onRegister(kGetLong, kUniqueIdRegister, [payload](const Report&) { return SimReply::ok(payload); });
}

std::vector<std::vector<std::uint8_t>> SimulatedReceiver::dfuControlWrites() const {
    std::vector<std::vector<std::uint8_t>> writes;
    const auto isWrite = SimulatedHidppDevice::registerAccess(kSetLong, kDfuControlRegister);
    for (const auto& request : m_radio->wire->requests()) {
        if (isWrite(request)) {
            writes.emplace_back(request.begin() + std::min<std::size_t>(4, request.size()), request.end());
        }
    }
    return writes;
}

} // namespace testsupport
