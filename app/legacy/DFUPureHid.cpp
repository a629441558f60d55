/*
 * Runs a HID bootloader update for a receiver. InitializeDFU checks the image and signature, puts
 * the receiver into its bootloader and waits for it to arrive. It then reads the flash window,
 * turns the Intel HEX records into lines inside that window and erases the flash. ExecuteDFU sends
 * the lines and the signature and commits; UninitializeDFU and the recovery both leave the
 * bootloader. m_lines and m_signatureLines are filled by InitializeDFU and reused by ExecuteDFU,
 * and m_committed decides whether a vanished bootloader counts as success. The line at address 0
 * is held back so that the first byte lands last.
 */
#include "app/legacy/DFUPureHid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DFU.h"
#include "app/legacy/DFUConfiguration.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/ImageLines.h"
#include "app/legacy/MLApi.h"
#include "app/legacy/MLLogger.h"
#include "platform/clock/Clock.h"

namespace legacy {

namespace dfu_pure_hid_detail {

// The static assert checks this bound against HidDFUCommand::kSize before the window fields are
// read.
constexpr std::size_t kWindowAnswerEnd = 10;
// How many characters of the version text form the name.
constexpr std::size_t kNameLength = 3;

CDFU& worker() {
    return Singleton<CDFU>::Instance();
}

CHidDevice* Bootloader(const DeviceHold& hold) {
    return dynamic_cast<CHidDevice*>(hold.get());
}

// Two bytes, high first: {0x12, 0x34} gives 0x1234.
std::uint16_t BigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

std::int64_t ElapsedMs(platform::IClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock()->now() - since).count();
}

// The hexadecimal number in `length` characters from `from` of a zero-filled text of at least
// from + length characters.
unsigned HexField(const char* text, std::size_t from, std::size_t length) {
    // At most seven characters are taken, leaving a terminating zero so that strtoul stops at the
    // field's end. Text that is not hexadecimal reads as 0.
    char field[8] = {};
    std::memcpy(field, text + from, std::min(length, sizeof field - 1));
    return static_cast<unsigned>(std::strtoul(field, nullptr, 16));
}

} // namespace dfu_pure_hid_detail

CDFUPureHid::CDFUPureHid(std::uint32_t flags) : DFUHostToReceiver(flags) {}

HidDFUCommand CDFUPureHid::Command(std::uint8_t code, std::uint16_t address, std::uint8_t size,
                                   const std::uint8_t* data, std::size_t dataLength) {
    HidDFUCommand command;
    command.command = code;
    // The 16-bit address travels as two bytes, high first.
    command.addressHigh = static_cast<std::uint8_t>(address >> 8);
    command.addressLow = static_cast<std::uint8_t>(address);
    command.size = size;
    // Data beyond kDataSize is cut off; with null data the payload stays as the
    // default-constructed command holds it.
    if (data != nullptr) {
        std::memcpy(command.data, data, std::min(dataLength, HidDFUCommand::kDataSize));
    }
    return command;
}

bool CDFUPureHid::SendDFUCommand(CHidDevice* device, const HidDFUCommand* request, HidDFUCommand* response,
                                 unsigned timeoutMs) {
    // A missing device or request counts as no answer, the same as a timeout.
    if (device == nullptr || request == nullptr) {
        return false;
    }
    HidDFUCommand answer;
    const bool answered = device->SendCommand(reinterpret_cast<const std::uint8_t*>(request),
                                              HidDFUCommand::kSize, reinterpret_cast<std::uint8_t*>(&answer),
                                              timeoutMs, dfu_pure_hid_detail::worker().Event(DFUWE_EXIT));
    // The response is written only when an answer came, so the caller's buffer otherwise keeps its
    // content.
    if (answered && response != nullptr) {
        *response = answer;
    }
    return answered;
}

ML_STATUS CDFUPureHid::Exchange(CHidDevice* device, const HidDFUCommand& request, unsigned timeoutMs,
                                ML_STATUS silent, ML_STATUS wrongEcho, HidDFUCommand* answer) {
    HidDFUCommand response;
    if (!SendDFUCommand(device, &request, &response, timeoutMs)) {
        // Each caller chooses which status stands for silence and which for a wrong echo.
        return silent;
    }
    if (answer != nullptr) {
        *answer = response;
    }
    // An answer counts only when it echoes the request's command code.
    return response.command == request.command ? ML_SUCCESS : wrongEcho;
}

