/*
 * Checks the direct-write engine CDFUPureHid against a simulated direct bootloader, and in shared
 * tables the two page-buffer engines against theirs. Update runs InitializeDFU, ExecuteDFU and
 * UninitializeDFU in order and sends the first failure to ExecuteRecoveryProcedure. ForBootloader
 * points an engine at a bootloader that is already present, and EngineRow bundles the bootloader
 * kind, PID, flash window and engine factory. Filled, Joined and Counting build the (address,
 * bytes) lines that HexText turns into an image. The tests cover a full update starting from a
 * receiver, fault statuses, refused images, repeated lines at address 0, late answers, progress
 * points, the erase range, a bootloader that never appears and version reading.
 */
#include "app/legacy/DFUPureHid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BootloaderRig.h"
#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DFUPikraMerrow.h"
#include "app/legacy/DFUSorvikHid.h"

namespace dfu_pure_hid_test {

using namespace legacy;
using legacytest::BootloaderRig;
using legacytest::EngineLog;
using legacytest::Firmware;
using legacytest::HexText;
using legacytest::Lines;
using testsupport::SimBootloaderFault;
using testsupport::SimBootloaderKind;
using testsupport::SimFlashWindow;
using testsupport::SimulatedBootloader;
using Kind = SimBootloaderFault::Kind;
using Bytes = std::vector<std::uint8_t>;

// The three steps as the worker runs them: the first failure goes to the recovery.
ML_STATUS Update(BootloaderRig& rig, CDFUPureHid& engine, SFirmware& image, SFirmware* signature) {
    // Here the image goes to ExecuteDFU explicitly, while the signature comes in both through
    // SetImages (set by ForBootloader) and this argument.
    ML_STATUS status = rig.run([&] { return engine.InitializeDFU(); });
    if (status == ML_SUCCESS) {
        status = rig.run([&] { return engine.ExecuteDFU(&image, signature); });
    }
    if (status == ML_SUCCESS) {
        status = rig.run([&] { return engine.UninitializeDFU(); });
    }
    return status == ML_SUCCESS ? status : rig.run([&] { return engine.ExecuteRecoveryProcedure(status); });
}

// An engine for the bootloader already present, as an update from its DevType 4 record starts.
void ForBootloader(CDFUPureHid& engine, ML_HANDLE bootloader, const SFirmware& image, const SFirmware* signature) {
    // Both handles are the bootloader's, and the images are handed over before any step runs.
    engine.receiverHandle = bootloader;
    engine.targetHandle = bootloader;
    engine.SetImages(&image, signature);
}

// One bootloader engine with the bootloader it drives.
struct EngineRow {
    const char* name;
    SimBootloaderKind kind;
    long pid;
    // The third window field is the erase page size: 0x0080 for the direct bootloader and 0 for
    // the page-buffer ones.
    SimFlashWindow window;
    std::function<std::unique_ptr<CDFUPureHid>()> make;
};
const EngineRow kDirect{
    "direct", SimBootloaderKind::Direct, legacytest::kDirectBootloaderPid, {0x0000, 0x7FFF, 0x0080}, [] {
        return std::make_unique<CDFUPureHid>(0);
    }};
const EngineRow kSorvik{
    "Sorvik", SimBootloaderKind::PageBuffer, legacytest::kSorvikBootloaderPid, {0x0000, 0x7FFF, 0}, [] {
        return std::make_unique<CDFUSorvikHid>(0);
    }};
const EngineRow kPikra{
    "Pikra", SimBootloaderKind::PageBuffer, legacytest::kPikraBootloaderPid, {0x0000, 0x7FFF, 0}, [] {
        return std::make_unique<CDFUPikraMerrow>(0);
    }};

// A 16-byte line of one repeated byte.
std::pair<std::uint16_t, Bytes> Filled(std::uint16_t address, std::uint8_t fill) {
    return {address, Bytes(16, fill)};
}

// Concatenates the line vectors in argument order with a fold expression; the order matters,
// because a later line at the same address overrides an earlier one.
template <typename... Parts>
std::vector<std::pair<std::uint16_t, Bytes>> Joined(Parts... parts) {
    std::vector<std::pair<std::uint16_t, Bytes>> pieces;
    (pieces.insert(pieces.end(), parts.begin(), parts.end()), ...);
    return pieces;
}

// Fixture with a direct bootloader rig, a six-line image from address 0 and a 256-byte signature;
// tests may replace the window or the image before starting.
class DirectBootloader : public testing::Test {
protected:
    DirectBootloader() : rig(SimBootloaderKind::Direct, legacytest::kDirectBootloaderPid) {}
    Bytes flash(std::uint16_t address, std::size_t length) const { return rig.bootloader->flash(address, length); }

