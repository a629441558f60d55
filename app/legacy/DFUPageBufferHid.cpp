/*
 * Drives the page-buffer bootloaders. It issues one erase-all command. It then sends the image
 * page by page: a prepare command, up to eight 16-byte loads into the page buffer at offsets 0,
 * 16, …, 112, and a program command that carries the page's flash address. The signature pieces
 * follow, then one finish command. Subclasses shape progress through the hooks called at fixed
 * points of DFUDownloadProcedure and supply the version used when the bootloader names none.
 * WriteImage relies on the line layout that LinesUnusable checks during InitializeDFU.
 */
#include "app/legacy/DFUPageBufferHid.h"

#include <cstdio>

#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DeviceHold.h"

namespace legacy {

namespace dfu_page_buffer_hid_detail {

// The size byte of each page command, which carries only its one sub-command byte.
constexpr std::uint8_t kOneByte = 1;

} // namespace dfu_page_buffer_hid_detail

// Unlike the base check, the queried page size is not required, because this engine erases and
// pages by its own constants. The end only has to be at or above the first writable address.
bool CDFUPageBufferHid::WindowUsable() const {
    return EndAddress() >= FirstWritableAddress();
}

std::string CDFUPageBufferHid::LinesUnusable(const std::vector<DataLine>& lines) const {
    char reason[96];
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // group is the index of the first line of line i's group of eight; e.g. i = 11 gives 11 -
        // 3 = 8.
        const std::size_t group = i - i % kLinesPerPage;
        const std::uint32_t page = lines[group].address;
        // The group's first line must sit on a kBootloaderPageSize boundary, and line i must sit
        // at page + 16 × its place in the group; e.g. in a group starting at 0x0100, the fourth
        // line (i - group = 3) must be at 0x0130.
        if (page % kBootloaderPageSize != 0 || lines[i].address != page + (i - group) * kLineLength) {
            std::snprintf(reason, sizeof reason, "the data at 0x%04X is not where its %zu-byte page needs it",
                          lines[i].address, kBootloaderPageSize);
            return reason;
        }
        // A load carries 16 bytes: a longer line would lose its rest.
        if (lines[i].length > kLineLength || (lines[i].length != kLineLength && i + 1 != lines.size())) {
            std::snprintf(reason, sizeof reason, "the data at 0x%04X is a line of %u bytes, not %zu",
                          lines[i].address, static_cast<unsigned>(lines[i].length), kLineLength);
            return reason;
        }
    }
    // An empty string means the lines are usable; an empty vector passes too.
    return {};
}

ML_STATUS CDFUPageBufferHid::EraseFlash() {
    // The hold keeps the bootloader device for the whole erase; a handle that is not a HID device
    // fails as an invalid handle.
    DeviceHold hold(BootloaderHandle());
    auto* device = dynamic_cast<CHidDevice*>(hold.get());
    if (device == nullptr) {
        return ML_INVALID_HANDLE;
    }
    const std::uint8_t sub = kPageEraseAll;
    HidDFUCommand answer;
    const HidDFUCommand erase =
        Command(kBootloaderPageCommand, 0, dfu_page_buffer_hid_detail::kOneByte, &sub, 1);
    // A bootloader that answers the erase late has erased all the same.
    if (!SendDFUCommand(device, &erase, &answer, kEraseWaitMs) || answer.command == kBootloaderPageCommand) {
        return ML_SUCCESS;
    }
    // Only an answer that echoes a different command counts as a failed erase.
    return ML_GENERIC_DFU_ERROR;
}

