/*
 * Tests SimulatedBootloader directly for both bootloader kinds and for its fault selection. It
 * then drives the bootloader through SimulatedHidppDevice with the Bootloader personality, to
 * check how the device reports unplugged, unanswered, late and leaving commands. Helpers build
 * 32-byte requests with the same layout the bootloader parses: code, big-endian address, size, and
 * data from byte 4.
 */
#include "support/SimulatedBootloader.h"

#include <atomic>

#include <gtest/gtest.h>

#include "support/SimulatedHidppDevice.h"

namespace simulated_bootloader_test {

using testsupport::SimBootloaderFault;
using testsupport::SimBootloaderKind;
using testsupport::SimFlashWindow;
using testsupport::SimulatedBootloader;
using Bytes = SimulatedBootloader::Bytes;
using Kind = SimBootloaderFault::Kind;

// The request is zero-padded to 32 bytes. The data is copied from byte 4 onward, and its length is
// not checked against the size byte.
Bytes command(std::uint8_t code, std::uint16_t address = 0, std::uint8_t size = 0, Bytes data = {}) {
    Bytes request(SimulatedBootloader::kCommandSize, 0);
    request[0] = code;
    request[1] = static_cast<std::uint8_t>(address >> 8);
    request[2] = static_cast<std::uint8_t>(address);
    request[3] = size;
    std::copy(data.begin(), data.end(), request.begin() + 4);
    return request;
}

// The sub-command goes in byte 4 with size 1, which is where execute reads it.
Bytes pageCommand(std::uint8_t sub, std::uint16_t address = 0) {
    return command(legacy::kBootloaderPageCommand, address, 1, {sub});
}

// Consecutive byte values that wrap after 0xFF, so every position is easy to tell apart.
Bytes pattern(std::size_t length, std::uint8_t first) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

TEST(SimulatedBootloader, DirectWriteTakesPiecesOnlyOverErasedPagesAndLeavesAtTheCommit) {
    // A 1 KiB window in two 512-byte pages.
    SimulatedBootloader boot(SimBootloaderKind::Direct, {0x0000, 0x03FF, 0x0200});
    const auto window = boot.command(command(legacy::kBootloaderWindowQuery));
    ASSERT_TRUE(window.answer);
    // Bytes 4 to 9 must hold 0x0000, 0x03FF and 0x0200, big-endian.
    EXPECT_EQ((Bytes{legacy::kBootloaderWindowQuery, 0, 0, 6, 0x00, 0x00, 0x03, 0xFF, 0x02, 0x00}),
              Bytes(window.answer->begin(), window.answer->begin() + 10));

    // Erases only 0x0200 to 0x03FF, so 0x0010 keeps its 0xA5 content.
    EXPECT_FALSE(boot.command(command(legacy::kBootloaderErasePage, 0x0200)).leaves);
    const Bytes piece = pattern(28, 0x10);
    boot.command(command(legacy::kBootloaderWrite, 0x0200, 28, piece));
    boot.command(command(legacy::kBootloaderWrite, 0x0010, 4, {0x0F, 0xF0, 0xFF, 0x00}));
    EXPECT_EQ(piece, boot.flash(0x0200, 28)) << "written over an erased page";
    // 0xA5 AND 0x0F is 0x05, 0xA5 AND 0xF0 is 0xA0, 0xA5 AND 0xFF is 0xA5, and 0xA5 AND 0x00 is
    // 0x00.
    EXPECT_EQ((Bytes{0x05, 0xA0, 0xA5, 0x00}), boot.flash(0x0010, 4)) << "unerased flash only loses bits";

    // The read data occupies answer bytes 4 to 19.
    const auto read = boot.command(command(legacy::kBootloaderReadFlash, 0x0200, 16));
    EXPECT_EQ(Bytes(piece.begin(), piece.begin() + 16), Bytes(read.answer->begin() + 4, read.answer->begin() + 20));

    // The address 0x0010 is the signature offset, so the piece lands at bytes 16 to 31.
    boot.command(command(legacy::kBootloaderSignature, 0x0010, 16, pattern(16, 0x80)));
    const Bytes signature = boot.signature();
    EXPECT_EQ(pattern(16, 0x80), Bytes(signature.begin() + 16, signature.begin() + 32));

    // Address 1 with size 2 is not the commit, which needs address 0 with size 1.
    EXPECT_FALSE(boot.command(command(legacy::kBootloaderWrite, 0x0001, 2, {1, 2})).leaves);
    const auto commit = boot.command(command(legacy::kBootloaderWrite, 0x0000, 1, {0x5A}));
    EXPECT_TRUE(commit.leaves);
    EXPECT_EQ(legacy::kBootloaderWrite, (*commit.answer)[0]);
    EXPECT_TRUE(boot.command(command(legacy::kBootloaderLeave)).leaves);
}

TEST(SimulatedBootloader, PageBufferProgramsLoadedPagesAndLeavesAtTheFinish) {
    // Page size 0 does not matter here, because erase-all uses only first and end.
    SimulatedBootloader boot(SimBootloaderKind::PageBuffer, {0x0400, 0x07FF, 0});
    boot.command(pageCommand(legacy::kPageEraseAll));
    EXPECT_EQ(Bytes(0x400, SimulatedBootloader::kErased), boot.flash(0x0400, 0x400));
    EXPECT_EQ(Bytes(0x400, SimulatedBootloader::kOldContent), boot.flash(0x0000, 0x400)) << "below the window";

    const Bytes image = pattern(legacy::kBootloaderPageSize, 0x40);
    boot.command(pageCommand(legacy::kPagePrepare));
    // Eight loads at offsets 0, 16 and so on up to 112 fill the whole 128-byte buffer; the low
    // address byte is the offset.
    for (std::size_t k = 0; k < 8; ++k) {
        const auto answer = boot.command(command(legacy::kBootloaderLoadPage, static_cast<std::uint16_t>(k * 16), 16,
                                                 Bytes(image.begin() + k * 16, image.begin() + k * 16 + 16)));
        EXPECT_EQ(legacy::kBootloaderLoadPage, (*answer.answer)[0]);
    }
    EXPECT_EQ(Bytes(128, SimulatedBootloader::kErased), boot.flash(0x0480, 128)) << "nothing before the program";
    // 0x0480 lies inside the erased window, so the AND leaves exactly the image.
    boot.command(pageCommand(legacy::kPageProgram, 0x0480));
    EXPECT_EQ(image, boot.flash(0x0480, 128));

    // Offset 0xF0 puts the 16 bytes at 0xF0 to 0xFF.
    boot.command(command(legacy::kBootloaderPageSignature, 0x00F0, 16, pattern(16, 1)));
    const Bytes signature = boot.signature();
    EXPECT_EQ(pattern(16, 1), Bytes(signature.begin() + 0xF0, signature.begin() + 0x100));
    // On a PageBuffer bootloader the write code falls to the default case, which neither writes
    // nor leaves.
    EXPECT_FALSE(boot.command(command(legacy::kBootloaderWrite, 0, 1, {0})).leaves) << "no commit here";
    EXPECT_TRUE(boot.command(pageCommand(legacy::kPageFinish)).leaves);
}

TEST(SimulatedBootloader, FaultsHitTheCommandsTheySelect) {
    struct Row {
        const char* what;
        SimBootloaderFault fault;
        bool answered; // any answer, late ones included
        bool echoed;   // the answer repeats the command
        bool late;
        bool written;
    };
    // Each row sends a version query and then one write. nthCommand 2 therefore hits the write.
    // on(write, 2) never fires because only one write is sent. Sub-command 0x99 does not match the
    // write's byte 4, which is 0x00.
    const Row rows[] = {
        {"every write silent", SimBootloaderFault::on(Kind::Silent, legacy::kBootloaderWrite), false, false, false, false},
        {"every write echoed wrongly", SimBootloaderFault::on(Kind::WrongEcho, legacy::kBootloaderWrite), true, false, false, false},
        {"every write late", SimBootloaderFault::on(Kind::Late, legacy::kBootloaderWrite), true, true, true, true},
        {"the second command silent", SimBootloaderFault::nthCommand(Kind::Silent, 2), false, false, false, false},
        {"the second write silent", SimBootloaderFault::on(Kind::Silent, legacy::kBootloaderWrite, 2), true, true, false, true},
        {"another code silent", SimBootloaderFault::on(Kind::Silent, legacy::kBootloaderErasePage), true, true, false, true},
        {"another sub-command silent", SimBootloaderFault::onSub(Kind::Silent, legacy::kBootloaderWrite, 0x99), true, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh bootloader per row resets fault counters and flash, so one row cannot affect
        // another.
        SimulatedBootloader boot;
        boot.addFault(row.fault);
        boot.command(command(legacy::kBootloaderVersion));
        const auto outcome = boot.command(command(legacy::kBootloaderWrite, 0x0100, 1, {0x00}));
        EXPECT_EQ(row.answered, outcome.answer.has_value());
        EXPECT_EQ(row.echoed, outcome.answer && (*outcome.answer)[0] == legacy::kBootloaderWrite);
        EXPECT_EQ(row.late, outcome.late);
        // A write that runs ANDs 0x00 into 0xA5, giving 0x00; otherwise the old content remains.
        EXPECT_EQ(row.written ? 0x00 : SimulatedBootloader::kOldContent, boot.flash(0x0100, 1)[0]);
    }
}

// A bootloader pulled out on a command carries nothing out, answers nothing and tells its device to
// call the unplug hook, not the hook of unanswered commands.
TEST(SimulatedBootloader, AnUnpluggingCommandIsLostAndCallsTheUnplugHook) {
    testsupport::SimConfig config;
    config.personality = testsupport::SimPersonality::Bootloader;
    testsupport::SimulatedHidppDevice sim(config);
    std::atomic<int> delivered{0};
    std::atomic<int> unanswered{0};
    std::atomic<int> unplugged{0};
    sim.setListener({[&](const testsupport::Report&) { ++delivered; }, {}});
    sim.onUnanswered([&] { ++unanswered; });
    sim.setUnplugHook([&] { ++unplugged; });
    ASSERT_TRUE(sim.open());
    const auto boot = sim.bootloader();
    boot->addFault(SimBootloaderFault::on(Kind::Unplugged, legacy::kBootloaderWrite, 2));

    // The first write is answered and carried out; the second is the one the fault pulls out.
    sim.write(command(legacy::kBootloaderWrite, 0x0100, 1, {0x00}));
    sim.write(command(legacy::kBootloaderWrite, 0x0101, 1, {0x00}));
    ASSERT_TRUE(sim.waitUntilIdle());
    EXPECT_EQ(1, delivered.load());
    EXPECT_EQ(0, unanswered.load());
    EXPECT_EQ(1, unplugged.load());
    // The first write reached flash, but the lost second write left 0x0101 untouched.
    EXPECT_EQ(0x00, boot->flash(0x0100, 1)[0]);
    EXPECT_EQ(SimulatedBootloader::kOldContent, boot->flash(0x0101, 1)[0]);
}

TEST(SimulatedBootloader, DeviceHoldsLateAnswersAndTellsOfUnansweredCommandsWhileItStays) {
    testsupport::SimConfig config;
    config.personality = testsupport::SimPersonality::Bootloader;
    testsupport::SimulatedHidppDevice sim(config);
    std::atomic<int> delivered{0};
    std::atomic<int> unanswered{0};
    std::atomic<int> left{0};
    sim.setListener({[&](const testsupport::Report&) { ++delivered; }, {}});
    sim.onUnanswered([&] { ++unanswered; });
    sim.onLeave([&] { ++left; });
    ASSERT_TRUE(sim.open());
    const auto boot = sim.bootloader();
    boot->addFault(SimBootloaderFault::on(Kind::Silent, legacy::kBootloaderErasePage));
    boot->addFault(SimBootloaderFault::on(Kind::Late, legacy::kBootloaderLeave));

    // Checked right after write returns with no wait, so the silent erase must be reported during
    // the write call itself.
    sim.write(command(legacy::kBootloaderErasePage));
    EXPECT_EQ(1, unanswered.load());
    // Address 0 with size 1 is the Direct commit, so the device reports a leave.
    sim.write(command(legacy::kBootloaderWrite, 0x0000, 1, {0}));
    EXPECT_EQ(1, left.load()) << "the commit";
    // The leave is carried out, and counts as a leave, but its answer is held because the fault
    // marks it late.
    sim.write(command(legacy::kBootloaderLeave));
    EXPECT_EQ(2, left.load());
    EXPECT_EQ(1, unanswered.load()) << "a bootloader that leaves answers nothing more";
    ASSERT_TRUE(sim.waitUntilIdle());
    // Only the commit's answer has arrived; the erase got none and the leave's answer is still
    // held.
    EXPECT_EQ(1, delivered.load());
    // Exactly one answer, the late leave, was held and is now released.
    EXPECT_EQ(1u, sim.releaseHeld());
    ASSERT_TRUE(sim.waitUntilIdle());
    EXPECT_EQ(2, delivered.load());
}

} // namespace simulated_bootloader_test
