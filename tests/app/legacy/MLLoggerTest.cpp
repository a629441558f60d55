/*
 * Tests the engine's logger through its files under the user's Logs folder. EngineLog.txt is read
 * through ML_GetEngineLog and cut when oversized. PendingDfu.txt holds a pending update record,
 * and statistics files go under __DEBUG_LOGS__. Tests write the files first, then call the
 * MLLogger singleton or the API. ReinitializeForTest sets the engineering and debug switches, and
 * it is also where an oversized log is cut.
 */
#include "app/legacy/MLLogger.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/legacy/MLApi.h"
#include "app/legacy/Singleton.h"
#include "platform/folders/UserFolders.h"

namespace {

using namespace legacy;
namespace fs = std::filesystem;

fs::path engine_folder() {
    return platform::user_folder(platform::UserFolder::Logs) / "Kestrane/Ombrix";
}

// Writes the engine log before the logger opens it.
void write_log(const std::string& content) {
    fs::create_directories(engine_folder());
    std::ofstream(engine_folder() / "EngineLog.txt", std::ios::binary) << content;
}

// Lines of 20 characters, the last without its line break.
std::string lines(std::size_t size) {
    std::string text;
    // The loop stops at the first whole line that reaches size; resize then cuts that line, so the
    // text usually ends without its break.
    for (int i = 0; text.size() < size; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "line %013d\n", i);
        text += line;
    }
    text.resize(size);
    return text;
}

TEST(MLLogger, EmptyLogDeliversNothing) {
    write_log("");
    char buffer[64];
    unsigned length = sizeof buffer;
    std::uint16_t leftOut = 0;
    // An empty log is answered as not supported, not as an empty success.
    EXPECT_EQ(ML_NOT_SUPPORTED, ML_GetEngineLog(buffer, &length, &leftOut));
}

TEST(MLLogger, EndOfALongerLogStartsAtAWholeLine) {
    const std::string log = lines(2000);
    write_log(log);
    std::vector<char> buffer(500, 'x');
    unsigned length = 500;
    std::uint16_t leftOut = 0;
    ASSERT_EQ(ML_SUCCESS, ML_GetEngineLog(buffer.data(), &length, &leftOut));
    // 500 is the whole buffer: 499 characters and a terminator. leftOut is the share in percent
    // not delivered: 1500 of 2000 characters is 75.
    EXPECT_EQ(500u, length);
    EXPECT_EQ(75, leftOut);
    const std::string text(buffer.data());
    const std::string tail = log.substr(1500, 499);
    const auto firstBreak = tail.find('\n');
    // Characters before the tail's first line break come back as spaces, so the text starts at a
    // whole line and keeps its length.
    EXPECT_EQ(std::string(firstBreak, ' '), text.substr(0, firstBreak));
    EXPECT_EQ(tail.substr(firstBreak), text.substr(firstBreak));
}

TEST(MLLogger, ShorterLogComesWholeWithoutItsLastCharacter) {
    const std::string log = lines(300);
    write_log(log);
    std::vector<char> buffer(1000, 'x');
    unsigned length = 1000;
    std::uint16_t leftOut = 99;
    ASSERT_EQ(ML_SUCCESS, ML_GetEngineLog(buffer.data(), &length, &leftOut));
    // length reports all 300 characters of the log, yet the text holds 299: the last one is
    // dropped. leftOut is reset from 99 to 0.
    EXPECT_EQ(300u, length);
    EXPECT_EQ(0, leftOut);
    EXPECT_EQ(log.substr(0, 299), std::string(buffer.data()));
}

