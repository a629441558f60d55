#include "app/CommandLineParser.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/app/QtTestEnvironment.h"

namespace {

// The values `main` would get for these arguments; a parser error ends the process.
ParsedCommandLineData parseArguments(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "kestrane_dfu");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    testsupport::OwnTmpdir tmpdir;
    QApplication application(argc, argv.data());
    return CommandLineParser().parse(application);
}

struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* host;
    const char* target;
    const char* hashFile;
    bool unpack;
    bool log;
};

TEST(CommandLine, OptionsBecomeValues) {
    const Row rows[] = {
        {"no arguments", {}, "", "", "", false, false},
        {"host NONE", {"--host", "NONE"}, "", "", "", false, false},
        {"panora with log", {"--host", "panora", "--log"}, "panora", "", "", false, true},
        {"verify with a path",
         {"--verify-fw-resources", "/r.txt", "--unpack"},
         "",
         "",
         "/r.txt",
         true,
         false},
        {"verify with nothing", {"--verify-fw-resources", ""}, "", "", "", false, false},
        {"unknown host and a target",
         {"--host", "other", "--target", "PID=0xB35B"},
         "other",
         "PID=0xB35B",
         "",
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedCommandLineData data = parseArguments(row.arguments);
        EXPECT_EQ(data.host.toStdString(), row.host);
        EXPECT_EQ(data.target.toStdString(), row.target);
        EXPECT_EQ(data.hashFile.toStdString(), row.hashFile);
        EXPECT_EQ(data.unpack, row.unpack);
        EXPECT_EQ(data.log, row.log);
        EXPECT_FALSE(data.overrideFwCheck);
    }
}

TEST(CommandLineDeathTest, ParserErrorsEndTheProcessBeforeAnyWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(parseArguments({"--override-fw-check"}), testing::ExitedWithCode(1), "override-fw-check");
    EXPECT_EXIT(parseArguments({"--host", "panora", "--verify-fw-resources"}), testing::ExitedWithCode(1),
                "verify-fw-resources");
}

} // namespace
