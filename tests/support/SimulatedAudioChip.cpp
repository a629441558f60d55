/*
 * Simulates the chip's feature-report exchange, where set stores a command's reply and later gets
 * hand it out. set echoes the command padded or cut to 14 bytes, reads the command byte (3), the
 * operation (4), a little-endian address (6) and a value (10), and acts on three cases: storing or
 * reading the notification switch, storing to the reset address, and reading the link address. get
 * marks the pending reply done or not yet by the Reply mode and counts the gets made for it. A set
 * that arrives before the previous reply was collected as done is counted as an overlap. One mutex
 * guards all state.
 */
#include "support/SimulatedAudioChip.h"

namespace testsupport {

namespace simulated_audio_chip_detail {

constexpr std::size_t kDoneByte = 1;
constexpr std::size_t kCommandByte = 3;
constexpr std::size_t kOperationByte = 4;
constexpr std::size_t kAddressByte = 6;
constexpr std::size_t kValueByte = 10;

constexpr std::uint8_t kMemoryCommand = 0x40;
constexpr std::uint8_t kLinkCommand = 0x1A;
constexpr std::uint8_t kStore = 3;
constexpr std::uint8_t kRead = 4;
constexpr std::uint32_t kNotificationSwitch = 0x30000000;
constexpr std::uint32_t kResetAddress = 0x20000000;
constexpr std::uint32_t kLinkAddress = 0x2D;

// Reads a little-endian 32-bit value starting at `at`. Bytes past the vector's end count as zero,
// so a two-byte tail {0x34, 0x12} gives 0x1234.
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// Writes without a bounds check, so callers need at + 4 <= size. This holds for kValueByte 10 in a
// 14-byte reply.
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace simulated_audio_chip_detail

bool SimulatedAudioChip::set(const std::vector<std::uint8_t>& command) {
    std::lock_guard lock(m_mutex);
    // Recorded even when the set then fails, so commands() shows every attempt.
    m_commands.push_back(command);
    if (m_failSets) {
        return false;
    }
    // m_collected is false while the previous reply has not been read as done, so this set counts
    // as an overlap.
    if (!m_collected) {
        ++m_overlaps;
    }
    std::vector<std::uint8_t> reply = command;
    // Resizing to 14 bytes makes every field offset readable, whether the command was shorter or
    // longer. The reply starts as an echo of the command.
    reply.resize(kCommandSize, 0);
    const std::uint8_t what = reply[simulated_audio_chip_detail::kCommandByte];
    const std::uint8_t operation = reply[simulated_audio_chip_detail::kOperationByte];
    const std::uint32_t address =
        simulated_audio_chip_detail::le32(reply, simulated_audio_chip_detail::kAddressByte);
    const std::uint32_t value =
        simulated_audio_chip_detail::le32(reply, simulated_audio_chip_detail::kValueByte);
    // A read of the switch writes its current value into the reply. Any other operation on it
    // leaves the echo unchanged.
    if (what == simulated_audio_chip_detail::kMemoryCommand &&
        address == simulated_audio_chip_detail::kNotificationSwitch) {
        if (operation == simulated_audio_chip_detail::kStore) {
            m_notifications = value;
        } else if (operation == simulated_audio_chip_detail::kRead) {
            simulated_audio_chip_detail::put_le32(reply, simulated_audio_chip_detail::kValueByte,
                                                  m_notifications);
        }
    } else if (what == simulated_audio_chip_detail::kMemoryCommand &&
               address == simulated_audio_chip_detail::kResetAddress &&
               operation == simulated_audio_chip_detail::kStore) {
        ++m_resets;
    } else if (what == simulated_audio_chip_detail::kLinkCommand &&
               address == simulated_audio_chip_detail::kLinkAddress &&
               operation == simulated_audio_chip_detail::kRead) {
        simulated_audio_chip_detail::put_le32(reply, simulated_audio_chip_detail::kValueByte,
                                              m_linked ? 1 : 0);
    }
    // The new reply replaces any uncollected one and restarts the count of gets made for it.
    m_pending = std::move(reply);
    m_pendingGets = 0;
    m_collected = false;
    return true;
}

std::optional<std::vector<std::uint8_t>> SimulatedAudioChip::get() {
    std::lock_guard lock(m_mutex);
    ++m_gets;
    if (m_failGets) {
        return std::nullopt;
    }
    // Before any set, the answer is an all-zero 14-byte report carrying only the report id.
    if (m_pending.empty()) {
        std::vector<std::uint8_t> nothing(kCommandSize, 0);
        nothing[0] = kReportId;
        return nothing;
    }
    // Never is never done. For Late with m_notYet 1, the first get sees 0 >= 1 false and is not
    // done, and the second sees 1 >= 1 and is done. Later gets keep returning the same reply as
    // done.
    const bool done = m_reply == Reply::AtOnce || (m_reply == Reply::Late && m_pendingGets >= m_notYet);
    ++m_pendingGets;
    std::vector<std::uint8_t> reply = m_pending;
    reply[simulated_audio_chip_detail::kDoneByte] = done ? 1 : 0;
    if (done) {
        m_collected = true;
    } else {
        // Not carried out yet: nothing read back either.
        simulated_audio_chip_detail::put_le32(reply, simulated_audio_chip_detail::kValueByte, 0);
    }
    return reply;
}

void SimulatedAudioChip::setReply(Reply reply, std::size_t not_yet) {
    std::lock_guard lock(m_mutex);
    m_reply = reply;
    m_notYet = not_yet;
}

void SimulatedAudioChip::failSets(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failSets = fail;
}

void SimulatedAudioChip::failGets(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failGets = fail;
    // A caller that gave up on a reply starts afresh with its next command.
    m_collected = true;
}

void SimulatedAudioChip::setLinked(bool linked) {
    std::lock_guard lock(m_mutex);
    m_linked = linked;
}

void SimulatedAudioChip::setNotificationsOn(bool on) {
    std::lock_guard lock(m_mutex);
    m_notifications = on ? 1 : 0;
}

bool SimulatedAudioChip::notificationsOn() const {
    std::lock_guard lock(m_mutex);
    return m_notifications == 1;
}

std::size_t SimulatedAudioChip::resets() const {
    std::lock_guard lock(m_mutex);
    return m_resets;
}

std::size_t SimulatedAudioChip::gets() const {
    std::lock_guard lock(m_mutex);
    return m_gets;
}

std::vector<std::vector<std::uint8_t>> SimulatedAudioChip::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::size_t SimulatedAudioChip::overlaps() const {
    std::lock_guard lock(m_mutex);
    return m_overlaps;
}

} // namespace testsupport