void CDFUPureHid::SignalProgress(std::int32_t value) {
    // The value is clamped to 0..kFullProgress before it becomes the event's payload.
    dfu_pure_hid_detail::worker().Signal(
        ML_EVENT_DFU_PROGRESS, EventHandle(),
        static_cast<std::uint64_t>(std::clamp(value, std::int32_t{0}, kFullProgress)));
}

void CDFUPureHid::SignalMilestone(std::uint64_t milestone) {
    dfu_pure_hid_detail::worker().Signal(ML_EVENT_DFU_MILESTONE, EventHandle(), milestone);
}

std::int32_t CDFUPureHid::StepFor(std::size_t packets, std::int32_t points) {
    if (points <= 0) {
        // With no points left, progress advances on every packet.
        return 1;
    }
    // Packets per progress point, rounded to nearest and at least 1: 250 packets over 100 points
    // give 3 (2.5 rounds up), and 40 give 1.
    const auto step = static_cast<std::int32_t>(std::lround(static_cast<double>(packets) / points));
    return std::max(step, std::int32_t{1});
}

void CDFUPureHid::CountPacket(DFUStats& stats, std::size_t) {
    ++stats.packetsSent;
    // The countdown reaches 0 once every step packets; progress then rises by one point, never
    // past kFullProgress.
    if (--stats.countdown <= 0) {
        stats.countdown = stats.step;
        if (stats.progress < kFullProgress) {
            ++stats.progress;
            SignalProgress(stats.progress);
        }
    }
}

ML_STATUS CDFUPureHid::Refuse(const std::string& reason) {
    const std::string line = "Image refused: " + reason;
    Singleton<MLLogger>::Instance().LogString(MLLogger::kNoticeLine, line.c_str(),
                                              static_cast<int>(line.size()));
    // Every refusal is logged with its reason and returned as a resource error.
    return ML_RESOURCE_ERROR;
}

ML_STATUS CDFUPureHid::CheckImages(std::vector<HexRecord>& records) {
    const SFirmware* image = Image();
    if (image == nullptr || image->data == nullptr || image->size == 0) {
        return Refuse("the image is empty");
    }
    HexFault fault;
    // A parse failure names the HEX line and the fault.
    if (!ParseIntelHex(image->data.get(), image->size, records, &fault)) {
        return Refuse("line " + std::to_string(fault.line) + ": " + fault.what);
    }
    // Overlapping records refuse the image before the device is touched.
    if (const std::string overlap = ImageLines::Overlap(records); !overlap.empty()) {
        return Refuse(overlap);
    }
    // The signature lines are rebuilt on each check, so an update without a signature cannot carry
    // a previous one's pieces.
    m_signatureLines.clear();
    if (const SFirmware* signature = Signature()) {
        // A signature with no data counts as 0 bytes, which FilterSignedHexData refuses.
        const std::size_t size = signature->data ? signature->size : 0;
        if (FilterSignedHexData(signature->data.get(), size, m_signatureLines) != ML_SUCCESS) {
            return Refuse("the signature holds " + std::to_string(size) + " bytes, not even one piece of " +
                          std::to_string(kSignaturePiece));
        }
    }
    return ML_SUCCESS;
}

ML_STATUS CDFUPureHid::InitializeDFU() {
    SignalMilestone(kMilestoneInitialize);
    std::vector<HexRecord> records;
    if (const ML_STATUS checked = CheckImages(records); checked != ML_SUCCESS) {
        return checked;
    }
    // Nothing on the device changes until both images have passed their checks.
    if (const ML_STATUS activated = ActivateDFUModeOnReceiver(); activated != ML_SUCCESS) {
        return activated;
    }
    // The arrival is awaited only when no bootloader handle existed before, which is also the only
    // case in which activation sent the entry code.
    if (BootloaderHandle() == 0) {
        if (const ML_STATUS arrived = WaitForBootloader(); arrived != ML_SUCCESS) {
            return arrived;
        }
    }
    DeviceHold hold(BootloaderHandle());
    CHidDevice* device = dfu_pure_hid_detail::Bootloader(hold);
    if (device == nullptr) {
        return ML_INVALID_HANDLE;
    }
    // A failed query leaves the window as it was, so WindowUsable judges the earlier values.
    QueryWindow(device);
    if (!WindowUsable()) {
        return ML_DEVICE_ERROR;
    }
    // The lines are cut only after the window is known, since only pieces wholly inside it are
    // kept.
    if (FilterHexData(records, m_lines) != ML_SUCCESS) {
        char reason[96];
        std::snprintf(reason, sizeof reason,
                      "no data record lies wholly inside the flash window 0x%04X..0x%04X", m_firstAddress,
                      m_endAddress);
        return Refuse(reason);
    }
    if (const std::string unusable = LinesUnusable(m_lines); !unusable.empty()) {
        return Refuse(unusable);
    }
    // The erase comes after every check, so a refused image leaves the flash unerased.
    SignalMilestone(kMilestoneBootloaderReady);
    return EraseFlash();
}

