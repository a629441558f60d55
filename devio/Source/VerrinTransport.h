#pragma once

#include <memory>
#include <vector>

#include "devio/Source/AdapterDevice.h"

namespace devio {

// The lower Verrin++ framing. Out: report id, prefix, optional length byte, body (the device index is
// not sent). In: the prefix and length byte are stripped and the report handed up as 0x12 FF body.
// No lock: its fields are fixed at construction and every call works on its own copy.
class VerrinTransport : public AdapterDevice {
public:
    VerrinTransport(std::shared_ptr<IHardwareDevice> device, std::vector<Byte> prefix, bool with_length);
    ~VerrinTransport() override = default;

    // Refuses a report without a device index (under 2 bytes) with WriteTooShort.
    future<void> write(std::vector<Byte> report, bool need_read) override;
    void onRead(std::vector<Byte> report, unsigned int number, unsigned int length) override;

private:
    const std::vector<Byte> m_prefix;
    const bool m_with_length;
};

} // namespace devio