TEST(MLLogger, OversizedLogIsCutAtStart) {
    struct Row {
        std::uintmax_t size;
        std::uintmax_t after;
    };
    // A log one byte over 10,000,000 is cut to 1,000,000 bytes; a log of exactly 10,000,000 is
    // kept whole.
    const Row rows[] = {{10'000'001, 1'000'000}, {10'000'000, 10'000'000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        write_log("");
        // resize_file extends the empty file to the size without writing the bytes.
        fs::resize_file(engine_folder() / "EngineLog.txt", row.size); // sparse
        Singleton<MLLogger>::Instance().ReinitializeForTest(false, false);
        EXPECT_EQ(row.after, fs::file_size(engine_folder() / "EngineLog.txt"));
    }
}

TEST(MLLogger, PendingRecordIsReplacedAndDeleted) {
    auto& logger = Singleton<MLLogger>::Instance();
    char buffer[2048];
    EXPECT_FALSE(logger.ReadPendingDFUInfo(buffer, sizeof buffer));
    // Each call replaces the record in the file and answers 1 either way.
    EXPECT_EQ(1, logger.PendingDFULog("Op[6],FWPackage[first]"));
    EXPECT_EQ(1, logger.PendingDFULog("Op[6],FWPackage[second]"));
    ASSERT_TRUE(logger.ReadPendingDFUInfo(buffer, sizeof buffer));
    EXPECT_STREQ("Op[6],FWPackage[second]", buffer);
    // A null record deletes the file, after which nothing is pending.
    EXPECT_EQ(1, logger.PendingDFULog(nullptr));
    EXPECT_FALSE(fs::exists(engine_folder() / "PendingDfu.txt"));
    EXPECT_FALSE(logger.ReadPendingDFUInfo(buffer, sizeof buffer));

    const std::string big(3000, 'p');
    ASSERT_EQ(1, logger.PendingDFULog(big.c_str()));
    ASSERT_TRUE(logger.ReadPendingDFUInfo(buffer, sizeof buffer));
    // 3000 characters are written but at most 1024 come back, terminated within the 2048-byte
    // buffer.
    EXPECT_EQ(1024u, std::strlen(buffer)) << "at most 1024 bytes are read back";
}

TEST(MLLogger, LinesFollowTheirSwitchesAndStatisticsNeedTheEngineeringSwitch) {
    auto& logger = Singleton<MLLogger>::Instance();
    // With both switches off, engineering and debug lines are dropped, a line of type 1 is still
    // written, and no statistics folder is made.
    logger.ReinitializeForTest(false, false);
    logger.LogString(MLLogger::kEngineeringLine, "engineering off", 15);
    logger.LogString(MLLogger::kDebugLine, "debug off", 9);
    logger.LogString(1, "always", 6);
    EXPECT_FALSE(fs::exists(engine_folder() / "__DEBUG_LOGS__"));
    logger.ReinitializeForTest(true, true);
    logger.LogString(MLLogger::kDebugLine, "debug on", 8);
    // With the engineering switch on, DFULog writes to a file in __DEBUG_LOGS__, below a header
    // line.
    logger.DFULog("stats line");

    std::ifstream in(engine_folder() / "EngineLog.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "off" occurs only in the two dropped lines, so its absence shows neither was written.
    EXPECT_EQ(std::string::npos, log.find("off"));
    EXPECT_NE(std::string::npos, log.find("]: always\n"));
    EXPECT_NE(std::string::npos, log.find("]: debug on\n"));
    EXPECT_NE(std::string::npos, log.find("Ombrix API"));
    ASSERT_TRUE(fs::exists(engine_folder() / "__DEBUG_LOGS__"));
    // The first entry of the folder is read, taken as the one statistics file.
    std::ifstream stats(fs::directory_iterator(engine_folder() / "__DEBUG_LOGS__")->path());
    std::string header;
    std::string line;
    std::getline(stats, header);
    std::getline(stats, line);
    EXPECT_EQ(0u, header.find("TEST NAME; DEVICE NAME;"));
    EXPECT_EQ("stats line", line);
}

TEST(MLLogger, HexDumpAndItsCut) {
    const unsigned char bytes[] = {0x0a, 0xff, 0x10};
    char out[64];
    // Each byte prints as two lower-case hex digits, spaced inside the brackets.
    MLLogger::OutputToBuffer(bytes, 3, out, sizeof out);
    EXPECT_STREQ("[ 0a  ff  10 ]", out);
    char small[6];
    MLLogger::OutputToBuffer(bytes, 3, small, sizeof small);
    // A 6-byte buffer keeps 5 characters and the terminator, cutting the dump midway.
    EXPECT_STREQ("[ 0a ", small);
}

TEST(MLLogger, TimeStampKeepsTheBufferBound) {
    auto& logger = Singleton<MLLogger>::Instance();
    char text[20] = "a long line of text";
    // The stamp goes into the same 20 bytes: the answer is 12, the text stays 19 characters, and
    // ']' lands at index 9.
    EXPECT_EQ(12, logger.AddTimeStamp(text, sizeof text));
    EXPECT_EQ(19u, std::strlen(text));
    EXPECT_EQ(']', text[9]);
}

} // namespace