ML_STATUS CDFUPureHid::WaitForBootloader() {
    const SFirmware* image = Image();
    // Without an image, 0 is passed to TuningValue alongside the default.
    const unsigned limit = TuningValue(image != nullptr ? image->maxUsbEnumerationTimeMs : 0,
                                       DefaultMaxUSBEnumerationTimeInMS);
    // Any nonzero result of the event wait fails the arrival.
    if (dfu_pure_hid_detail::worker().CheckOnEvents(limit, {DFUWE_DFU_DEVICE_ARRIVED, DFUWE_EXIT}) != 0) {
        return ML_DEVICE_ERROR;
    }
    receiverHandle = Singleton<CEnumerator>::Instance().dfuDeviceHandle.load();
    // When ReceiverHandle() gives 0, commands go to the bootloader handle itself.
    if (ReceiverHandle() == 0) {
        targetHandle = BootloaderHandle();
    }
    return ML_SUCCESS;
}

void CDFUPureHid::QueryWindow(CHidDevice* device) {
    const HidDFUCommand query = Command(kBootloaderWindowQuery, 0, 0);
    HidDFUCommand answer;
    if (Exchange(device, query, kAnswerWaitMs, ML_DEVICE_ERROR, ML_DEVICE_ERROR, &answer) != ML_SUCCESS) {
        return; // the window keeps what it was
    }
    static_assert(dfu_pure_hid_detail::kWindowAnswerEnd <= HidDFUCommand::kSize);
    // The answer data holds three big-endian words: the first address, the end address and the
    // page size.
    m_firstAddress = dfu_pure_hid_detail::BigEndian(answer.data);
    m_endAddress = dfu_pure_hid_detail::BigEndian(answer.data + 2);
    m_pageSize = dfu_pure_hid_detail::BigEndian(answer.data + 4);
}

bool CDFUPureHid::WindowUsable() const {
    // EraseFlash steps by the page size, and an end below the start leaves no window.
    return m_pageSize != 0 && m_endAddress >= m_firstAddress;
}

std::string CDFUPureHid::LinesUnusable(const std::vector<DataLine>& lines) const {
    // Address 0 must be present because DFUDownloadProcedure holds that line back for the commit.
    const bool first =
        std::any_of(lines.begin(), lines.end(), [](const DataLine& line) { return line.address == 0; });
    return first ? std::string() : "no data at address 0, where the image's first byte goes last";
}

ML_STATUS CDFUPureHid::FilterHexData(const std::vector<HexRecord>& records, std::vector<DataLine>& lines) {
    lines.clear();
    std::size_t atZero = 0; // where the line at address 0 stands, once there is one
    bool zeroSeen = false;
    for (const auto& piece : ImageLines::Of(records)) {
        // A piece is kept only if its first and last bytes fall inside the window. e.g. with a
        // window of 0x0400..0x7FFF, 16 bytes at 0x7FF0 are kept, but 16 bytes at 0x7FF8 would end
        // at 0x8007 and are skipped.
        if (piece.address < m_firstAddress || piece.address + piece.length - 1 > m_endAddress) {
            continue;
        }
        DataLine line;
        line.length = static_cast<std::uint8_t>(piece.length);
        line.address = static_cast<std::uint16_t>(piece.address);
        std::copy_n(piece.record->data.begin() + static_cast<std::ptrdiff_t>(piece.offset), piece.length,
                    line.data);
        // The page-buffer bootloaders program the page of address 0 where its first line stands: a
        // later line at 0 takes that place instead of programming the page a second time.
        if (piece.address == 0 && zeroSeen) {
            lines[atZero] = line;
            continue;
        }
        if (piece.address == 0) {
            zeroSeen = true;
            // atZero records where the first line at 0 stands, so later lines at 0 overwrite it
            // there.
            atZero = lines.size();
        }
        lines.push_back(line);
    }
    // No line inside the window gives a resource error.
    return lines.empty() ? ML_RESOURCE_ERROR : ML_SUCCESS;
}

