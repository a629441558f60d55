/*
 * Turns page-buffer progress into a percentage of a total equal to the line count plus a truncated
 * 5%. BeginTransfer fixes that total and resets the position. The packet, signature and finish
 * hooks move the position, and each move is reported through SendProgressUpdate. The position
 * always ends at the total once the finish has run.
 */
#include "app/legacy/DFUPikraMerrow.h"

#include <algorithm>

namespace legacy {

namespace dfu_pikra_merrow_detail {

constexpr double kAllowance = 0.05; // the total exceeds the lines by this share

} // namespace dfu_pikra_merrow_detail

void CDFUPikraMerrow::SendProgressUpdate() {
    // Before BeginTransfer, or with no lines, the total is 0 and nothing is reported, which avoids
    // dividing by zero.
    if (m_total == 0) {
        return;
    }
    const auto percent = static_cast<std::int32_t>(std::min<std::uint64_t>(
        std::uint64_t{m_position} * kFullProgress / m_total, static_cast<std::uint64_t>(kFullProgress)));
    SignalProgress(percent);
}

void CDFUPikraMerrow::BeginTransfer(DFUStats&, std::size_t lines) {
    m_position = 0;
    // The allowance is truncated: 210 lines add 10 (10.5 cut down), and 19 lines add none.
    m_total = static_cast<std::uint32_t>(
        lines + static_cast<std::size_t>(static_cast<double>(lines) * dfu_pikra_merrow_detail::kAllowance));
}

void CDFUPikraMerrow::CountPacket(DFUStats& stats, std::size_t lineIndex) {
    ++stats.packetsSent;
    if (--stats.countdown <= 0) {
        stats.countdown = stats.step;
        // The position jumps to the current line's index rather than counting packets.
        m_position = static_cast<std::uint32_t>(lineIndex);
        SendProgressUpdate();
    }
}

void CDFUPikraMerrow::AfterSignature(DFUStats&, std::size_t pieces) {
    m_position += static_cast<std::uint32_t>(pieces);
    SendProgressUpdate();
}

void CDFUPikraMerrow::AfterFinish() {
    m_position = m_total;
    SendProgressUpdate();
}

FirmwareVersion CDFUPikraMerrow::FallbackVersion() const {
    return FamilyVersion(0x24, 0x01);
}

} // namespace legacy
