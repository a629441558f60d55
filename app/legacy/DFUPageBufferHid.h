#pragma once

#include "app/legacy/DFUPureHid.h"

namespace legacy {

// What the two page-buffer bootloader engines share: one erase of the whole application area, the
// image as 128-byte pages of eight 16-byte lines loaded into the bootloader's page buffer and then
// programmed, the signature in 0xE0 pieces and a finish command last. Their progress reports and
// version fallbacks differ (CDFUSorvikHid, CDFUPikraMerrow).
//
// A failed image step keeps its 12 even when the signature and the finish go through after it.
class CDFUPageBufferHid : public CDFUPureHid {
public:
    static constexpr unsigned kEraseWaitMs = 2000;
    static constexpr unsigned kPrepareWaitMs = 100;
    static constexpr unsigned kSignedFinishWaitMs = 30000;
    static constexpr unsigned kUnsignedFinishWaitMs = 1000;
    static constexpr std::size_t kLinesPerPage = 8;
    static constexpr std::size_t kLineLength = 16;

    using CDFUPureHid::CDFUPureHid;

    ML_STATUS EraseFlash() override;
    ML_STATUS DFUDownloadProcedure(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats) override;
    ML_STATUS WriteDfuSignature(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats) override;
    FirmwareVersion GetDUDFirmwareVersion() override;

protected:
    bool WindowUsable() const override;
    // Line k of each group of eight lies at the group's address + 16k, every group starts on a page
    // and all but the last are whole, no line is longer than 16 bytes and only the last may be short.
    std::string LinesUnusable(const std::vector<DataLine>& lines) const override;

    // Around the transfer: before the image, before and after the signature (after it whatever its
    // outcome), in place of a missing signature, and after the finish.
    virtual void BeginTransfer(DFUStats&, std::size_t /*lines*/) {}
    virtual void BeforeSignature(DFUStats&) {}
    virtual void AfterSignature(DFUStats&, std::size_t /*pieces*/) {}
    virtual void WithoutSignature(DFUStats&) {}
    virtual void AfterFinish() {}
    // Whether each signature piece counts towards the progress.
    virtual bool SignatureCountsPackets() const = 0;
    // The version reported when the bootloader names none.
    virtual FirmwareVersion FallbackVersion() const = 0;
    // The receiver family's own version with that major and minor, build 1.
    static FirmwareVersion FamilyVersion(std::uint8_t major, std::uint8_t minor);

private:
    ML_STATUS WriteImage(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats);
};

} // namespace legacy