ML_STATUS CDFUPureHid::FilterSignedHexData(const std::uint8_t* bytes, std::size_t length,
                                           std::vector<DataLine>& lines) {
    lines.clear();
    // Less than one piece is refused, and a trailing partial piece is dropped.
    if (bytes == nullptr || length < kSignaturePiece) {
        return ML_RESOURCE_ERROR;
    }
    // Pieces are addressed by their byte offset and stop at kSignatureLimit; e.g. a signature two
    // and a half pieces long gives two pieces.
    for (std::size_t offset = 0; offset + kSignaturePiece <= length && offset < kSignatureLimit;
         offset += kSignaturePiece) {
        DataLine line;
        line.length = kSignaturePiece;
        line.address = static_cast<std::uint16_t>(offset);
        std::memcpy(line.data, bytes + offset, kSignaturePiece);
        lines.push_back(line);
    }
    return ML_SUCCESS;
}

ML_STATUS CDFUPureHid::EraseFlash() {
    DeviceHold hold(BootloaderHandle());
    CHidDevice* device = dfu_pure_hid_detail::Bootloader(hold);
    if (device == nullptr) {
        return ML_INVALID_HANDLE;
    }
    // Without a page size the walk could not advance.
    if (m_pageSize == 0) {
        return ML_DEVICE_ERROR;
    }
    // 32-bit steps: an end of 0xFFFF must not wrap the walk back to 0.
    for (std::uint32_t address = 0; address < m_endAddress; address += m_pageSize) {
        // One erase per page from 0 up to the window end, each answered before the next is sent.
        const HidDFUCommand erase = Command(kBootloaderErasePage, static_cast<std::uint16_t>(address), 1);
        if (const ML_STATUS status = Exchange(device, erase, kEraseWaitMs, ML_DEVICE_ERROR, ML_DEVICE_ERROR);
            status != ML_SUCCESS) {
            return status;
        }
    }
    return ML_SUCCESS;
}

// The lines were taken from the image handed over before InitializeDFU and checked against the window.
ML_STATUS CDFUPureHid::ExecuteDFU(SFirmware*, SFirmware*) {
    const auto started = platform::clock()->now();
    SignalMilestone(kMilestoneExecute);
    if (m_lines.empty()) {
        return ML_RESOURCE_ERROR; // nothing was checked against the window
    }
    DeviceHold hold(BootloaderHandle());
    CHidDevice* device = dfu_pure_hid_detail::Bootloader(hold);
    if (device == nullptr) {
        return ML_INVALID_HANDLE;
    }
    DFUStats stats;
    // One progress step spans the image and signature packets: 300 lines and 2 pieces over 100
    // points make a step of 3.
    stats.step = stats.countdown = StepFor(m_lines.size() + m_signatureLines.size(), kFullProgress);
    const ML_STATUS result = DFUDownloadProcedure(m_lines, device, stats);
    // Statistics are logged for success and failure alike.
    LogStatistics(device, result, dfu_pure_hid_detail::ElapsedMs(started), stats);
    return result;
}

void CDFUPureHid::LogStatistics(CHidDevice* device, ML_STATUS result, std::int64_t elapsedMs,
                                const DFUStats& stats) {
    ML_DEVICEINFO info = device->Info();
    char line[MLLogger::kLineRoom];
    // g_DFUAttempt grows with every log line, and the device name is cut at 79 characters.
    std::snprintf(line, sizeof line, "%s;%.79s;%d;%s;%d;%d;%d;;%d;%s", "DFU Receiver", info.Name,
                  CDFUConfiguration::g_DFUAttempt++, result == ML_SUCCESS ? "SUCCESS" : "FAILURE",
                  static_cast<int>(elapsedMs), stats.packetsSent, stats.packetFailures, stats.restarts,
                  result == ML_SUCCESS ? "" : ML_ErrorToString(result));
    Singleton<MLLogger>::Instance().DFULog(line);
}

