/*
 * Checks how CommandLineParser turns a program's arguments into an outcome. parseArguments builds
 * the argv that main would receive, creates a QApplication from it and hands that application to
 * the parser. The first test feeds accepted argument lists and compares every parsed field with
 * its row. The second feeds refused lists and checks the message and the exit status.
 */
#include "app/CommandLineParser.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/app/QtTestEnvironment.h"

namespace command_line_parser_test {

// What `main` would get for these arguments.
CommandLineOutcome parseArguments(std::vector<std::string> arguments) {
    // argv[0] is the program name, so the rows list only options, and the refusal messages begin
    // with this name.
    arguments.insert(arguments.begin(), "kestrane_dfu");
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        // The pointers aim into the strings of `arguments`, which is not resized after this loop
        // and lives until the parse has returned.
        argv.push_back(argument.data());
    }
    // As in main's argv, a null pointer ends the array, and argc does not count it.
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    // Declared before the application, so it outlives both the application and the parse.
    testsupport::OwnTmpdir tmpdir;
    // Each call makes and destroys its own application, so the rows share no parser state.
    QApplication application(argc, argv.data());
    return CommandLineParser().parse(application);
}

// The expected parse of one argument list, where an empty string stands for a text left unset.
struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* host;
    const char* target;
    const char* hashFile;
    bool unpack;
    bool log;
};

// "host NONE" yields an empty host, as if no host were given. An empty path after
// --verify-fw-resources leaves hashFile empty. An unknown host and the target are kept word for
// word.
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
        const CommandLineOutcome outcome = parseArguments(row.arguments);
        // The assertion ends the test on a refusal, because the next line dereferences data that a
        // refused outcome may lack.
        ASSERT_TRUE(outcome.accepted()) << outcome.error.toStdString();
        const ParsedCommandLineData& data = *outcome.data;
        EXPECT_EQ(data.host.toStdString(), row.host);
        EXPECT_EQ(data.target.toStdString(), row.target);
        EXPECT_EQ(data.hashFile.toStdString(), row.hashFile);
        EXPECT_EQ(data.unpack, row.unpack);
        EXPECT_EQ(data.log, row.log);
        // It stays false in every row, since the option itself is refused by the test below.
        EXPECT_FALSE(data.overrideFwCheck);
    }
}

// The program writes the text to the standard error stream and ends with the status, before any
// window exists. No help or version option is offered either.
TEST(CommandLine, RefusalsCarryTheParsersMessageAndAFailureStatus) {
    struct Refusal {
        const char* name;
        std::vector<std::string> arguments;
        const char* error;
    };
    const Refusal rows[] = {
        {"an option not offered", {"--override-fw-check"}, "kestrane_dfu: Unknown option 'override-fw-check'.\n"},
        {"a value missing at the end",
         {"--host", "panora", "--verify-fw-resources"},
         "kestrane_dfu: Missing value after '--verify-fw-resources'.\n"},
        {"help", {"--help"}, "kestrane_dfu: Unknown option 'help'.\n"},
        {"a value given to a switch", {"--unpack=yes"}, "kestrane_dfu: Unexpected value after '--unpack'.\n"},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLineOutcome outcome = parseArguments(row.arguments);
        EXPECT_FALSE(outcome.accepted());
        EXPECT_EQ(outcome.error.toStdString(), row.error);
        // Every refusal, --help included, ends with status 1.
        EXPECT_EQ(outcome.exitStatus, 1);
    }
}

} // namespace command_line_parser_test
