/*
 * Tests the platform layer on Linux with real files, child processes and environment variables.
 * query_directory maps pairs of numeric directory and domain codes onto folders under HOME or
 * XDG_DATA_HOME, and gives empty for pairs it does not map or when HOME is empty. Other tests
 * cover the reported identity, a machine uuid derived from a machine-id file, process lookup and
 * killing, binary reads and writes that log or return false on failure, mode changes, and glob
 * filtering by extension.
 */
#include "kestr/util/src/platform.h"

#include <boost/filesystem/operations.hpp>
#include <climits>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "kestr/util/src/process.h"
#include "platform/logger/LogCapture.h"
#include "platform/utilkit/ChildProcess.h"
#include "support/Pattern.h"
#include "support/TemporaryHome.h"

namespace platform_test {

namespace fs = boost::filesystem;

fs::path root(const testsupport::TemporaryHome& home) {
    return home.root().string();
}
namespace platform = kestr::util::platform;
using thekogans::util::ScopedLogCapture;

// Writes bytes in binary mode and returns the path, so a file can be made inline where a path is
// expected; the stream closes at the end of the statement.
fs::path write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path.string(), std::ios::binary) << bytes;
    return path;
}

TEST(PlatformFolders, QueryDirectoryMapsMacFoldersOntoUserFolders) {
    testsupport::TemporaryHome home;
    const std::string data = home.data().string();
    const std::string opt = (fs::path(home.home().string()) / ".local/opt").string();
    struct Case {
        unsigned long directory, domain;
        std::string expected;
    } cases[] = {
        {14, 1, data}, {1, 2, opt}, {7, 2, data}, {14, 2, "/usr/local/share"},
        {5, 2, ""},    {14, 4, ""}, {1, 1, ""},
    };
    // Each row is a directory code, a domain code and the expected folder; empty means the pair is
    // not mapped, e.g. 5 with 2.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::query_directory(c.directory, c.domain), c.expected)
            << c.directory << "," << c.domain;
    }

    setenv("XDG_DATA_HOME", "/elsewhere/data", 1);
    EXPECT_EQ(platform::query_directory(14, 1), "/elsewhere/data");
    EXPECT_EQ(platform::query_directory(7, 2), "/elsewhere/data");
    // A relative or empty XDG_DATA_HOME is ignored and .local/share under HOME is used instead.
    for (const char* ignored : {"relative/data", ""}) {
        setenv("XDG_DATA_HOME", ignored, 1);
        EXPECT_EQ(platform::query_directory(14, 1),
                  (fs::path(home.home().string()) / ".local/share").string())
            << ignored;
    }
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(platform::query_directory(14, 1), (fs::path(home.home().string()) / ".local/share").string());

    setenv("HOME", "", 1);
    EXPECT_EQ(platform::query_directory(14, 1), "");
    EXPECT_EQ(platform::query_directory(1, 2), "");
    EXPECT_EQ(platform::get_home_directory(), "");
}

TEST(PlatformIdentity, ReportsLinux) {
    EXPECT_EQ(platform::name(), "Linux");
    EXPECT_EQ(platform::shortname(), "linux");
    EXPECT_EQ(platform::bitness(), 64);
    EXPECT_TRUE(testsupport::full_match(platform::version(), R"(\d+\.\d+\.\d+)")) << platform::version();
    EXPECT_EQ(platform::hostname(), platform::hostname());
    EXPECT_LE(platform::hostname().size(), 31u);
}