ML_STATUS CDFUPureHid::DFUDownloadProcedure(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats) {
    const DataLine* first = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DataLine& line = lines[i];
        if (line.address == 0) {
            first = &line; // written last, wherever it stands; the last one wins
            continue;
        }
        const HidDFUCommand write = Command(kBootloaderWrite, line.address, line.length, line.data, line.length);
        if (const ML_STATUS status =
                Exchange(device, write, kAnswerWaitMs, ML_GENERIC_DFU_ERROR, ML_DEVICE_ERROR);
            status != ML_SUCCESS) {
            return status;
        }
        // Progress counts only the lines written here, not the held-back one.
        CountPacket(stats, i);
    }
    if (first == nullptr) {
        // A missing line at address 0 ends the procedure after all other lines have been written.
        return ML_RESOURCE_ERROR;
    }
    SignalMilestone(kMilestoneFinalWrites);
    // Bytes 1..n-1 of the first line go out before the signature, leaving only byte 0 for the
    // commit.
    if (first->length > 1) {
        const HidDFUCommand tail = Command(kBootloaderWrite, 1, static_cast<std::uint8_t>(first->length - 1),
                                           first->data + 1, first->length - 1u);
        if (const ML_STATUS status = Exchange(device, tail, kFirstLineWaitMs, ML_GENERIC_DFU_ERROR, ML_DEVICE_ERROR);
            status != ML_SUCCESS) {
            return status;
        }
    }
    if (!m_signatureLines.empty()) {
        // The signature gets its own step, so its pieces share the points still left: at 97
        // points, 9 pieces step every 3.
        stats.step = stats.countdown = StepFor(m_signatureLines.size(), kFullProgress - stats.progress);
        if (const ML_STATUS status = WriteDfuSignature(m_signatureLines, device, stats); status != ML_SUCCESS) {
            return status;
        }
    }
    // The first byte alone: the bootloader checks the image and may start it without answering.
    const HidDFUCommand commit = Command(kBootloaderWrite, 0, 1, first->data, 1);
    const unsigned wait = m_signatureLines.empty() ? kUnsignedCommitWaitMs : kSignedCommitWaitMs;
    HidDFUCommand answer;
    // Silence counts as success here; only an answer with another command fails the commit.
    if (SendDFUCommand(device, &commit, &answer, wait) && answer.command != kBootloaderWrite) {
        return ML_GENERIC_DFU_ERROR;
    }
    // Once set, m_committed lets DeactivateDFUModeOnReceiver succeed after the bootloader has
    // gone.
    m_committed = true;
    return ML_SUCCESS;
}

ML_STATUS CDFUPureHid::WriteDfuSignature(std::vector<DataLine>& lines, CHidDevice* device, DFUStats& stats) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DataLine& line = lines[i];
        // Each piece goes to its byte offset within the signature.
        const HidDFUCommand piece = Command(kBootloaderSignature, line.address, line.length, line.data, line.length);
        if (const ML_STATUS status =
                Exchange(device, piece, kAnswerWaitMs, ML_GENERIC_DFU_ERROR, ML_DEVICE_ERROR);
            status != ML_SUCCESS) {
            return status;
        }
        // Unlike the page-buffer engine, this one always counts each signature piece.
        CountPacket(stats, i);
    }
    return ML_SUCCESS;
}

ML_STATUS CDFUPureHid::UninitializeDFU() {
    SignalMilestone(kMilestoneUninitialize);
    return DeactivateDFUModeOnReceiver();
}

ML_STATUS CDFUPureHid::ExecuteRecoveryProcedure(ML_STATUS failure) {
    // The leave result is dropped, so the update reports the first failure.
    DeactivateDFUModeOnReceiver();
    return failure;
}

ML_STATUS CDFUPureHid::ActivateDFUModeOnReceiver() {
    // A bootloader that is already present needs no entry request.
    if (BootloaderHandle() != 0) {
        return ML_SUCCESS;
    }
    DeviceHold receiver(ReceiverHandle());
    if (!receiver) {
        return ML_INVALID_HANDLE;
    }
    // The entry code is written to the receiver's register; WaitForBootloader then waits for the
    // bootloader to arrive.
    receiver->SetRegister(kBootloaderEntryRegister, static_cast<std::uint8_t>(kBootloaderEntryCode.size()),
                          kBootloaderEntryCode.data(), nullptr);
    return ML_SUCCESS;
}