    BootloaderRig rig;
    SFirmware image = Firmware(HexText(Lines(0x0000, 6)));
    SFirmware signature = legacytest::Signature(256);
};

TEST_F(DirectBootloader, ReceiverUpdatedThroughItsBootloaderComesBackWithTheImageInItsFlash) {
    // Two lines below the window and one across its end are not written; the address-0 line stands
    // in the middle and still goes last.
    rig.bootloader->setWindow({0x0000, 0x013F, 0x0080});
    // Lines at 0x0020..0x005F, with the address-0 line inserted at index 2 so that it is not first
    // in the file.
    auto pieces = Lines(0x0020, 4);
    pieces.insert(pieces.begin() + 2, Lines(0x0000, 1).front());
    for (const auto& outside : Lines(0x0138, 1)) {
        pieces.push_back(outside); // 0x0138..0x0147: past the end
    }
    // It ends at 0x011C, inside the window end of 0x0140, so it is written; the line at 0x0138
    // would end at 0x0148 and is not.
    pieces.emplace_back(0x0100, Bytes(28, 0x3C)); // a whole 28-byte record fits one line
    image = Firmware(HexText(pieces));
    // The update starts from the receiver, so the engine must send it into its bootloader and find
    // it there.
    const ML_HANDLE receiver = rig.startWithReceiver();
    ASSERT_NE(0u, receiver);
    rig.prepareUpdate(receiver);
    CDFUPureHid engine(0);
    // Only deviceHandle and targetHandle are set; the check below expects the engine to fill
    // receiverHandle itself.
    engine.deviceHandle = receiver;
    engine.targetHandle = receiver;
    engine.SetImages(&image, &signature);

    ASSERT_EQ(ML_SUCCESS, rig.run([&] { return engine.InitializeDFU(); }));
    ASSERT_EQ(ML_SUCCESS, rig.run([&] { return engine.ExecuteDFU(&image, &signature); }));
    // The bootloader gone from the map, the receiver back.
    ASSERT_TRUE(rig.pumpUntil([&] {
        return !rig.recorder.events(ML_EVENT_DEVICE_REMOVAL).empty() &&
               rig.recorder.events(ML_EVENT_DEVICE_ARRIVAL).size() == 3;
    }));
    EXPECT_EQ(ML_SUCCESS, rig.run([&] { return engine.UninitializeDFU(); })) << "the bootloader left as asked";
    EXPECT_NE(0u, engine.receiverHandle) << "the bootloader found";
    EXPECT_EQ((std::vector<std::uint64_t>{5, 6, 1, 3, 8}), rig.parameters(ML_EVENT_DFU_MILESTONE));
    for (const auto type : {ML_EVENT_DFU_MILESTONE, ML_EVENT_DFU_PROGRESS}) {
        for (const auto& event : rig.recorder.events(type)) {
            // Milestones and progress are reported under the receiver's handle, not the
            // bootloader's.
            EXPECT_EQ(receiver, event.handle) << "under the receiver's handle";
        }
    }
    const auto progress = rig.parameters(ML_EVENT_DFU_PROGRESS);
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_THAT(progress, testing::Each(testing::Le(100u)));

    // The flash holds exactly the lines inside the window, erased pages elsewhere below its end.
    Bytes expected(0x0140, SimulatedBootloader::kErased);
    for (const auto& [address, bytes] : pieces) {
        // Lines crossing 0x0140 stay out of the expected image, so the 0x0138 line leaves its
        // bytes erased.
        if (address + bytes.size() <= 0x0140) {
            std::copy(bytes.begin(), bytes.end(), expected.begin() + address);
        }
    }
    EXPECT_EQ(expected, flash(0x0000, 0x0140));
    // Erase pages of 0x80 starting at 0 cover 0x0000..0x017F for a window ending at 0x013F, so
    // 0x0180 onward keeps its old content.
    EXPECT_EQ(Bytes(0x40, SimulatedBootloader::kOldContent), flash(0x0180, 0x40)) << "past the last page";
    const auto signed_ = rig.bootloader->signature();
    EXPECT_EQ(Bytes(signature.data.get(), signature.data.get() + 256), Bytes(signed_.begin(), signed_.begin() + 256));

    // The tail of the address-0 line at 1, the signature's 16 pieces, then its first byte alone.
    const auto commands = rig.commands();
    // The last 18 commands are the address-0 tail, 16 signature pieces of 16 bytes each (256 /
    // 16), and the single first byte.
    ASSERT_GE(commands.size(), 18u);
    const auto tail = commands.end() - 18;
    // A write at address 0x0001 of 15 bytes, the address-0 line without its first byte.
    EXPECT_EQ((Bytes{kBootloaderWrite, 0x00, 0x01, 15}), Bytes(tail->begin(), tail->begin() + 4));
    for (auto piece = tail + 1; piece != commands.end() - 1; ++piece) {
        EXPECT_EQ(kBootloaderSignature, (*piece)[0]);
    }
    // The final write puts one byte at 0x0000: the first byte of the address-0 line, pieces[2].
    EXPECT_EQ((Bytes{kBootloaderWrite, 0x00, 0x00, 1, pieces[2].second[0]}), Bytes(commands.back().begin(), commands.back().begin() + 5));
    EXPECT_EQ(0u, rig.commandCount(kBootloaderLeave)) << "the bootloader left at the commit";

    ML_DEVICEINFO info;
    const auto arrivals = rig.recorder.events(ML_EVENT_DEVICE_ARRIVAL);
    ASSERT_EQ(ML_SUCCESS, ML_GetDeviceInfo(arrivals.back().handle, &info));
    // The device found after the update reports this firmware text.
    EXPECT_STREQ("RQR_013_009_00030", info.FW);
}

// Each row puts one fault into a direct bootloader with a 0x00FF window and states the status the
// update ends with and whether a leave command went out.
TEST(DirectBootloaderFaults, EndTheUpdateWithTheirStatus) {
    SFirmware image = Firmware(HexText(Lines(0x0000, 6)));
    SFirmware signature = legacytest::Signature(256);
    struct Row {
        const char* what;
        SimBootloaderFault fault;
        ML_STATUS status;
        bool leaveSent;
    };
    // Six image lines: 0x10..0x50 written first, then the tail of the line at 0.
    const Row rows[] = {
        {"erase unanswered", SimBootloaderFault::on(Kind::Silent, kBootloaderErasePage), ML_DEVICE_ERROR, true},
        {"erase echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, kBootloaderErasePage), ML_DEVICE_ERROR, true},
        {"third write unanswered", SimBootloaderFault::on(Kind::Silent, kBootloaderWrite, 3), ML_GENERIC_DFU_ERROR, true},
        {"third write echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, kBootloaderWrite, 3), ML_DEVICE_ERROR, true},
        {"tail at 1 unanswered", SimBootloaderFault::on(Kind::Silent, kBootloaderWrite, 6), ML_GENERIC_DFU_ERROR, true},
        {"tail at 1 echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, kBootloaderWrite, 6), ML_DEVICE_ERROR, true},
        {"signature piece unanswered", SimBootloaderFault::on(Kind::Silent, kBootloaderSignature, 4), ML_GENERIC_DFU_ERROR, true},
        {"signature piece echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, kBootloaderSignature), ML_DEVICE_ERROR, true},
        {"first byte echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, kBootloaderWrite, 7), ML_GENERIC_DFU_ERROR, true},
        {"first byte unanswered, the bootloader stays", SimBootloaderFault::on(Kind::Silent, kBootloaderWrite, 7), ML_SUCCESS, true},
        {"first byte answered late as the bootloader leaves", SimBootloaderFault::on(Kind::Late, kBootloaderWrite, 7), ML_SUCCESS, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootloaderRig rig(SimBootloaderKind::Direct, legacytest::kDirectBootloaderPid);
        rig.bootloader->setWindow({0x0000, 0x00FF, 0x0080});
        rig.bootloader->addFault(row.fault);
        const ML_HANDLE bootloader = rig.startWithBootloader();
        CDFUPureHid engine(0);
        ForBootloader(engine, bootloader, image, &signature);
        // The simulated clock is read before the update, so a late answer can be shown to end it
        // in less than 30000 ms.
        const auto before = rig.world.clock->now();
        EXPECT_EQ(row.status, Update(rig, engine, image, &signature));
        EXPECT_EQ(row.leaveSent ? 1u : 0u, rig.commandCount(kBootloaderLeave));
        if (row.fault.kind == Kind::Late) {
            EXPECT_LT(rig.world.clock->now() - before, std::chrono::milliseconds(30000)) << "ended by the leaving";
        }
        // A successful run that still sent a leave command must have waited 30000 ms on the
        // clock's "event" waits.
        if (row.status == ML_SUCCESS && row.leaveSent) {
            EXPECT_THAT(rig.world.clock->waits("event"), testing::Contains(30000));
        }
    }
}

// Each row is an image, signature or window that InitializeDFU must refuse before any erase,
// leaving the flash at 0 with its old content.
TEST(DirectBootloaderImages, ThatCannotBeWrittenEraseNothing) {
    struct Row {
        const char* what;
        std::string hex;
        std::size_t signatureSize;
        SimFlashWindow window;
        ML_STATUS status;
        const char* traced; // the reason the engine log gives for a refused image
    };
    const std::string good = HexText(Lines(0x0000, 4));
    std::string badChecksum = good;
    badChecksum[good.find("\r\n") - 1] ^= 0x01;
    // Image and signature faults return ML_RESOURCE_ERROR and log a reason; bad windows (erase
    // page size 0, end below start) return ML_DEVICE_ERROR, and their log is not checked.
    const Row rows[] = {
        {"a checksum off", badChecksum, 256, {0, 0xFF, 0x80}, ML_RESOURCE_ERROR, "line 1: checksum 0x"},
        {"a record past the text",
         good.substr(0, good.find(":00000001FF")) + ":10004000AABB",
         256,
         {0, 0xFF, 0x80},
         ML_RESOURCE_ERROR,
         "line 5: the text ends inside the record"},
        // One data byte, a checksum that holds: only its type refuses it.
        {"record type 06",
         ":01000006AA4F\r\n" + good,
         256,
         {0, 0xFF, 0x80},
         ML_RESOURCE_ERROR,
         "line 1: record type 0x06"},
        {"no end record",
         good.substr(0, good.find(":00000001FF")),
         256,
         {0, 0xFF, 0x80},
         ML_RESOURCE_ERROR,
         "line 5: no end-of-file record"},
        {"something between records",
         "x" + good,
         256,
         {0, 0xFF, 0x80},
         ML_RESOURCE_ERROR,
         "line 1: 0x78 where a record should start"},
        {"nothing in the window",
         good,
         256,
         {0x0100, 0x01FF, 0x80},
         ML_RESOURCE_ERROR,
         "no data record lies wholly inside the flash window 0x0100..0x01FF"},
        {"no line at 0",
         HexText(Lines(0x0010, 3)),
         256,
         {0, 0xFF, 0x80},
         ML_RESOURCE_ERROR,
         "no data at address 0"},
        {"two lines writing the same bytes",
         HexText(Joined(Lines(0x0000, 4), Lines(0x0018, 1))),
         256,
         {0, 0xFF, 0x80},
         ML_RESOURCE_ERROR,
         "lines 2 and 5 both write 0x0018"},
        {"a 15-byte signature", good, 15, {0, 0xFF, 0x80}, ML_RESOURCE_ERROR, "the signature holds 15 bytes"},
        {"an erase page size of 0", good, 256, {0, 0xFF, 0}, ML_DEVICE_ERROR, nullptr},
        {"an end below the first address", good, 256, {0x0100, 0x00FF, 0x80}, ML_DEVICE_ERROR, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootloaderRig rig(SimBootloaderKind::Direct, legacytest::kDirectBootloaderPid);
        rig.bootloader->setWindow(row.window);
        const ML_HANDLE bootloader = rig.startWithBootloader();
        const SFirmware image = Firmware(row.hex);
        const SFirmware signature = legacytest::Signature(row.signatureSize);
        CDFUPureHid engine(0);
        ForBootloader(engine, bootloader, image, &signature);
        EXPECT_EQ(row.status, rig.run([&] { return engine.InitializeDFU(); }));
        EXPECT_EQ(0u, rig.commandCount(kBootloaderErasePage));
        EXPECT_EQ(SimulatedBootloader::kOldContent, rig.bootloader->flash(0, 1)[0]);
        if (row.traced != nullptr) {
            EXPECT_THAT(EngineLog(), testing::HasSubstr(std::string("Image refused: ") + row.traced));
        }
    }
}

// Lines at address 0 may repeat, and the last one is the image's first line: the direct-write
// engine writes it last, the page-buffer engines program the page at 0 once, with it in place.
TEST(BootloaderImages, OfLinesAtAddressZeroTheLastIsWrittenOnce) {
    // A line of 0x3C at 0, fifteen lines filling 0x10..0xFF, then a line of 0xC3 at 0; the flash
    // must end with 0xC3 at 0x00..0x0F.
    const auto pieces =
        Joined(std::vector{Filled(0x0000, 0x3C)}, Lines(0x0010, 15), std::vector{Filled(0x0000, 0xC3)});
    SFirmware image = Firmware(HexText(pieces));
    for (const auto& engineRow : {kDirect, kSorvik, kPikra}) {
        SCOPED_TRACE(engineRow.name);
        BootloaderRig rig(engineRow.kind, engineRow.pid);
        rig.bootloader->setWindow(engineRow.window);
        const ML_HANDLE bootloader = rig.startWithBootloader();
        SFirmware signature = legacytest::Signature(256);
        auto engine = engineRow.make();
        ForBootloader(*engine, bootloader, image, &signature);
        ASSERT_EQ(ML_SUCCESS, Update(rig, *engine, image, &signature));

        Bytes expected(0x0100);
        for (const auto& [address, bytes] : pieces) {
            std::copy(bytes.begin(), bytes.end(), expected.begin() + address); // the last one at 0 stays
        }
        EXPECT_EQ(expected, rig.bootloader->flash(0x0000, expected.size()));
        if (engineRow.kind == SimBootloaderKind::PageBuffer) {
            std::size_t programmedAtZero = 0;
            for (const auto& command : rig.commands()) {
                // The comparison adds 1 for each program command whose address bytes are both 0,
                // and 0 for any other command.
                programmedAtZero += command[0] == kBootloaderPageCommand && command[4] == kPageProgram &&
                                    command[1] == 0 && command[2] == 0;
            }
            EXPECT_EQ(1u, programmedAtZero);
        }
    }
}

// `length` bytes counting up from `from`, at `address`.
std::pair<std::uint16_t, Bytes> Counting(std::uint16_t address, std::uint8_t from, std::size_t length) {
    // Values wrap through the uint8 cast, so counting from 0xF8 over 16 bytes ends at 0x07.
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(from + i);
    }
    return {address, bytes};
}

// Lines at address 0 of unequal lengths: every engine either flashes the file as an Intel HEX reader
// reads it (of several records over one byte, the last one's value counts), or refuses it with 11 and
// the reason before it asks the bootloader anything (the recovery's leave aside).
TEST(BootloaderImages, SeveralLinesAtAddressZeroAreFlashedAsTheFileReadsOrRefusedFirst) {
    using Pieces = std::vector<std::pair<std::uint16_t, Bytes>>;
    const struct {
        const char* what;
        Pieces pieces; // in file order; those flashed give every byte of 0x00..0x1F
        const char* refused; // the reason traced, for a file refused
    } rows[] = {
        {"a shorter last line",
         {Counting(0x00, 0x10, 16), Counting(0x10, 0x20, 16), {0x00, Bytes{0xAA, 0xBB, 0xCC, 0xDD}}},
         "line 1 gives 0x0004, which no later line gives again"},
        {"a shorter last line and nothing else", {Counting(0x00, 0x10, 16), {0x00, Bytes{0xAA, 0xBB, 0xCC, 0xDD}}},
         "line 1 gives 0x0004, which no later line gives again"},
        {"a last line at 0 one byte short",
         {Counting(0x00, 0x10, 16), Counting(0x00, 0xA0, 15), Counting(0x10, 0x20, 16)},
         "line 1 gives 0x000F, which no later line gives again"},
        {"a longer last line", {Counting(0x00, 0x10, 4), Counting(0x10, 0x20, 16), Counting(0x00, 0xA0, 16)}, nullptr},
        {"a short first line", {Counting(0x00, 0x10, 4), Counting(0x00, 0xA0, 16), Counting(0x10, 0x20, 16)}, nullptr},
        {"a short line between two whole ones",
         {Counting(0x00, 0x10, 16), Counting(0x00, 0x50, 4), Counting(0x00, 0xA0, 16), Counting(0x10, 0x20, 16)},
         nullptr},
        // Bytes 0x10..0x1B come from the first line at 0, then from the line at 0x10.
        {"a longer first line whose rest the next line gives again",
         {Counting(0x00, 0x10, 28), Counting(0x10, 0x60, 16), Counting(0x00, 0xA0, 16)}, nullptr},
        // Bytes 0x10..0x1B come last from the line at 0 that is not written.
        {"a longer line at 0 whose rest only an earlier line gives",
         {Counting(0x10, 0x60, 16), Counting(0x00, 0x10, 28), Counting(0x00, 0xA0, 16)},
         "line 2 gives 0x0010, which no later line gives again"},
    };
    // Every row runs against all three engines, each with its own kind, PID and window.
    for (const auto& engineRow : {kDirect, kSorvik, kPikra}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(engineRow.name) + ", " + row.what);
            BootloaderRig rig(engineRow.kind, engineRow.pid);
            rig.bootloader->setWindow(engineRow.window);
            const ML_HANDLE bootloader = rig.startWithBootloader();
            SFirmware image = Firmware(HexText(row.pieces));
            SFirmware signature = legacytest::Signature(256);
            auto engine = engineRow.make();
            ForBootloader(*engine, bootloader, image, &signature);
            const ML_STATUS status = Update(rig, *engine, image, &signature);
            if (row.refused != nullptr) {
                EXPECT_EQ(ML_RESOURCE_ERROR, status);
                // A refused file must not reach the window query, so the refusal comes from the
                // image alone.
                EXPECT_EQ(0u, rig.commandCount(kBootloaderWindowQuery)) << "refused before the window was asked";
                EXPECT_THAT(EngineLog(), testing::HasSubstr(std::string("Image refused: ") + row.refused));
                continue;
            }
            ASSERT_EQ(ML_SUCCESS, status);
            Bytes read(0x20);
            for (const auto& [address, bytes] : row.pieces) {
                // Copying in file order lets later lines override earlier ones, which gives the
                // bytes an Intel HEX reader would end with.
                std::copy(bytes.begin(), bytes.end(), read.begin() + address); // the last value counts
            }
            EXPECT_EQ(read, rig.bootloader->flash(0x0000, read.size()));
        }
    }
}

// A loaded host may see a bootloader's answer long after the 50 ms it usually takes: an answer
// within a second still counts, and no command is sent twice.
TEST(BootloaderAnswers, WithinASecondStillCountAndNoCommandIsSentTwice) {
    using std::chrono::milliseconds;
    // A 300 ms answer must still count; a 1500 ms answer must fail the update.
    constexpr milliseconds kLate{300};
    constexpr milliseconds kTooLate{1500};
    const struct {
        const char* what;
        EngineRow engine;
        SimBootloaderFault fault;
        ML_STATUS status;
        // The direct six-line image sends 7 writes (five lines, the tail at 1, the first byte); a
        // too-late third write stops at 3. Sorvik's too-late third load still sends its page's 8.
        std::size_t sent; // commands of the slow one's code (and sub-command)
    } rows[] = {
        // Six image lines: five writes, the tail at 1 and the first byte.
        {"window query", kDirect, SimBootloaderFault::slow(kLate, kBootloaderWindowQuery), ML_SUCCESS, 1},
        {"third write", kDirect, SimBootloaderFault::slow(kLate, kBootloaderWrite, std::nullopt, 3),
         ML_SUCCESS, 7},
        {"every signature piece", kDirect, SimBootloaderFault::slow(kLate, kBootloaderSignature), ML_SUCCESS,
         16},
        {"third write, too late", kDirect,
         SimBootloaderFault::slow(kTooLate, kBootloaderWrite, std::nullopt, 3), ML_GENERIC_DFU_ERROR, 3},
        // Sixteen image lines: two pages.
        {"third load", kSorvik, SimBootloaderFault::slow(kLate, kBootloaderLoadPage, std::nullopt, 3),
         ML_SUCCESS, 16},
        {"every program", kPikra, SimBootloaderFault::slow(kLate, kBootloaderPageCommand, kPageProgram),
         ML_SUCCESS, 2},
        {"second signature piece", kPikra,
         SimBootloaderFault::slow(kLate, kBootloaderPageSignature, std::nullopt, 2), ML_SUCCESS, 16},
        {"third load, too late", kSorvik,
         SimBootloaderFault::slow(kTooLate, kBootloaderLoadPage, std::nullopt, 3), ML_GENERIC_DFU_ERROR, 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.engine.name) + ", " + row.what);
        const bool direct = row.engine.kind == SimBootloaderKind::Direct;
        // Direct cases use six lines; page-buffer cases use sixteen, two 128-byte pages.
        const auto pieces = direct ? Lines(0x0000, 6) : Lines(0x0000, 16);
        SFirmware image = Firmware(HexText(pieces));
        BootloaderRig rig(row.engine.kind, row.engine.pid);
        rig.bootloader->setWindow(row.engine.window);
        rig.bootloader->addFault(row.fault);
        const ML_HANDLE bootloader = rig.startWithBootloader();
        SFirmware signature = legacytest::Signature(256);
        auto engine = row.engine.make();
        ForBootloader(*engine, bootloader, image, &signature);
        EXPECT_EQ(row.status, Update(rig, *engine, image, &signature));
        EXPECT_EQ(row.sent,
                  rig.commandCount(*row.fault.command, row.fault.subcommand ? *row.fault.subcommand : -1))
            << "each sent once";
        if (row.status == ML_SUCCESS) {
            Bytes expected;
            for (const auto& [address, bytes] : pieces) {
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            }
            EXPECT_EQ(expected, rig.bootloader->flash(0x0000, expected.size()));
        }
    }
}

TEST(DirectBootloaderProgress, PointsFollowTheLinesAndNeverPassAHundred) {
    struct Row {
        const char* what;
        // 250 lines minus the line at 0 gives the 249 written lines of the first row; 101 gives
        // 100, one point each; 4 gives the three points of the unsigned row.
        std::size_t lines; // the line at 0 included
        std::size_t signature;
        std::size_t signals;
        std::uint64_t last;
    };
    const Row rows[] = {
        // Step 3 over 249 written lines (83 points), then one point per signature piece.
        {"250 lines and a signature", 250, 256, 83 + 16, 99},
        // One point per line reaches 100 before the signature, which adds none.
        {"101 lines and a signature", 101, 256, 100, 100},
        {"a few lines, unsigned", 4, 0, 3, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootloaderRig rig(SimBootloaderKind::Direct, legacytest::kDirectBootloaderPid);
        // No window is set here, so the rig's default window for the direct bootloader applies.
        const ML_HANDLE bootloader = rig.startWithBootloader();
        SFirmware image = Firmware(HexText(Lines(0x0000, row.lines)));
        SFirmware signature = legacytest::Signature(row.signature);
        SFirmware* signed_ = row.signature != 0 ? &signature : nullptr;
        CDFUPureHid engine(0);
        ForBootloader(engine, bootloader, image, signed_);
        ASSERT_EQ(ML_SUCCESS, Update(rig, engine, image, signed_));
        const auto progress = rig.parameters(ML_EVENT_DFU_PROGRESS);
        EXPECT_EQ(row.signals, progress.size());
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(row.last, progress.back());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

TEST_F(DirectBootloader, EraseOverTheWholeAddressRangeEnds) {
    // A window over the whole 16-bit range with 0x1000-byte pages: 0x10000 / 0x1000 = 16 erases,
    // and exactly 16 shows the erase stops after the page at 0xF000.
    rig.bootloader->setWindow({0x0000, 0xFFFF, 0x1000});
    const ML_HANDLE bootloader = rig.startWithBootloader();
    CDFUPureHid engine(0);
    ForBootloader(engine, bootloader, image, &signature);
    EXPECT_EQ(ML_SUCCESS, rig.run([&] { return engine.InitializeDFU(); }));
    EXPECT_EQ(16u, rig.commandCount(kBootloaderErasePage));
}

TEST_F(DirectBootloader, BootloaderThatNeverAppearsIsADeviceError) {
    const ML_HANDLE receiver = rig.startWithReceiver();
    CDFUPureHid engine(0);
    // An unknown device handle fails at once with ML_INVALID_HANDLE.
    engine.deviceHandle = 0x7777; // no such receiver
    engine.SetImages(&image, &signature);
    EXPECT_EQ(ML_INVALID_HANDLE, rig.run([&] { return engine.InitializeDFU(); }));

    // A receiver that takes the entry code and stays.
    engine.deviceHandle = receiver;
    // InitializeDFU runs on its own thread because it blocks waiting for a bootloader that never
    // comes.
    auto waiting = std::async(std::launch::async, [&] { return engine.InitializeDFU(); });
    // Once the engine waits 60000 ms on the simulated clock, advancing the clock by that much must
    // end the wait with ML_DEVICE_ERROR.
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto waits = rig.world.clock->waits("event");
        return std::find(waits.begin(), waits.end(), 60000) != waits.end();
    }));
    rig.world.clock->advance(std::chrono::milliseconds(60000));
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(testsupport::kEventBound));
    EXPECT_EQ(ML_DEVICE_ERROR, waiting.get());
}

TEST(DirectBootloaderVersion, ReadFromEitherQuery) {
    struct Row {
        const char* what;
        std::string first;
        std::string second;
        // The first query's text is used when present and the second's otherwise; with both empty
        // the version is UNK_000_000_00000.
        std::string version; // name_major_minor_build
    };
    const Row rows[] = {
        {"first query", "RQR12.01_B0345", "", "RQR_012_001_00345"},
        {"second query", "", "RQR24.05_B0010", "RQR_024_005_00010"},
        {"none", "", "", "UNK_000_000_00000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootloaderRig rig(SimBootloaderKind::Direct, legacytest::kDirectBootloaderPid);
        rig.bootloader->setVersionTexts("BOT.01_B0002", row.first, row.second);
        const ML_HANDLE bootloader = rig.startWithBootloader();
        CDFUPureHid engine(0);
        engine.receiverHandle = bootloader;
        FirmwareVersion version;
        ML_HANDLE found = 0;
        EXPECT_EQ(ML_SUCCESS, rig.run([&] { return engine.ReadDUDInfos(&version, &found); }));
        EXPECT_EQ(row.version, version.Text());
        // ReadDUDInfos also returns the bootloader's handle in found.
        EXPECT_EQ(bootloader, found);
    }
}

} // namespace dfu_pure_hid_test
