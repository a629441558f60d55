/*
 * Plays the update side of a simulated device. control() answers the application's DFU-control
 * generation chosen by settings.control_id, and either restarts into the bootloader at once or,
 * for 0x00C3 with the power-cycle action, leaves a switch pending that powerCycle() carries out
 * and timeoutPassed() drops. dfu() then takes an image. The start function records the entity and
 * its first block, and functions 0 to 3 take data packets whose wire number modulo 4 must match
 * the function, each appending up to 16 bytes to m_images for that entity. Answers are status
 * payloads, and a scripted step for a packet number can replace one with silence, an unplug or a
 * wait.
 */
#include "support/SimulatedDfu.h"

#include <algorithm>

#include "app/update/EmbeddedFirmwareLayout.h"

namespace testsupport {

namespace simulated_dfu_detail {

// The bytes a switch request must carry: 0x00C0 expects them at byte 0, the later generations at
// bytes 4 to 6 (kSwitchSize 7 minus their 3).
constexpr std::uint8_t kSignature[] = {0x44, 0x46, 0x55};
constexpr std::uint8_t kReadFunction = 0;
constexpr std::uint8_t kFirstGenerationSwitch = 0;
constexpr std::uint8_t kSwitchFunction = 1;
constexpr std::size_t kSwitchSize = 7; // flag, three bytes, signature
constexpr std::uint8_t kStartFunction = 4;
constexpr std::uint8_t kRestartFunction = 5;
constexpr std::uint8_t kActionAfterPowerCycle = 1;

// Reads past the end as 0, so a short params vector counts as a leave request in switchCommand and
// as entity 0 in the start command.
std::uint8_t at(const SimulatedDfu::Bytes& bytes, std::size_t i) {
    return i < bytes.size() ? bytes[i] : 0;
}

// True only when every signature byte fits from `from` on and matches; a vector too short fails
// before std::equal could read past its end.
bool signedAt(const SimulatedDfu::Bytes& params, std::size_t from) {
    return params.size() >= from + std::size(kSignature) &&
           std::equal(std::begin(kSignature), std::end(kSignature), params.begin() + static_cast<long>(from));
}

// The refusal for an unknown function or an unsigned request: an Error answer of one byte,
// kInvalidArgument, with no restart.
SimulatedDfu::Outcome invalid() {
    return {SimulatedDfu::Outcome::Answer::Error, {SimulatedDfu::kInvalidArgument}, std::nullopt,
            SimulatedDfu::Restart::None, false};
}

} // namespace simulated_dfu_detail

SimulatedDfu::Outcome SimulatedDfu::control(std::uint8_t function, const Bytes& params) {
    // The first generation has no read and no leave: only function 0 with the signature at byte 0
    // is accepted, and it restarts into the bootloader at once with an empty payload.
    if (m_settings.control_id == 0x00C0) {
        // The first generation only asks, with the bare signature.
        if (function != simulated_dfu_detail::kFirstGenerationSwitch ||
            !simulated_dfu_detail::signedAt(params, 0)) {
            return simulated_dfu_detail::invalid();
        }
        return {Outcome::Answer::Payload, {}, std::nullopt, Restart::IntoBootloader, false};
    }
    if (function == simulated_dfu_detail::kReadFunction) {
        return controlRead();
    }
    // Anything but function 1 with the signature at bytes 4 to 6 is refused; e.g. a 6-byte switch
    // fails, since 6 < 4 + 3.
    if (function != simulated_dfu_detail::kSwitchFunction ||
        !simulated_dfu_detail::signedAt(params, simulated_dfu_detail::kSwitchSize -
                                                    std::size(simulated_dfu_detail::kSignature))) {
        return simulated_dfu_detail::invalid();
    }
    return switchCommand(params);
}

SimulatedDfu::Outcome SimulatedDfu::switchCommand(const Bytes& params) {
    // Any nonzero byte 0 asks to enter; 0, or an empty params vector, cancels a pending switch.
    const bool enter = simulated_dfu_detail::at(params, 0) != 0;
    // 0x00C1 answers its switch; the later generations restart without a word.
    const Outcome::Answer answer =
        m_settings.control_id == 0x00C1 ? Outcome::Answer::Payload : Outcome::Answer::None;
    Outcome outcome{answer, {}, std::nullopt, Restart::None, false};
    if (!enter) {
        m_pending_switch = false;
        return outcome;
    }
    // Only 0x00C3 set to switch after a power cycle defers: the switch stays pending and the
    // simulator is asked to arm the time-out, after which powerCycle() or timeoutPassed() settles
    // it.
    if (m_settings.control_id == 0x00C3 &&
        m_settings.action_type == simulated_dfu_detail::kActionAfterPowerCycle) {
        m_pending_switch = true;
        outcome.arm_timeout = true;
        return outcome;
    }
    outcome.restart = Restart::IntoBootloader;
    return outcome;
}

SimulatedDfu::Outcome SimulatedDfu::controlRead() const {
    Bytes payload;
    // Each generation answers its own layout. 0x00C1 gives three bytes with the value in byte 1,
    // and 0x00C2 gives the status in bit 0 of byte 2. Every other id gives seven bytes: the
    // pending flag, the value, the time-out, the action type and three zeros.
    switch (m_settings.control_id) {
    case 0x00C1:
        payload = {0, m_settings.control_value, 0};
        break;
    case 0x00C2:
        payload = {0, 0, static_cast<std::uint8_t>(m_settings.control_status ? 1 : 0)};
        break;
    default:
        payload = {static_cast<std::uint8_t>(m_pending_switch ? 1 : 0), m_settings.control_value,
                   m_settings.timeout_seconds, m_settings.action_type, 0, 0, 0};
        break;
    }
    return {Outcome::Answer::Payload, payload, std::nullopt, Restart::None, false};
}

// Carries out and clears a pending switch; without one, a power cycle changes nothing.
SimulatedDfu::Restart SimulatedDfu::powerCycle() {
    if (!m_pending_switch) {
        return Restart::None;
    }
    m_pending_switch = false;
    return Restart::IntoBootloader;
}

// Packs the packet number big-endian into bytes 0 to 3; e.g. packet 258 gives 00 00 01 02, then
// the status byte.
SimulatedDfu::Outcome SimulatedDfu::status(std::uint32_t packet, std::uint8_t value) const {
    Bytes payload{static_cast<std::uint8_t>(packet >> 24), static_cast<std::uint8_t>(packet >> 16),
                  static_cast<std::uint8_t>(packet >> 8), static_cast<std::uint8_t>(packet), value};
    return {Outcome::Answer::Payload, payload, std::nullopt, Restart::None, false};
}

std::uint32_t SimulatedDfu::lastPacket() const {
    return m_last.value_or(0);
}

const SimulatedDfu::Bytes& SimulatedDfu::image() const {
    // A static empty vector answers for an entity with nothing taken, so the returned reference
    // stays valid.
    static const Bytes none;
    const auto found = m_images.find(m_entity);
    return found == m_images.end() ? none : found->second;
}

std::optional<SimulatedDfu::HeaderVersion> SimulatedDfu::headerVersion(std::uint8_t entity) const {
    namespace layout = firmware_image;
    const auto found = m_images.find(entity);
    // None when the entity was never started or its stored bytes are shorter than the header
    // layout.
    if (found == m_images.end() || found->second.size() < layout::kHeaderSize) {
        return std::nullopt;
    }
    const Bytes& header = found->second;
    return HeaderVersion{static_cast<std::uint16_t>(header[layout::kMajorAt] << 8 | header[layout::kMinorAt]),
                         static_cast<std::uint16_t>(header[layout::kBuildAt] << 8 | header[layout::kBuildAt + 1])};
}

SimulatedDfu::Outcome SimulatedDfu::dfu(std::uint8_t function, const Bytes& params) {
    // A restart sends no answer. It loops back into the bootloader only when a start was taken and
    // the current entity is the soft device; otherwise it goes to the application.
    if (function == simulated_dfu_detail::kRestartFunction) {
        // After its soft device the bootloader comes back for the main image.
        const bool softDevice = m_last && m_entity == firmware_image::kEntitySoftDevice;
        return {Outcome::Answer::None, {}, std::nullopt, softDevice ? Restart::Again : Restart::IntoApplication,
                false};
    }
    if (function == simulated_dfu_detail::kStartFunction) {
        // The entity comes from the header's entity byte. A new start replaces that entity's
        // stored image with at most its first 16 bytes and resets the packet count to 0.
        m_entity = simulated_dfu_detail::at(params, firmware_image::kEntityAt);
        m_images[m_entity].assign(params.begin(),
                                  params.begin() + static_cast<long>(std::min(params.size(), kBlockSize)));
        m_last = 0;
        m_silent = false;
        return status(0, m_settings.start_status);
    }
    // Functions 4 and 5 are handled above, so any other function above 3 is refused.
    if (function > 3) {
        return simulated_dfu_detail::invalid();
    }
    const std::uint32_t packet = lastPacket() + 1;
    // While silent, a resend on the function of the last taken packet stays unanswered; e.g. after
    // packet 5 went unanswered, a resend on function 1 (5 & 3) gets nothing.
    if (m_silent && function == (lastPacket() & 3)) {
        return {}; // the host repeats the packet it got no answer for: still nothing
    }
    m_silent = false;
    // The packet is not taken before any start, or when the function is not the next number modulo
    // 4. The answer repeats the last number with the out-of-turn status; e.g. after packet 3, the
    // next must come on function 0 (4 & 3).
    if (!m_last || function != (packet & 3)) {
        return status(lastPacket(), m_settings.out_of_turn_status);
    }
    Bytes& image = m_images[m_entity];
    image.insert(image.end(), params.begin(), params.begin() + static_cast<long>(std::min(params.size(), kBlockSize)));
    m_last = packet;
    // The image is complete once its stored bytes, the start's header included, reach image_size.
    const bool last_block = image.size() >= m_settings.image_size;
    const std::uint8_t final_status = m_entity == firmware_image::kEntitySoftDevice
                                          ? m_settings.soft_device_final_status
                                          : m_settings.final_status;
    // Packets before the last answer 1, and the last answers the final status for its entity; a
    // step scripted for that packet number overrides both.
    SimDfuStep step = last_block ? SimDfuStep::answer(final_status) : SimDfuStep::answer(1);
    if (const auto scripted = m_steps.find(packet); scripted != m_steps.end()) {
        step = scripted->second;
    }
    switch (step.kind) {
    // Silence and unplugging both keep the packet (m_last has already advanced) and set m_silent,
    // so a resend of it stays unanswered.
    case SimDfuStep::Kind::Silence:
        m_silent = true;
        return {};
    case SimDfuStep::Kind::Unplugged: {
        m_silent = true;
        Outcome outcome;
        outcome.unplugged = true;
        return outcome;
    }
    // The wait status goes out at once; with `then` set, a second status payload for the same
    // packet is returned for the simulator to send later as a notification.
    case SimDfuStep::Kind::Wait: {
        Outcome outcome = status(packet, step.status);
        if (step.then) {
            const std::uint8_t then = *step.then;
            outcome.then = status(packet, then).payload;
        }
        return outcome;
    }
    case SimDfuStep::Kind::Status:
        break;
    }
    return status(packet, step.status);
}

} // namespace testsupport
