#pragma once

#include "app/legacy/DFUPageBufferHid.h"

namespace legacy {

// The page-buffer bootloader engine that reports progress in percent of its lines plus a twentieth:
// the position moves to the current line at each progress step and by the signature's pieces at
// once, and to the total after the finish (100).
class CDFUPikraMerrow : public CDFUPageBufferHid {
public:
    using CDFUPageBufferHid::CDFUPageBufferHid;

    void SendProgressUpdate();

protected:
    void BeginTransfer(DFUStats& stats, std::size_t lines) override;
    void CountPacket(DFUStats& stats, std::size_t lineIndex) override;
    void AfterSignature(DFUStats& stats, std::size_t pieces) override;
    void AfterFinish() override;
    bool SignatureCountsPackets() const override { return false; }
    FirmwareVersion FallbackVersion() const override;

private:
    std::uint32_t m_total = 0;
    std::uint32_t m_position = 0;
};

} // namespace legacy