ML_STATUS CDFUPureHid::DeactivateDFUModeOnReceiver() {
    DeviceHold hold(BootloaderHandle());
    CHidDevice* device = dfu_pure_hid_detail::Bootloader(hold);
    if (device == nullptr) {
        // A bootloader that took the commit may have started the new firmware already.
        return m_committed ? ML_SUCCESS : ML_INVALID_HANDLE;
    }
    const HidDFUCommand leave = Command(kBootloaderLeave, 0, 0);
    // Any answer, or none, counts as having left.
    SendDFUCommand(device, &leave, nullptr, kAnswerWaitMs);
    return ML_SUCCESS;
}

FirmwareVersion CDFUPureHid::GetDUDFirmwareVersion() {
    FirmwareVersion version;
    DeviceHold hold(BootloaderHandle());
    CHidDevice* device = dfu_pure_hid_detail::Bootloader(hold);
    // The second query runs only when the first gave a major of 0.
    for (const std::uint8_t code : {kBootloaderFirmwareVersion, kBootloaderFirmwareVersionSecond}) {
        if (version.major != 0) {
            break;
        }
        HidDFUCommand answer;
        if (Exchange(device, Command(code, 0, 0), kAnswerWaitMs, ML_DEVICE_ERROR, ML_DEVICE_ERROR, &answer) ==
            ML_SUCCESS) {
            // A zero byte past the data ends the text even when the answer fills the whole data
            // field.
            char text[HidDFUCommand::kDataSize + 1] = {};
            std::memcpy(text, answer.data, HidDFUCommand::kDataSize);
            ParseFWString(text, &version);
        }
    }
    return version;
}

void CDFUPureHid::ParseFWString(const char* text, FirmwareVersion* version) {
    if (text == nullptr || version == nullptr || text[0] == '\0') {
        return; // no version named
    }
    // "NNNMM.mm_Bbbbb": name, major, minor and build, each hexadecimal; the text is cut at its field.
    char field[HidDFUCommand::kDataSize + 1] = {};
    std::strncpy(field, text, HidDFUCommand::kDataSize);
    std::memset(version->name, 0, sizeof version->name);
    // The name takes at most three characters.
    std::memcpy(version->name, field, std::min(std::strlen(field), dfu_pure_hid_detail::kNameLength));
    // e.g. "RQR24.01_B0001" gives name RQR, major 0x24, minor 0x01 and build 0x0001.
    version->major = static_cast<std::uint8_t>(dfu_pure_hid_detail::HexField(field, 3, 2));
    version->minor = static_cast<std::uint8_t>(dfu_pure_hid_detail::HexField(field, 6, 2));
    version->build = static_cast<std::uint16_t>(dfu_pure_hid_detail::HexField(field, 10, 4));
    version->variant = 0;
}

ML_STATUS CDFUPureHid::ReadDUDInfos(FirmwareVersion* version, ML_HANDLE* handle) {
    if (version != nullptr) {
        *version = GetDUDFirmwareVersion();
    }
    if (handle != nullptr) {
        *handle = BootloaderHandle();
    }
    // Success is reported even when no version could be read.
    return ML_SUCCESS;
}

ML_STATUS CDFUPureHid::ReadFlash() {
    DeviceHold hold(BootloaderHandle());
    CHidDevice* device = dfu_pure_hid_detail::Bootloader(hold);
    if (device == nullptr) {
        return ML_INVALID_HANDLE;
    }
    constexpr std::uint8_t kPiece = 16;
    // Dumps the flash below the window end to the debug log in 16-byte reads; the first failed
    // read stops the dump.
    for (std::uint32_t address = 0; address < m_endAddress; address += kPiece) {
        HidDFUCommand answer;
        const HidDFUCommand read = Command(kBootloaderReadFlash, static_cast<std::uint16_t>(address), kPiece);
        if (Exchange(device, read, kAnswerWaitMs, ML_DEVICE_ERROR, ML_DEVICE_ERROR, &answer) != ML_SUCCESS) {
            return ML_DEVICE_ERROR;
        }
        const std::string text = answer.ToString();
        Singleton<MLLogger>::Instance().LogString(MLLogger::kDebugLine, text.c_str(), static_cast<int>(text.size()));
    }
    return ML_SUCCESS;
}

} // namespace legacy