TEST(PlatformIdentity, MachineUuidIsAKeyedDigestOfTheMachineId) {
    testsupport::TemporaryHome home;
    const std::string id = "0123456789abcdef0123456789abcdef";
    auto first = write_file(root(home) / "first", id + "\n");
    auto second = write_file(root(home) / "second", "fedcba9876543210fedcba9876543210\n");

    // The uuid is upper-case hex in 8-4-4-4-12 groups; stripping the dashes shows it is not the
    // file's id reformatted.
    std::string uuid = platform::get_machine_uuid(first);
    EXPECT_TRUE(testsupport::full_match(uuid, "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))
        << uuid;
    std::string compact = uuid;
    std::erase(compact, '-');
    EXPECT_NE(compact, "0123456789ABCDEF0123456789ABCDEF") << "the raw machine id must not show";
    EXPECT_EQ(platform::get_machine_uuid(first), uuid);
    EXPECT_NE(platform::get_machine_uuid(second), uuid);

    // A missing or empty machine-id file yields the literal text "uuid error", not an empty
    // string.
    EXPECT_EQ(platform::get_machine_uuid(root(home) / "missing"), "uuid error");
    EXPECT_EQ(platform::get_machine_uuid(write_file(root(home) / "empty", "")), "uuid error");
}

TEST(PlatformProcesses, FindsParentAndItselfByName) {
    EXPECT_EQ(platform::parent_process_id_of(static_cast<std::uint64_t>(getpid())), getppid());
    EXPECT_EQ(platform::parent_process_id_of(static_cast<std::uint64_t>(INT_MAX)), -1);

    // The test binary's own file name must find at least this process; an empty name finds none.
    auto own = platform::get_pid_by_process_name(fs::read_symlink("/proc/self/exe").filename().string());
    EXPECT_NE(std::find(own.begin(), own.end(), getpid()), own.end());
    EXPECT_TRUE(platform::is_executable_running(fs::read_symlink("/proc/self/exe")));
    EXPECT_TRUE(platform::get_pid_by_process_name("").empty());
}

TEST(PlatformProcesses, KillReportsFailureAsTrue) {
    thekogans::util::ChildProcess child("/bin/sleep");
    child.AddArgument("30");
    int pid = child.Spawn(false);
    ASSERT_GT(pid, 0);
    // Compared with the canonical path, since /bin/sleep may be reached through a link.
    EXPECT_EQ(platform::get_executable_path_by_process_id(pid), fs::canonical("/bin/sleep").string());
    // kill returns false on success, and Wait then gives -1 because the child ended by signal.
    EXPECT_FALSE(platform::kill(pid));
    EXPECT_EQ(child.Wait(), -1) << "killed, not exited";

    // A pid with no process, 0 and -1 are refused and reported as true; under POSIX kill, 0 and -1
    // would address the process group or every process.
    for (int refused : {INT_MAX, 0, -1}) {
        EXPECT_TRUE(platform::kill(refused)) << refused;
    }
    EXPECT_TRUE(platform::kill("no-such-process-name").empty());
}

TEST(PlatformProcesses, ExecutableFolderComesFromTheKernelNotTheWorkingFolder) {
    fs::path executable = fs::read_symlink("/proc/self/exe");
    fs::path before = kestr::util::process::executable_directory();
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(kestr::util::process::executable_directory(), before);
    EXPECT_EQ(before, executable.parent_path());
    EXPECT_EQ(kestr::util::process::process_name(), executable.stem().string());
}

TEST(PlatformFiles, BinaryRoundTripKeepsEveryByte) {
    testsupport::TemporaryHome home;
    // Six bytes with a zero, a CR LF pair and 0xff show nothing is translated or cut; the folders
    // on the path do not exist yet, so bin_write must make them.
    std::string bytes("a\0b\r\n\xff", 6);
    auto path = root(home) / "new/folder/file.bin";
    ASSERT_TRUE(platform::bin_write(path, bytes));
    EXPECT_EQ(platform::bin_read(path), bytes);

    std::istringstream stream(std::string(300000, 'x'));
    ASSERT_TRUE(platform::bin_write(root(home) / "stream.bin", stream));
    EXPECT_EQ(platform::bin_read(root(home) / "stream.bin"), std::string(300000, 'x'));
}

TEST(PlatformFiles, ReadFailuresGiveEmptyWithTheirMessages) {
    testsupport::TemporaryHome home;
    ScopedLogCapture capture;
    // An empty file reads as empty without logging, while a missing one logs two entries: an open
    // failure at level 3, then an errno line at level 2.
    EXPECT_EQ(platform::bin_read(write_file(root(home) / "empty", "")), "");
    EXPECT_TRUE(capture.sink().entries().empty());

    EXPECT_EQ(platform::bin_read(root(home) / "missing"), "");
    auto entries = capture.sink().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, 3u);
    EXPECT_NE(entries[0].message.find("Could not open file \""), std::string::npos);
    EXPECT_EQ(entries[1].level, 2u);
    EXPECT_NE(entries[1].message.find("file not found or inaccessible. errno: 2\n"), std::string::npos);

    EXPECT_EQ(platform::bin_read(root(home)), "") << "a folder is not read";
}

TEST(PlatformFiles, WriteFailuresAreReported) {
    testsupport::TemporaryHome home;
    auto blocker = write_file(root(home) / "blocker", "x");
    EXPECT_FALSE(platform::bin_write(blocker / "below", "data"));
    std::istringstream stream("data");
    EXPECT_FALSE(platform::bin_write(blocker / "below", stream));
    // /dev/full opens but refuses written data, so the write fails only when the bytes are pushed
    // out.
    EXPECT_FALSE(platform::bin_write("/dev/full", "data")) << "a failure at close counts";
}

TEST(PlatformFiles, ModeAndWritability) {
    testsupport::TemporaryHome home;
    auto path = write_file(root(home) / "file", "x");
    EXPECT_EQ(platform::change_mode(path, 0400), 0);
    EXPECT_FALSE(platform::is_file_writable(path));
    EXPECT_EQ(platform::change_mode(path, 0600), 0);
    EXPECT_TRUE(platform::is_file_writable(path));
    EXPECT_FALSE(platform::is_file_writable(root(home) / "missing"));
    EXPECT_EQ(platform::change_mode(root(home) / "missing", 0600), -1);
}

TEST(PlatformFiles, GlobFiltersByExactExtension) {
    testsupport::TemporaryHome home;
    auto tree = root(home) / "tree";
    fs::create_directories(tree / "sub.json");
    write_file(tree / "a.json", "");
    write_file(tree / "sub.json/b.json", "");
    write_file(tree / "c.txt", "");
    auto upper = write_file(root(home) / "x.JSON", "");

    EXPECT_TRUE(platform::glob(root(home) / "missing", ".json").empty());
    // Matching is case-sensitive, so x.JSON is not a .json file, yet an empty extension accepts
    // it; a single file globs to itself alone.
    EXPECT_TRUE(platform::glob(upper, ".json").empty());
    EXPECT_EQ(platform::glob(upper, ""), std::vector<fs::path>{upper});
    // The folder sub.json matches too, giving a.json, sub.json and b.json; with no extension the
    // four entries are sub.json, a.json, b.json and c.txt.
    EXPECT_EQ(platform::glob(tree, ".json").size(), 3u) << "the folder named *.json counts";
    EXPECT_EQ(platform::glob(tree, "").size(), 4u);
}

} // namespace platform_test
