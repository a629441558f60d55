#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/legacy/DFUProtocol.h"
#include "app/legacy/HidDevice.h"
#include "app/legacy/IntelHex.h"

namespace legacy {

// One piece of image to write (one HEX data line) or one 16-byte piece of the signature.
struct DataLine {
    static constexpr std::size_t kMaxLength = HidDFUCommand::kDataSize;
    std::uint8_t length = 0;
    std::uint16_t address = 0; // signature pieces: the offset within the signature
    std::uint8_t data[kMaxLength] = {};
};

// The counters of one bootloader transfer.
struct DFUStats {
    std::int32_t step = 1;      // packets per progress point
    std::int32_t countdown = 1; // packets left until the next point
    std::int32_t packetsSent = 0;
    std::int32_t progress = 0; // points reached
    std::int32_t packetFailures = 0;
    std::int32_t restarts = 0;
};

// Updates a receiver through its HID bootloader: into the bootloader through register 0xF0, the
// flash window, page erases, the image's lines written one by one with the line at address 0 held
// back, the signature, and last the image's first byte, which lets the bootloader check and start
// the new firmware.
//
// Its handles, as the worker fills them: the receiver is `deviceHandle`, the bootloader device
// `receiverHandle` (0 until it is known), and progress and milestones go out under `targetHandle`.
//
// Image and signature are checked before anything on the device changes: the HEX before the
// receiver is switched, its lines against the window before the first erase. A refused image is
// traced in the engine log with the reason, so that a damaged file can be told from one this
// bootloader does not take.
class CDFUPureHid : public DFUHostToReceiver {
public:
    // Milestones (ML_EVENT_DFU_MILESTONE).
    static constexpr std::uint64_t kMilestoneInitialize = 5;
    static constexpr std::uint64_t kMilestoneBootloaderReady = 6;
    static constexpr std::uint64_t kMilestoneExecute = 1;
    static constexpr std::uint64_t kMilestoneFinalWrites = 3;
    static constexpr std::uint64_t kMilestoneUninitialize = 8;
    static constexpr std::int32_t kFullProgress = 100;

    // Command waits, in milliseconds. A bootloader answers within 50 ms, but on a loaded host its
    // answer may reach us much later: a command waits up to a second for it, and is never sent again.
    static constexpr unsigned kAnswerWaitMs = 1000;
    static constexpr unsigned kEraseWaitMs = 100;
    static constexpr unsigned kFirstLineWaitMs = 500;
    static constexpr unsigned kSignedCommitWaitMs = 30000;
    static constexpr unsigned kUnsignedCommitWaitMs = 500;
    static constexpr std::size_t kSignaturePiece = 16;
    static constexpr std::size_t kSignatureLimit = 0x110;

    explicit CDFUPureHid(std::uint32_t flags);

    ML_STATUS InitializeDFU() override;
    ML_STATUS ExecuteDFU(SFirmware* image, SFirmware* signature) override;
    ML_STATUS UninitializeDFU() override;
    ML_STATUS ExecuteRecoveryProcedure(ML_STATUS failure) override;
    ML_STATUS ReadDUDInfos(FirmwareVersion* version, ML_HANDLE* deviceHandle) override;

    virtual ML_STATUS DFUDownloadProcedure(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats);
    virtual ML_STATUS ActivateDFUModeOnReceiver();
    virtual ML_STATUS DeactivateDFUModeOnReceiver();
    virtual FirmwareVersion GetDUDFirmwareVersion();
    virtual void ParseFWString(const char* text, FirmwareVersion* version);
    // The answer waits also end, as no answer, when the worker stops.
    virtual bool SendDFUCommand(CHidDevice* device, const HidDFUCommand* request, HidDFUCommand* response,
                                unsigned timeoutMs);
    // The image's data records, cut to lines of at most 28 bytes (longer records become 16-byte
    // lines), keeping only lines wholly inside the flash window; 11 when none is left. Of several
    // lines at address 0 the last one is kept, in the place of the first.
    virtual ML_STATUS FilterHexData(const std::vector<HexRecord>& records, std::vector<DataLine>& lines);
    // One 16-byte line per whole 16 bytes, below offset 0x110; 11 for fewer than 16 bytes.
    virtual ML_STATUS FilterSignedHexData(const std::uint8_t* bytes, std::size_t length, std::vector<DataLine>& lines);
    virtual ML_STATUS EraseFlash();
    virtual ML_STATUS ReadFlash();
    virtual ML_STATUS WriteDfuSignature(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats);

    std::uint16_t FirstWritableAddress() const { return m_firstAddress; }
    std::uint16_t EndAddress() const { return m_endAddress; }
    std::uint16_t ErasePageSize() const { return m_pageSize; }

protected:
    // Whether the window can be erased and written; the page size matters to page erases only.
    virtual bool WindowUsable() const;
    // Why the kept image lines make no image this bootloader can take; empty when they make one.
    virtual std::string LinesUnusable(const std::vector<DataLine>& lines) const;
    // Counts one packet sent; at the end of a countdown, one more progress point goes out.
    virtual void CountPacket(DFUStats& stats, std::size_t lineIndex);
    // Progress out, never past 100.
    void SignalProgress(std::int32_t value);
    void SignalMilestone(std::uint64_t milestone);
    // The packets per progress point for `packets` spread over `points`, at least 1.
    static std::int32_t StepFor(std::size_t packets, std::int32_t points);
    // A 32-byte command: code, address big-endian, size and data.
    static HidDFUCommand Command(std::uint8_t code, std::uint16_t address, std::uint8_t size,
                                 const std::uint8_t* data = nullptr, std::size_t dataLength = 0);
    // A command whose answer must repeat its code: 0 answered so, `silent` without an answer,
    // `wrongEcho` for another code.
    ML_STATUS Exchange(CHidDevice* device, const HidDFUCommand& request, unsigned timeoutMs, ML_STATUS silent,
                       ML_STATUS wrongEcho, HidDFUCommand* answer = nullptr);

    ML_HANDLE ReceiverHandle() const { return deviceHandle; }
    ML_HANDLE BootloaderHandle() const { return receiverHandle; }
    // Set once a final write or the finish counted as success: the bootloader may have left.
    bool m_committed = false;

    std::vector<DataLine> m_lines;
    std::vector<DataLine> m_signatureLines;

private:
    ML_STATUS CheckImages(std::vector<HexRecord>& records);
    // 11, with the reason in the engine log.
    static ML_STATUS Refuse(const std::string& reason);
    ML_STATUS WaitForBootloader();
    void QueryWindow(CHidDevice* device);
    void LogStatistics(CHidDevice* device, ML_STATUS result, std::int64_t elapsedMs, const DFUStats& stats);

    std::uint16_t m_firstAddress = 0;
    std::uint16_t m_endAddress = 0;
    std::uint16_t m_pageSize = 0;
};

} // namespace legacy
