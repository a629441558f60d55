// The test main of executables whose cases each need a process of their own: run whole it refuses
// with one line naming the CTest names, and it still lists its cases and runs one named case. Like
// every test main, it fails a run that loaded a GL driver.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ProbeRun {
    int status;
    std::string output;
};

// `mapped`, when given, is the file the probe's first case maps.
ProbeRun run_probe(const std::vector<std::string>& arguments, const std::string& mapped = {}) {
    std::string command = "'" OWN_PROCESS_PROBE "'";
    if (!mapped.empty()) {
        command = "DFU_PROBE_MAPPED_FILE='" + mapped + "' " + command;
    }
    for (const std::string& argument : arguments) {
        command += " '" + argument + "'";
    }
    command += " 2>&1";
    ProbeRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return run;
    }
    std::array<char, 256> block;
    while (size_t count = std::fread(block.data(), 1, block.size(), pipe)) {
        run.output.append(block.data(), count);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(OwnProcessMain, RunWholeItNamesTheCTestPatternAndRunsNothing) {
    const std::vector<std::vector<std::string>> whole = {
        {}, {"--gtest_filter=Probe*"}, {"--gtest_filter=ProbeFirst.Runs:ProbeSecond.Runs"}};
    for (const auto& arguments : whole) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments[0]);
        ProbeRun run = run_probe(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find("each case needs a process of its own; run them with "
                                  "ctest -R '^(ProbeFirst|ProbeSecond)\\.'\n"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

TEST(OwnProcessMain, ListsItsCasesAndRunsOneNamedCase) {
    ProbeRun listed = run_probe({"--gtest_list_tests"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "ProbeFirst.\n  Runs\nProbeSecond.\n  Runs\n");

    ProbeRun one = run_probe({"--gtest_filter=ProbeSecond.Runs"});
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.output.find("[  PASSED  ] 1 test."), std::string::npos) << one.output;
}

// A run that mapped a GL driver fails, naming it. GL's dispatch libraries are no driver: Qt's GUI
// library links them, so every Qt test maps them.
TEST(TestMainGlDrivers, ARunThatMappedAGlDriverFailsNamingIt) {
    struct Row {
        const char* file;
        bool driver;
    };
    const Row rows[] = {
        {"swrast_dri.so", true},        {"libGLX_mesa.so.0.0.0", true}, {"libEGL.so.1.1.0", true},
        {"libEGL_mesa.so.0.0.0", true}, {"libglapi.so.0.0.0", true},    {"libgallium-24.2.8.so", true},
        {"libGL.so.1.7.0", false},      {"libGLX.so.0.0.0", false},     {"libGLdispatch.so.0.0.0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / row.file;
        std::ofstream(file) << "mapped as a library";
        ProbeRun run = run_probe({"--gtest_filter=ProbeFirst.Runs"}, file.string());
        EXPECT_EQ(run.status, row.driver ? 1 : 0) << run.output;
        const bool named =
            run.output.find(std::string("GL drivers were loaded: ") + row.file + " ") != std::string::npos;
        EXPECT_EQ(named, row.driver) << run.output;
    }
}

} // namespace
