/*
 * A write splits the report into packets and writes them strictly one after another through a
 * chain of futures. Each packet carries a copy of the report's header, a control byte and a slice
 * of the body. Reads check each packet against the expected sequence. Bodies are collected under
 * the mutex until a packet without the more bit arrives, and the whole report then goes up. A
 * report too short for a control byte, and a fast disconnect, drop any partial report.
 */
#include "devio/Source/VerrinPacketLayer.h"

#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace verrin_packet_layer_detail {

constexpr const char* kTag = "VerrinPacketLayer";
constexpr unsigned kInfo = 2;
// Keeping the sequence under 128 lets it fit the control byte's upper seven bits once shifted
// left.
constexpr std::uint32_t kSequenceCount = 128;
constexpr std::uint32_t kSmallestPacketSize = 2; // the control byte and one body byte
constexpr Byte kMoreBit = 1;


// Example: sequence 3 with more gives 0x07; the last packet at sequence 3 gives 0x06.
Byte control_byte(std::uint32_t sequence, bool more) {
    return static_cast<Byte>((sequence << 1) | (more ? kMoreBit : 0));
}

// Packets go out strictly in order: each write starts once the one before it has succeeded. The
// chain holds the inner device, so a packet layer destroyed meanwhile still finishes the report.
future<void> chain_write(future<void> chain, std::shared_ptr<IHardwareDevice> device, std::vector<Byte> packet,
                         bool need_read) {
    return chain.then([device = std::move(device), packet = std::move(packet), need_read](future<void> previous) {
        // A failure of the previous packet is rethrown here, so the packets after it are not
        // written and the whole chain fails.
        previous.get();
        return device->write(packet, need_read);
    });
}

} // namespace verrin_packet_layer_detail

VerrinPacketLayer::VerrinPacketLayer(std::shared_ptr<IHardwareDevice> device, unsigned int packet_size,
                                     unsigned int header_size)
    : AdapterDevice(std::move(device)), m_packet_size(packet_size), m_header_size(header_size) {}

future<void> VerrinPacketLayer::write(std::vector<Byte> report, bool need_read) {
    if (m_packet_size < verrin_packet_layer_detail::kSmallestPacketSize) {
        return record_and_fail({ErrorCode::Failure, "packet size under 2"});
    }
    if (report.size() < m_header_size) {
        return record_and_fail(ErrorCode::WriteTooShort);
    }
    trace_report(verrin_packet_layer_detail::kTag, "0x%x original [W] was: %s", report);
    const std::size_t header = m_header_size;
    // packet_size counts the control byte and the body, not the copied header.
    const std::size_t capacity = m_packet_size - 1;
    const auto packet = [&](std::size_t offset, std::size_t count, std::uint32_t sequence, bool more) {
        std::vector<Byte> bytes(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(header));
        bytes.push_back(verrin_packet_layer_detail::control_byte(sequence, more));
        const auto from = report.begin() + static_cast<std::ptrdiff_t>(offset);
        bytes.insert(bytes.end(), from, from + static_cast<std::ptrdiff_t>(count));
        trace_report(verrin_packet_layer_detail::kTag, "0x%x converted [W] to: %s", bytes);
        return bytes;
    };
    future<void> chain = make_ready_future();
    std::size_t offset = header;
    std::uint32_t sequence = 0;
    // Compared as what is left against one packet's body, so no sum can wrap.
    while (report.size() - offset > capacity) {
        chain = verrin_packet_layer_detail::chain_write(std::move(chain), inner_shared(),
                                                        packet(offset, capacity, sequence, true), need_read);
        offset += capacity;
        sequence = (sequence + 1) % verrin_packet_layer_detail::kSequenceCount;
    }
    // A report of only its header still sends one packet: the header and control byte 0x00.
    return verrin_packet_layer_detail::chain_write(
        std::move(chain), inner_shared(), packet(offset, report.size() - offset, sequence, false), need_read);
}

void VerrinPacketLayer::reset_assembly() {
    std::lock_guard lock(m_mutex);
    m_expected_sequence = 0;
    m_buffer.clear();
}

void VerrinPacketLayer::onRead(std::vector<Byte> report, unsigned int number, unsigned int length) {
    // No control byte: not a packet, handed up as it came.
    if (report.size() < std::size_t{m_header_size} + 1) {
        reset_assembly();
        produce_read(std::move(report), number, length, "VerrinPacketLayer::Read::onRead");
        return;
    }
    const Byte control = report[m_header_size];
    const std::uint32_t sequence = control >> 1;
    const bool more = (control & verrin_packet_layer_detail::kMoreBit) != 0;
    DEVIO_TRACE(verrin_packet_layer_detail::kTag, verrin_packet_layer_detail::kInfo,
                "sequence is %d, more is %d", static_cast<int>(sequence), more ? 1 : 0);
    std::vector<Byte> message;
    {
        std::lock_guard lock(m_mutex);
        // Sequence 0 always begins a new report. Any partial one is dropped, and the header is
        // taken from this packet.
        if (sequence == 0) {
            m_expected_sequence = 0;
            m_buffer.assign(report.begin(), report.begin() + m_header_size);
        }
        // A gap or a repeat drops only this packet. The partial report waits for the expected
        // sequence or a new sequence 0.
        if (sequence != m_expected_sequence) {
            DEVIO_TRACE(verrin_packet_layer_detail::kTag, verrin_packet_layer_detail::kInfo,
                        "ignoring packet with wrong sequence number, expecting %d",
                        static_cast<int>(m_expected_sequence));
            return;
        }
        m_buffer.insert(m_buffer.end(), report.begin() + m_header_size + 1, report.end());
        if (more) {
            DEVIO_TRACE(verrin_packet_layer_detail::kTag, verrin_packet_layer_detail::kInfo,
                        "response size now %zu", m_buffer.size());
            m_expected_sequence = (sequence + 1) % verrin_packet_layer_detail::kSequenceCount;
            return;
        }
        DEVIO_TRACE(verrin_packet_layer_detail::kTag, verrin_packet_layer_detail::kInfo,
                    "final response size %zu", m_buffer.size());
        m_expected_sequence = 0;
        // The swap leaves m_buffer empty for the next report, so produce_read runs outside the
        // lock.
        message.swap(m_buffer);
    }
    // Empty only when the header size is 0 and every body was empty.
    if (message.empty()) {
        return;
    }
    trace_report(verrin_packet_layer_detail::kTag, "0x%x converted [R] to: %s", message);
    // The length sent up is the reassembled size, not the last packet's length.
    const auto size = static_cast<unsigned int>(message.size());
    produce_read(std::move(message), number, size, "VerrinPacketLayer::Read::onRead");
}

// Clearing here keeps packets that arrive after the disconnect from completing a report cut off by
// it.
void VerrinPacketLayer::onFastDisconnect() {
    reset_assembly();
    produce_fast_disconnect("VerrinPacketLayer::FastDisconnect::onFastDisconnect");
}

} // namespace devio
