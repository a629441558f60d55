/*
 * Checks the page-buffer engines, CDFUSorvikHid and CDFUPikraMerrow, against a simulated
 * page-buffer bootloader driven by BootloaderRig. Each case builds a rig with a flash window,
 * starts it with the bootloader already present and makes an engine from kEngines. Update then
 * runs InitializeDFU, ExecuteDFU and UninitializeDFU in that order, and sends the first failing
 * status to ExecuteRecoveryProcedure. The assertions read back the rig's recorded commands, the
 * simulated flash, the milestone and progress events and the engine log. Row tables drive the
 * cases, and several tests run every row against both engines.
 */
#include "app/legacy/DFUPageBufferHid.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BootloaderRig.h"
#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DFUPikraMerrow.h"
#include "app/legacy/DFUSorvikHid.h"

namespace dfu_page_buffer_hid_test {

using namespace legacy;
using legacytest::BootloaderRig;
using legacytest::Firmware;
using legacytest::HexText;
using legacytest::Lines;
using testsupport::SimBootloaderFault;
using testsupport::SimBootloaderKind;
using testsupport::SimulatedBootloader;
using Kind = SimBootloaderFault::Kind;
using Bytes = std::vector<std::uint8_t>;
using Engine = std::function<std::unique_ptr<CDFUPageBufferHid>()>;

// Image lines and the flash window start here, and pages are counted from it: with 128-byte pages,
// 40 lines of 16 bytes fill pages at 0x0400, 0x0480, 0x0500, 0x0580 and 0x0600.
constexpr std::uint16_t kImageStart = 0x0400;

// Pairs an engine factory with the bootloader PID the rig must simulate for it, so a table can run
// every case against both engines.
struct EngineRow {
    const char* name;
    long pid;
    Engine make;
};
const EngineRow kEngines[] = {
    {"Sorvik", legacytest::kSorvikBootloaderPid, [] { return std::make_unique<CDFUSorvikHid>(0); }},
    {"Pikra", legacytest::kPikraBootloaderPid, [] { return std::make_unique<CDFUPikraMerrow>(0); }},
};

// The three steps as the worker runs them on the bootloader present: the first failure goes to the
// recovery.
ML_STATUS Update(BootloaderRig& rig, CDFUPageBufferHid& engine, ML_HANDLE bootloader, const SFirmware& image,
                 SFirmware* signature) {
    // Both handles name the bootloader, because the update starts with it already present and
    // there is no receiver to switch into bootloader mode.
    engine.receiverHandle = bootloader;
    engine.targetHandle = bootloader;
    engine.SetImages(&image, signature);
    ML_STATUS status = rig.run([&] { return engine.InitializeDFU(); });
    if (status == ML_SUCCESS) {
        // The image pointer is null here because SetImages has already given the engine its image;
        // the signature is passed again.
        status = rig.run([&] { return engine.ExecuteDFU(nullptr, signature); });
    }
    if (status == ML_SUCCESS) {
        status = rig.run([&] { return engine.UninitializeDFU(); });
    }
    // Success returns ML_SUCCESS unchanged; otherwise the recovery gets the failing status and its
    // own result becomes the return value.
    return status == ML_SUCCESS ? status : rig.run([&] { return engine.ExecuteRecoveryProcedure(status); });
}

// 40 lines × 16 bytes = 640 bytes = 5 pages of 128, so the engine should send one erase-all, a
// prepare and a program for each page, a load for each line and 16 signature pieces of a 256-byte
// signature.
TEST(PageBufferBootloader, FortyLinesGoAsFivePagesAndTheFinishComesLast) {
    const auto pieces = Lines(kImageStart, 40);
    const SFirmware image = Firmware(HexText(pieces));
    for (const auto& engineRow : kEngines) {
        for (const bool signed_ : {true, false}) {
            SCOPED_TRACE(std::string(engineRow.name) + (signed_ ? ", signed" : ", unsigned"));
            BootloaderRig rig(SimBootloaderKind::PageBuffer, engineRow.pid);
            // The window runs from the image start up to 0x7FFF, and its third field is 0, as in
            // every page-buffer window in these tests.
            rig.bootloader->setWindow({kImageStart, 0x7FFF, 0});
            const ML_HANDLE bootloader = rig.startWithBootloader();
            SFirmware signature = legacytest::Signature(256);
            auto engine = engineRow.make();
            ASSERT_EQ(ML_SUCCESS, Update(rig, *engine, bootloader, image, signed_ ? &signature : nullptr));

            EXPECT_EQ(1u, rig.commandCount(kBootloaderPageCommand, kPageEraseAll));
            EXPECT_EQ(5u, rig.commandCount(kBootloaderPageCommand, kPagePrepare));
            EXPECT_EQ(40u, rig.commandCount(kBootloaderLoadPage));
            EXPECT_EQ(5u, rig.commandCount(kBootloaderPageCommand, kPageProgram));
            EXPECT_EQ(signed_ ? 16u : 0u, rig.commandCount(kBootloaderPageSignature));
            // A leave command may follow while the bootloader is still there.
            auto commands = rig.commands();
            // Trailing leave commands are dropped so that the finish check below looks at the last
            // command the update itself sent.
            while (!commands.empty() && commands.back()[0] == kBootloaderLeave) {
                commands.pop_back();
            }
            ASSERT_FALSE(commands.empty());
            // Byte 0 is the command code, bytes 1 and 2 the address (0 here), and byte 4 the
            // sub-command, read the same way in the loop below.
            EXPECT_EQ((Bytes{kBootloaderPageCommand, 0, 0, 1, kPageFinish}), Bytes(commands.back().begin(), commands.back().begin() + 5));
            std::vector<std::uint16_t> programmed;
            for (const auto& command : commands) {
                if (command[0] == kBootloaderPageCommand && command[4] == kPageProgram) {
                    // The page address is big-endian in bytes 1 and 2, so 0x04 and 0x80 give
                    // 0x0480.
                    programmed.push_back(static_cast<std::uint16_t>(command[1] << 8 | command[2]));
                }
            }
            EXPECT_EQ((std::vector<std::uint16_t>{0x0400, 0x0480, 0x0500, 0x0580, 0x0600}), programmed);

            Bytes expected;
            for (const auto& [address, bytes] : pieces) {
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            }
            // The lines are contiguous from kImageStart, so their bytes joined in order must equal
            // the flash from that address.
            EXPECT_EQ(expected, rig.bootloader->flash(kImageStart, expected.size()));
            // The 16 bytes just past the 640 programmed ones were wiped by the erase-all and never
            // programmed, so they must read as erased.
            EXPECT_EQ(Bytes(16, SimulatedBootloader::kErased), rig.bootloader->flash(kImageStart + 640, 16));
            // The milestone sequence is the same for both engines, signed or unsigned.
            EXPECT_EQ((std::vector<std::uint64_t>{5, 6, 1, 3, 8}), rig.parameters(ML_EVENT_DFU_MILESTONE));

            const auto progress = rig.parameters(ML_EVENT_DFU_PROGRESS);
            ASSERT_FALSE(progress.empty());
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_THAT(progress, testing::Each(testing::Le(100u)));
            // Where the last progress stands against the finish (milestone 3).
            const auto events = rig.recorder.events();
            // The first milestone-3 event (the finish) is found going forward, and the last
            // progress event going backward.
            const auto finish = std::find_if(events.begin(), events.end(), [](const auto& e) {
                return e.type == ML_EVENT_DFU_MILESTONE && e.parameter == 3;
            });
            const auto last = std::find_if(events.rbegin(), events.rend(), [](const auto& e) {
                return e.type == ML_EVENT_DFU_PROGRESS;
            });
            const bool sorvik = std::string(engineRow.name) == "Sorvik";
            // Only unsigned Sorvik stops at 99 before the finish; Pikra reaches 100 after it, and
            // the order for signed Sorvik is not checked.
            if (sorvik && !signed_) {
                EXPECT_EQ(99u, last->parameter);
                // last.base() - 1 turns the reverse iterator into a forward one at the same event,
                // so it can be compared with finish.
                EXPECT_LT(last.base() - 1, finish) << "99 before the finish";
            }
            if (!sorvik) {
                EXPECT_EQ(100u, last->parameter);
                EXPECT_GT(last.base() - 1, finish) << "100 after the finish";
            }
        }
    }
}

// Each row puts one fault into the Sorvik bootloader and states the status the update ends with,
// how many loads and signature pieces went out, and whether the erase reached the top of the
// window.
TEST(PageBufferBootloader, FaultsAndTheirStatuses) {
    struct Row {
        const char* what;
        SimBootloaderFault fault;
        ML_STATUS status;
        std::size_t loads;
        std::size_t pieces; // signature pieces sent
        bool erased;
    };
    // Sixteen lines: two pages.
    const Row rows[] = {
        {"erase answered late", SimBootloaderFault::onSub(Kind::Late, kBootloaderPageCommand, kPageEraseAll), ML_SUCCESS,
         16, 16, true},
        {"erase echoed wrongly", SimBootloaderFault::onSub(Kind::WrongEcho, kBootloaderPageCommand, kPageEraseAll),
         ML_GENERIC_DFU_ERROR, 0, 0, false},
        {"third load unanswered: the page's other loads still go", SimBootloaderFault::on(Kind::Silent, kBootloaderLoadPage, 3),
         ML_GENERIC_DFU_ERROR, 8, 16, true},
        {"third load echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, kBootloaderLoadPage, 3), ML_GENERIC_DFU_ERROR,
         3, 16, true},
        {"second prepare unanswered", SimBootloaderFault::onSub(Kind::Silent, kBootloaderPageCommand, kPagePrepare, 2),
         ML_GENERIC_DFU_ERROR, 8, 16, true},
        {"program echoed wrongly", SimBootloaderFault::onSub(Kind::WrongEcho, kBootloaderPageCommand, kPageProgram),
         ML_GENERIC_DFU_ERROR, 8, 16, true},
        {"signature piece unanswered", SimBootloaderFault::on(Kind::Silent, kBootloaderPageSignature, 2),
         ML_GENERIC_DFU_ERROR, 16, 2, true},
        {"signature piece echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, kBootloaderPageSignature),
         ML_DEVICE_ERROR, 16, 1, true},
        {"finish unanswered", SimBootloaderFault::onSub(Kind::Silent, kBootloaderPageCommand, kPageFinish),
         ML_GENERIC_DFU_ERROR, 16, 16, true},
    };
    // Sixteen lines fill two 128-byte pages, so a complete run sends 16 loads; a fault inside the
    // first page stops at 8 or fewer.
    const SFirmware image = Firmware(HexText(Lines(kImageStart, 16)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootloaderRig rig(SimBootloaderKind::PageBuffer, legacytest::kSorvikBootloaderPid);
        rig.bootloader->setWindow({kImageStart, 0x7FFF, 0});
        rig.bootloader->addFault(row.fault);
        const ML_HANDLE bootloader = rig.startWithBootloader();
        SFirmware signature = legacytest::Signature(256);
        CDFUSorvikHid engine(0);
        EXPECT_EQ(row.status, Update(rig, engine, bootloader, image, &signature));
        EXPECT_EQ(row.loads, rig.commandCount(kBootloaderLoadPage));
        // The byte at 0x7FF0 lies inside the window but far past the image, so only the erase-all
        // can have changed it from its old content.
        EXPECT_EQ(row.erased ? SimulatedBootloader::kErased : SimulatedBootloader::kOldContent,
                  rig.bootloader->flash(0x7FF0, 1)[0]);
        // The row with a wrongly echoed erase sends no loads, and it is the only row that skips
        // these checks; in every other row the finish goes out exactly once, even after a failure
        // in the image.
        if (row.loads != 0) {
            EXPECT_EQ(1u, rig.commandCount(kBootloaderPageCommand, kPageFinish)) << "sent after any image failure";
            EXPECT_EQ(row.pieces, rig.commandCount(kBootloaderPageSignature));
        }
    }
}

// Each row is an image shape. InitializeDFU must either refuse it with ML_RESOURCE_ERROR before
// any erase and log the reason, or accept it and erase all.
TEST(PageBufferBootloader, ImagesOutOfPagesEraseNothing) {
    auto shortLast = Lines(kImageStart, 9);
    // Nine lines with the ninth cut to 5 bytes: a short last line, which is accepted.
    shortLast.back().second.resize(5);
    auto shortFirst = Lines(kImageStart, 9);
    shortFirst.front().second.resize(5);
    auto longLast = Lines(kImageStart, 9);
    // Nine lines with the last one padded to 20 bytes: refused, because the line at 0x0480 is not
    // 16 bytes long.
    longLast.back().second.resize(20, 0x11);
    auto gap = Lines(kImageStart, 4);
    // Eight lines from 0x0480 follow only four lines at 0x0400, so the first page is left
    // part-filled when the next page begins.
    for (const auto& line : Lines(kImageStart + 0x80, 8)) {
        gap.push_back(line); // the first page stops after four lines
    }
    struct Row {
        const char* what;
        std::vector<std::pair<std::uint16_t, Bytes>> pieces;
        ML_STATUS status;
        const char* traced; // the reason the engine log gives for a refused image
    };
    const Row rows[] = {
        {"a group off its page", Lines(kImageStart + 0x10, 8), ML_RESOURCE_ERROR,
         "the data at 0x0410 is not where its 128-byte page needs it"},
        {"a group of four before another", gap, ML_RESOURCE_ERROR,
         "the data at 0x0480 is not where its 128-byte page needs it"},
        {"a short line first", shortFirst, ML_RESOURCE_ERROR,
         "the data at 0x0400 is a line of 5 bytes, not 16"},
        {"a short line last", shortLast, ML_SUCCESS, nullptr},
        {"a 20-byte line last", longLast, ML_RESOURCE_ERROR,
         "the data at 0x0480 is a line of 20 bytes, not 16"},
        {"a last group of one line", Lines(kImageStart, 9), ML_SUCCESS, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootloaderRig rig(SimBootloaderKind::PageBuffer, legacytest::kPikraBootloaderPid);
        rig.bootloader->setWindow({kImageStart, 0x7FFF, 0});
        const ML_HANDLE bootloader = rig.startWithBootloader();
        const SFirmware image = Firmware(HexText(row.pieces));
        CDFUPikraMerrow engine(0);
        // Only InitializeDFU runs, so only the receiver handle is set, and no signature is given.
        engine.receiverHandle = bootloader;
        engine.SetImages(&image, nullptr);
        EXPECT_EQ(row.status, rig.run([&] { return engine.InitializeDFU(); }));
        // An accepted image gets exactly one erase-all; a refused one gets none.
        EXPECT_EQ(row.status == ML_SUCCESS ? 1u : 0u, rig.commandCount(kBootloaderPageCommand, kPageEraseAll));
        if (row.traced != nullptr) {
            EXPECT_THAT(legacytest::EngineLog(),
                        testing::HasSubstr(std::string("Image refused: ") + row.traced));
        }
    }
}

// ReadDUDInfos reads the version from the bootloader's version texts: an empty first text yields a
// fixed version for each engine, and a named one is parsed.
TEST(PageBufferBootloader, BootloaderNamingNoFirmwareGetsTheEnginesOwnVersion) {
    struct Row {
        const char* what;
        std::size_t engine;
        std::string first;
        std::string version;
    };
    // "RQR12.01_B0345" becomes "RQR_012_001_00345": major 12 is padded to three digits, minor 01
    // to three and build 0345 to five.
    const Row rows[] = {
        {"Sorvik, none", 0, "", "RQR_013_000_00001"},
        {"Pikra, none", 1, "", "RQR_024_001_00001"},
        {"Pikra, named", 1, "RQR12.01_B0345", "RQR_012_001_00345"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BootloaderRig rig(SimBootloaderKind::PageBuffer, kEngines[row.engine].pid);
        rig.bootloader->setVersionTexts("BOT.01_B0002", row.first);
        const ML_HANDLE bootloader = rig.startWithBootloader();
        // row.engine indexes kEngines, so 0 is Sorvik and 1 is Pikra.
        auto engine = kEngines[row.engine].make();
        engine->receiverHandle = bootloader;
        FirmwareVersion version;
        ML_HANDLE found = 0;
        EXPECT_EQ(ML_SUCCESS, rig.run([&] { return engine->ReadDUDInfos(&version, &found); }));
        EXPECT_EQ(row.version, version.Text());
    }
}

} // namespace dfu_page_buffer_hid_test
