#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devio/Source/AdapterDevice.h"

namespace devio {

// The upper Verrin++ framing: cuts each written report into packets of the report's header, a
// control byte (sequence << 1 | more) and at most packet_size - 1 body bytes, written one after
// another; and reassembles incoming packets into one report.
class VerrinPacketLayer : public AdapterDevice {
public:
    VerrinPacketLayer(std::shared_ptr<IHardwareDevice> device, unsigned int packet_size, unsigned int header_size);
    ~VerrinPacketLayer() override = default;

    // Refuses a report shorter than the header (WriteTooShort) and every report while the packet size
    // leaves no room for a body byte (Failure).
    future<void> write(std::vector<Byte> report, bool need_read) override;
    void onRead(std::vector<Byte> report, unsigned int number, unsigned int length) override;
    void onFastDisconnect() override;

private:
    void reset_assembly();

    const std::uint32_t m_packet_size;
    const std::uint32_t m_header_size;
    std::mutex m_mutex;
    std::vector<Byte> m_buffer;             // guarded by m_mutex: header of the first packet, then bodies
    std::uint32_t m_expected_sequence = 0;  // guarded by m_mutex
};

} // namespace devio
