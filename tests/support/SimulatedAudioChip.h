#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace testsupport {

// The audio chip of a Verrin++ dongle as its feature-report channel shows it: 14-byte commands with
// report id 0xF0 go in by a set, the reply comes back by gets. The chip keeps its event-notification
// switch and the dongle's link state, and counts resets. A reply can be done at once, late (the first
// gets say "not yet") or never; sets and gets can be made to fail.
class SimulatedAudioChip {
public:
    enum class Reply { AtOnce, Late, Never };

    static constexpr std::uint8_t kReportId = 0xF0;
    static constexpr std::uint8_t kEventReportId = 0x64;
    static constexpr std::size_t kCommandSize = 14;

    // False when the transfer fails.
    bool set(const std::vector<std::uint8_t>& command);
    // The reply to the last command; none when the transfer fails.
    std::optional<std::vector<std::uint8_t>> get();

    // Late: that many gets answer "not yet" before the one that carries the reply.
    void setReply(Reply reply, std::size_t not_yet = 1);
    void failSets(bool fail);
    void failGets(bool fail);
    void setLinked(bool linked);
    void setNotificationsOn(bool on);

    bool notificationsOn() const;
    std::size_t resets() const;
    std::size_t gets() const;
    std::vector<std::vector<std::uint8_t>> commands() const;
    // Sets that came while the previous command's reply was still to be collected: two callers
    // interleaving their commands.
    std::size_t overlaps() const;

private:
    mutable std::mutex m_mutex; // guards everything below
    Reply m_reply = Reply::AtOnce;
    std::size_t m_notYet = 1;
    bool m_failSets = false;
    bool m_failGets = false;
    bool m_linked = false;
    std::uint32_t m_notifications = 0;
    std::size_t m_resets = 0;
    std::size_t m_gets = 0;
    std::size_t m_overlaps = 0;
    std::vector<std::vector<std::uint8_t>> m_commands;
    std::vector<std::uint8_t> m_pending; // the last command's reply, with its done byte
    std::size_t m_pendingGets = 0;       // gets made for it so far
    bool m_collected = true;
};

} // namespace testsupport
