/*
 * Calls the engine's ML_* entry points on their error paths and fixed answers. Also tests the text
 * helpers beside them: firmware version texts, command-line parameters, bootloader version reports
 * and the device-record dump. Most tests need no started engine. The worker test destroys the CDFU
 * singleton first, so the first call must make it, and runs under NoThreadToStart.
 */
#include "app/legacy/MLApi.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/legacy/CommandLine.h"
#include "app/legacy/DFU.h"
#include "app/legacy/FirmwareVersion.h"
#include "app/legacy/HidDevice.h"
#include "support/NoThreadToStart.h"

namespace ml_api_test {

using namespace legacy;

TEST(MLApi, DefaultReceiverRecordNeedsNoStartedEngine) {
    ML_DEVICEINFO info;
    // Every byte starts as 0x5A, so each field checked below, the empty SN and BLFW included, was
    // written by the call and not left over.
    std::memset(&info, 0x5A, sizeof info);
    // The all-ones handle answers the default receiver's record without the engine started.
    ASSERT_EQ(ML_SUCCESS, ML_GetDeviceInfo(~ML_HANDLE{0}, &info));
    EXPECT_EQ(0u, info.DevType);
    EXPECT_EQ(~ML_HANDLE{0}, info.Parent);
    EXPECT_EQ(4u, info.RadioType);
    EXPECT_STREQ("Generic Receiver", info.Name);
    EXPECT_EQ(3u, info.RadioStatus);
    EXPECT_EQ(6u, info.Flags);
    EXPECT_EQ(1u, info.DFUStatus);
    EXPECT_EQ(1u, info.Battery);
    EXPECT_STREQ("", info.SN);
    EXPECT_STREQ("", info.BLFW);
    EXPECT_EQ(0, info.VendorID);
}

TEST(MLApi, NullOutputsAreInvalidParameters) {
    std::uint32_t number = 0;
    std::uint16_t count = 0;
    char text[16];
    unsigned length = 0;
    EXPECT_EQ(ML_INVALID_PARAM, ML_GetDeviceInfo(~ML_HANDLE{0}, nullptr));
    // A null output is refused before the handle counts. Handle 1 is never entered, yet it answers
    // ML_INVALID_PARAM here instead of the ML_DEVICE_ERROR an unknown handle gets below.
    EXPECT_EQ(ML_INVALID_PARAM, ML_GetDeviceInfo(1, nullptr));
    EXPECT_EQ(ML_INVALID_PARAM, ML_GetNativeHandle(1, nullptr));
    EXPECT_EQ(ML_INVALID_PARAM, ML_GetNumPairedDevices(1, nullptr));
    // Only the middle pointer is null here; with all three given the call succeeds.
    EXPECT_EQ(ML_INVALID_PARAM, ML_GetMLAPIVersion(&number, nullptr, &number));
    EXPECT_EQ(ML_SUCCESS, ML_GetMLAPIVersion(&number, &number, &number));
    EXPECT_EQ(ML_INVALID_PARAM, ML_GetEngineLog(nullptr, &length, &count));
    // length is still 0, so a real buffer with no room is refused just like a null one.
    EXPECT_EQ(ML_INVALID_PARAM, ML_GetEngineLog(text, &length, &count)) << "a zero length";
    // With no record the dump answers a length of 0.
    EXPECT_EQ(0, ML_DevInfoToString(nullptr, text));
}

TEST(MLApi, UnknownHandlesAndFixedAnswers) {
    ML_DEVICEINFO info;
    devio::IOHIDDeviceRef device;
    std::uint16_t count = 0;
    // 12345 is never entered: queries answer ML_DEVICE_ERROR while the commands below answer
    // ML_INVALID_HANDLE.
    EXPECT_EQ(ML_DEVICE_ERROR, ML_GetDeviceInfo(12345, &info));
    EXPECT_EQ(ML_DEVICE_ERROR, ML_GetNativeHandle(12345, &device));
    EXPECT_EQ(ML_DEVICE_ERROR, ML_GetNumPairedDevices(12345, &count));
    EXPECT_EQ(ML_INVALID_HANDLE, ML_OpenReceiver(12345, 30));
    EXPECT_EQ(ML_INVALID_HANDLE, ML_DisconnectDevice(12345));
    EXPECT_EQ(ML_INVALID_HANDLE, ML_ForceDFU(12345, 1, 0, "image.hex", 0, nullptr));
    EXPECT_EQ(ML_INVALID_HANDLE, ML_DFUAction(12345, 0, 1));
    // Action 6 is refused as unsupported before any handle check, and action 5 succeeds whatever
    // the handle.
    EXPECT_EQ(ML_NOT_SUPPORTED, ML_DFUAction(12345, 6, 1));
    EXPECT_EQ(ML_SUCCESS, ML_DFUAction(12345, 5, 1)) << "the handle is not looked at";
    EXPECT_EQ(ML_NOT_SUPPORTED, ML_GetDefaultReceiver());
    EXPECT_EQ(ML_NOT_SUPPORTED, ML_GetDefaultWirelessDevice());
    EXPECT_EQ(ML_INVALID_PARAM, ML_ScanActivity(50));
}

// The worker is made on first use. When the system has no thread for it, every function that asks
// for it answers a critical error rather than throwing at its caller.
TEST(MLApi, FunctionsNeedingAWorkerThatCannotStartAnswerInsteadOfThrowing) {
    // Destroyed first so that the calls below must make the worker themselves rather than find one
    // left by an earlier test.
    Singleton<CDFU>::DestroyInstance();
    const testsupport::NoThreadToStart noThread;
    const struct {
        const char* name;
        std::function<ML_STATUS()> call;
    } rows[] = {
        {"ML_DisconnectDevice", [] { return ML_DisconnectDevice(1); }},
        {"ML_OpenReceiver", [] { return ML_OpenReceiver(1, 30); }},
        {"ML_MoveDevice", [] { return ML_MoveDevice(1, 2); }},
        {"ML_ScanActivity", [] { return ML_ScanActivity(50); }},
        {"ML_DFUAction", [] { return ML_DFUAction(1, 5, 1); }},
    };
    for (const auto& row : rows) {
        // Starts as success, so a call that throws, leaving it unassigned, also fails the next
        // check.
        ML_STATUS status = ML_SUCCESS;
        EXPECT_NO_THROW(status = row.call()) << row.name;
        EXPECT_EQ(ML_CRITICAL_ERROR, status) << row.name;
    }
    // The failed start leaves no instance behind.
    EXPECT_FALSE(Singleton<CDFU>::IsInstantiated());
}

TEST(MLApi, TextsOfCodesAndTheirEdges) {
    struct Row {
        const char* (*function)(int);
        int value;
        const char* text;
    };
    // Each table is checked at its first and last code and the first past its end, and
    // ML_ErrorToString also at -1. Each out-of-range code gives its function's "needs to be
    // updated" text.
    const Row rows[] = {
        {ML_ErrorToString, 0, "Success"},
        {ML_ErrorToString, 14, "A DFU is in progress"},
        {ML_ErrorToString, 15, "ML_ErrorToString needs to be updated"},
        {ML_ErrorToString, -1, "ML_ErrorToString needs to be updated"},
        {ML_DFUStateToString, 0, "UNKNOWN"},
        {ML_DFUStateToString, 7, "UNRECOVERABLE"},
        {ML_DFUStateToString, 8, "ML_DFUStateToString needs to be updated"},
        {ML_EventToString, 0, "DEVICE ARRIVAL"},
        {ML_EventToString, 11, "PAIRING STATUS"},
        {ML_EventToString, 12, "ML_EventToString needs to be updated"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_STREQ(row.text, row.function(row.value));
    }
}

TEST(MLApi, FirmwareTextRoundTripKeepsBootloaderParts) {
    FirmwareVersion version;
    version.blMajor = 7;
    version.blMinor = 8;
    const FirmwareVersion written = [] {
        FirmwareVersion v;
        std::strcpy(v.name, "RQR");
        v.major = 0x12;
        v.minor = 0x09;
        v.build = 0x30;
        return v;
    }();
    // Fields print as hex: major and minor in three digits, build in five, so 0x12 gives "012" and
    // 0x30 gives "00030". Parsing this text back gives the same numbers. blMajor stays 0 because
    // the text holds no bootloader parts.
    EXPECT_EQ("RQR_012_009_00030", written.Text());
    const FirmwareVersion parsed(written.Text().c_str());
    EXPECT_STREQ("RQR", parsed.name);
    EXPECT_EQ(0x12, parsed.major);
    EXPECT_EQ(0x09, parsed.minor);
    EXPECT_EQ(0x30, parsed.build);
    EXPECT_EQ(0, parsed.blMajor);

    // The name keeps three characters of "ABCD", and the fourth and fifth numbers fill the
    // bootloader parts. An empty text reads as "UNK".
    const FirmwareVersion full("ABCD_1_2_3_4_5");
    EXPECT_STREQ("ABC", full.name);
    EXPECT_EQ(4, full.blMajor);
    EXPECT_EQ(5, full.blMinor);
    const FirmwareVersion none("");
    EXPECT_STREQ("UNK", none.name);
}

TEST(MLApi, CommandLineParameters) {
    const std::string eighty(80, 'v');
    struct Row {
        std::string line;
        const char* key;
        int found;
        const char* value;
    };
    // The key matches "/Device=" and "/DEVICE=" in the line, but a key written in capitals finds
    // nothing. Quotes keep spaces, and an unclosed quote finds nothing. An 80-character value is
    // refused in an 80-byte buffer, while 76 characters fit.
    const Row rows[] = {
        {"Tool /Device=Ab12 /Other", "/device=", 1, "Ab12"},
        {"Tool /DEVICE=\"Two Words\" x", "/device=", 1, "Two Words"},
        {"Tool /device=\"open", "/device=", 0, ""},
        {"Tool /device=x", "/DEVICE=", 0, ""},
        {"Tool /none", "/device=", 0, ""},
        {"/v=" + eighty, "/v=", 0, ""},
        {"/v=" + std::string(76, 'w'), "/v=", 1, nullptr},
        {"", "/v=", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // The value is checked only where found; on a miss the buffer is not looked at.
        char value[80] = "unchanged";
        EXPECT_EQ(row.found, GetCommandLineParam(row.line.c_str(), row.key, value));
        if (row.found == 1) {
            EXPECT_STREQ(row.value != nullptr ? row.value : std::string(76, 'w').c_str(), value);
        }
    }
    char value[80];
    // A null line or a null output answers 0.
    EXPECT_EQ(0, GetCommandLineParam(nullptr, "/v=", value));
    EXPECT_EQ(0, GetCommandLineParam("x", "x", nullptr));
}

TEST(MLApi, BootloaderVersionTexts) {
    struct Row {
        std::vector<std::uint8_t> answer;
        bool parsed;
        std::uint16_t major;
        std::uint16_t minor;
    };
    // Builds a 32-byte answer with 0x90 in byte 0, the stated length in byte 3 and the text from
    // byte 4.
    const auto text = [](std::uint8_t length, const std::string& body) {
        std::vector<std::uint8_t> answer(32, 0);
        answer[0] = 0x90;
        answer[3] = length;
        std::copy(body.begin(), body.end(), answer.begin() + 4);
        return answer;
    };
    // "BOT.12_B0034" gives major 0x12 and minor 0x34. Cut to 6 bytes, only "BOT.12" is read. A
    // first byte other than 0x90 is refused and leaves both parts 0. A lone 0x90 byte counts as
    // parsed, with both parts 0.
    const Row rows[] = {
        {text(12, "BOT.12_B0034"), true, 0x12, 0x34},
        {text(6, "BOT.12_B0034"), true, 0x12, 0},   // cut at its stated length
        {[&] { auto a = text(12, "BOT.12_B0034"); a[0] = 0x91; return a; }(), false, 0, 0},
        // 28 bytes: no terminator in the report, none read past it.
        {text(28, "BOT.11_B0022" + std::string(16, 'x')), true, 0x11, 0x22},
        {{0x90}, true, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.answer));
        FirmwareVersion version;
        EXPECT_EQ(row.parsed, ParseBootloaderVersion(row.answer.data(), row.answer.size(), version));
        EXPECT_EQ(row.major, version.blMajor);
        EXPECT_EQ(row.minor, version.blMinor);
    }
    FirmwareVersion version;
    version.blMajor = 0x12;
    version.blMinor = 0x34;
    // Each part prints as three hex digits, so 0x12 gives "012".
    EXPECT_EQ("BL_012_034", version.BootloaderText());
}

TEST(MLApi, DeviceRecordTextCutsUnterminatedFields) {
    ML_DEVICEINFO info{};
    // With no terminator in the name, the dump still stops after 79 of its characters.
    std::memset(info.Name, 'n', sizeof info.Name); // no terminator
    info.ModelID = 0x46DFF49;
    char text[ML_DEVINFO_TEXT_SIZE];
    const int length = ML_DevInfoToString(&info, text);
    // The answer is the text's length without its terminator.
    EXPECT_EQ(static_cast<int>(std::strlen(text)), length);
    EXPECT_NE(nullptr, std::strstr(text, ("Name [" + std::string(79, 'n') + "]").c_str()));
    EXPECT_NE(nullptr, std::strstr(text, "ModelID [0X46dff49]"));
}

} // namespace ml_api_test
