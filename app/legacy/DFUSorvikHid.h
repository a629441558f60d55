#pragma once

#include "app/legacy/DFUPageBufferHid.h"

namespace legacy {

// The page-buffer bootloader engine that reports progress in points, as the direct-write one does,
// each signature piece counting; without a signature it reports 99 before the finish.
class CDFUSorvikHid : public CDFUPageBufferHid {
public:
    static constexpr std::int32_t kBeforeFinish = 99;

    using CDFUPageBufferHid::CDFUPageBufferHid;

protected:
    void BeforeSignature(DFUStats& stats) override;
    void WithoutSignature(DFUStats& stats) override;
    bool SignatureCountsPackets() const override { return true; }
    FirmwareVersion FallbackVersion() const override;
};

} // namespace legacy