ML_STATUS CDFUPageBufferHid::WriteImage(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats) {
    // One iteration per page, with group at 0, 8, 16, …; e.g. 20 lines make three pages of 8, 8
    // and 4 loads.
    for (std::size_t group = 0; group < lines.size(); group += kLinesPerPage) {
        const std::uint8_t prepareSub = kPagePrepare;
        const HidDFUCommand prepare =
            Command(kBootloaderPageCommand, 0, dfu_page_buffer_hid_detail::kOneByte, &prepareSub, 1);
        // The bootloader must echo the prepare before any load; silence and a wrong echo both end
        // the image.
        if (Exchange(device, prepare, kPrepareWaitMs, ML_GENERIC_DFU_ERROR, ML_GENERIC_DFU_ERROR) != ML_SUCCESS) {
            return ML_GENERIC_DFU_ERROR;
        }
        bool unanswered = false;
        for (std::size_t k = 0; k < kLinesPerPage && group + k < lines.size(); ++k) {
            const DataLine& line = lines[group + k];
            // The address field carries the offset inside the page buffer, k × 16, not the flash
            // address, and a full 16 bytes go out for every line.
            const HidDFUCommand load = Command(kBootloaderLoadPage, static_cast<std::uint16_t>(k * kLineLength),
                                               kLineLength, line.data, kLineLength);
            HidDFUCommand answer;
            if (!SendDFUCommand(device, &load, &answer, kAnswerWaitMs)) {
                unanswered = true; // the rest of the group still goes out
                continue;
            }
            if (answer.command != kBootloaderLoadPage) {
                // A load answered with another command stops the image at once, unlike a silent
                // one.
                return ML_GENERIC_DFU_ERROR;
            }
            // Progress counts only answered loads, indexed by the line's place in the whole image.
            CountPacket(stats, group + k);
        }
        // A page with any unanswered load is never programmed.
        if (unanswered) {
            return ML_GENERIC_DFU_ERROR;
        }
        const std::uint8_t programSub = kPageProgram;
        // The program command names the page's flash address, which is the address of its first
        // line.
        const HidDFUCommand program = Command(kBootloaderPageCommand, lines[group].address,
                                              dfu_page_buffer_hid_detail::kOneByte, &programSub, 1);
        if (Exchange(device, program, kAnswerWaitMs, ML_GENERIC_DFU_ERROR, ML_GENERIC_DFU_ERROR) !=
            ML_SUCCESS) {
            return ML_GENERIC_DFU_ERROR;
        }
    }
    return ML_SUCCESS;
}

ML_STATUS CDFUPageBufferHid::DFUDownloadProcedure(std::vector<DataLine>& lines, CHidDevice* device,
                                                  DFUStats& stats) {
    // The progress total covers the image lines and the signature pieces together.
    BeginTransfer(stats, lines.size() + m_signatureLines.size());
    // The signature is still sent after a failed image, and the finish after both.
    ML_STATUS status = WriteImage(lines, device, stats);
    if (!m_signatureLines.empty()) {
        BeforeSignature(stats);
        const ML_STATUS signature = WriteDfuSignature(m_signatureLines, device, stats);
        // The image's failure stays the result; the signature's status is used only when the image
        // succeeded.
        if (status == ML_SUCCESS) {
            status = signature;
        }
    } else {
        WithoutSignature(stats);
    }
    SignalMilestone(kMilestoneFinalWrites);
    const std::uint8_t finishSub = kPageFinish;
    const HidDFUCommand finish =
        Command(kBootloaderPageCommand, 0, dfu_page_buffer_hid_detail::kOneByte, &finishSub, 1);
    // The finish wait depends on whether a signature was sent.
    const unsigned wait = m_signatureLines.empty() ? kUnsignedFinishWaitMs : kSignedFinishWaitMs;
    if (Exchange(device, finish, wait, ML_GENERIC_DFU_ERROR, ML_GENERIC_DFU_ERROR) != ML_SUCCESS) {
        status = ML_GENERIC_DFU_ERROR;
    } else if (status == ML_SUCCESS) {
        // m_committed is set only when the image, the signature and the finish all succeeded. This
        // is what lets DeactivateDFUModeOnReceiver report success when the bootloader has
        // vanished.
        m_committed = true;
    }
    // AfterFinish runs whatever the outcome.
    AfterFinish();
    return status;
}

ML_STATUS CDFUPageBufferHid::WriteDfuSignature(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats) {
    ML_STATUS status = ML_SUCCESS;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DataLine& line = lines[i];
        const HidDFUCommand piece =
            Command(kBootloaderPageSignature, line.address, line.length, line.data, line.length);
        // Silence maps to ML_GENERIC_DFU_ERROR and a wrong echo to ML_DEVICE_ERROR; the first
        // failure stops the pieces.
        status = Exchange(device, piece, kAnswerWaitMs, ML_GENERIC_DFU_ERROR, ML_DEVICE_ERROR);
        if (status != ML_SUCCESS) {
            break;
        }
        if (SignatureCountsPackets()) {
            CountPacket(stats, i);
        }
    }
    // AfterSignature gets the number of pieces in the list, not the number sent, and runs after a
    // failure as well.
    AfterSignature(stats, lines.size());
    return status;
}

FirmwareVersion CDFUPageBufferHid::FamilyVersion(std::uint8_t major, std::uint8_t minor) {
    FirmwareVersion version;
    CopyField(version.name, "RQR");
    version.major = major;
    version.minor = minor;
    version.build = 0x0001;
    return version;
}

FirmwareVersion CDFUPageBufferHid::GetDUDFirmwareVersion() {
    const FirmwareVersion version = CDFUPureHid::GetDUDFirmwareVersion();
    // A major of 0 means neither version query named a version, so the subclass's fallback is
    // reported instead.
    return version.major != 0 ? version : FallbackVersion();
}

} // namespace legacy
