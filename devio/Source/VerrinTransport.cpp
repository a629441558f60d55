/*
 * Converts between HID++ reports above and Verrin++ frames below. On a write, the device index is
 * removed and the prefix and optional length byte are placed after the report id before the report
 * goes down. On a read, any report of at least a full frame loses them and is rebuilt in HID++
 * form; shorter ones go up unchanged.
 */
#include "devio/Source/VerrinTransport.h"

#include <utility>

#include "devio/Source/FailedFuture.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace verrin_transport_detail {

constexpr const char* kTag = "VerrinTransport";
constexpr std::size_t kHidppHeaderSize = 2; // report id and device index

} // namespace verrin_transport_detail

VerrinTransport::VerrinTransport(std::shared_ptr<IHardwareDevice> device, std::vector<Byte> prefix, bool with_length)
    : AdapterDevice(std::move(device)), m_prefix(std::move(prefix)), m_with_length(with_length) {}

future<void> VerrinTransport::write(std::vector<Byte> report, bool need_read) {
    if (report.size() < verrin_transport_detail::kHidppHeaderSize) {
        return record_and_fail(ErrorCode::WriteTooShort);
    }
    trace_report(verrin_transport_detail::kTag, "0x%x original [W] was: %s", report);
    // The index goes first, so the length byte counts only the bytes after the report id.
    report.erase(report.begin() + hidpp::kDeviceIndexByte);
    auto after_id = report.begin() + 1;
    if (m_with_length) {
        // insert returns the new length byte's position, so the prefix lands before it. Example: a
        // 4-byte report with a one-byte prefix keeps 3 bytes and goes out as id, prefix, 02, then
        // two body bytes.
        after_id = report.insert(after_id, static_cast<Byte>(report.size() - 1));
    }
    report.insert(after_id, m_prefix.begin(), m_prefix.end());
    trace_report(verrin_transport_detail::kTag, "0x%x converted [W] to: %s", report);
    return inner().write(std::move(report), need_read);
}

void VerrinTransport::onRead(std::vector<Byte> report, unsigned int number, unsigned int length) {
    const std::size_t frame = 1 + m_prefix.size() + (m_with_length ? 1 : 0);
    if (report.size() >= frame) {
        trace_report(verrin_transport_detail::kTag, "0x%x original [R] was: %s", report);
        report.erase(report.begin() + 1, report.begin() + 1 + static_cast<std::ptrdiff_t>(m_prefix.size()));
        if (m_with_length) {
            // The length byte sets the body size: the report is cut to it, or padded with zeros
            // when it claims more bytes than arrived.
            const std::size_t body = report[1];
            report.erase(report.begin() + 1);
            report.resize(1 + body, 0);
        }
        report.insert(report.begin() + 1, hidpp::kDeviceIndexSelf);
        report[hidpp::kReportIdByte] = hidpp::kVeryLongReportId;
        trace_report(verrin_transport_detail::kTag, "0x%x converted [R] to: %s", report);
    }
    // The length passed up is the one received from below, not the converted size.
    produce_read(std::move(report), number, length, "VerrinTransport::Read::onRead");
}

} // namespace devio
