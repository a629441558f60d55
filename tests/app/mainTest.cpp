#include "app/main.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainWidget.h"
#include "app/RunGuard.h"
#include "platform/folders/UserFolders.h"
#include "support/BadPaths.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
#include "support/RunGuardFolders.h"
#include "support/SimulatedHost.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/QtTestEnvironment.h"

namespace fs = std::filesystem;

// Reads the wizard's state for the in-process run.
class MainWidgetProbe {
public:
    static AppState state(const MainWidget& window) { return static_cast<AppState>(window.m_state.load()); }
};

namespace {

const QString kKey = QStringLiteral("vantaguard");

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Whether a child running now has traced `text`: its log file may not exist yet.
bool childTraced(const std::string& text) {
    return xlogtest::log_files("dfu").size() == 1 && testsupport::dfuTraced(text) > 0;
}

// The program as built, copied into the test's TMPDIR and run from there.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        testsupport::useTestRunGuardFolders();
        fs::create_directories(bundle.parent_path());
        fs::copy(DFU_PROGRAM_BUNDLE, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    // A road that opens the window starts the device library, and every road after the command line
    // takes the single-instance lock: the copy's program becomes the test build that runs on the
    // simulated host and locks in the test's folders.
    void onSimulatedHost() {
        fs::copy_file(DFU_PROGRAM_ON_SIMULATED_HOST, program(), fs::copy_options::overwrite_existing);
    }
    int run(const fs::path& program, const std::vector<std::string>& arguments, const Environment& extra = {},
            const std::vector<std::string>& unset = {}) {
        Environment environment = childEnvironment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        std::erase_if(environment, [&unset](const auto& variable) {
            return std::find(unset.begin(), unset.end(), variable.first) != unset.end();
        });
        testsupport::ChildProcess child(program, arguments, environment, tmpdir.tmp() / "child.out", unset);
        const int status = child.wait();
        output = child.output();
        return status;
    }
    static Environment childEnvironment() {
        return {{"ASAN_OPTIONS", "detect_leaks=1"},
                {"LSAN_OPTIONS", "suppressions=" DFU_TEST_LSAN_SUPPRESSIONS},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }
    fs::path program() const { return bundle / "bin/kestrane_dfu"; }
    static fs::path installed() {
        return platform::user_folder(platform::UserFolder::Applications) / "Quillmere";
    }

    testsupport::OwnTmpdir tmpdir;
    const fs::path bundle = tmpdir.tmp() / "source/Quillmere";
    std::string output;
};

// A copy started with another environment is a second copy all the same: another temporary
// folder, another private runtime folder, or none named (a copy from ssh or su beside the desktop's).
TEST_F(ProgramTest, ASecondCopyLeavesAtOnceWhateverItsEnvironmentAndSaysSoOnlyWithTheLog) {
    onSimulatedHost();
    const fs::path otherTmp = tmpdir.tmp() / "other";
    const fs::path otherRuntime = tmpdir.tmp() / "other-runtime";
    for (const fs::path& folder : {tmpdir.tmp(), otherTmp, otherRuntime}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
    RunGuard first(kKey);
    ASSERT_EQ(first.tryToRun(), RunGuard::Start::Running);
    struct Row {
        const char* name;
        Environment extra;
        std::vector<std::string> unset;
    };
    const Row rows[] = {
        {"another TMPDIR", {{"TMPDIR", otherTmp.string()}}, {}},
        {"another runtime folder", {{"XDG_RUNTIME_DIR", otherRuntime.string()}}, {}},
        {"no runtime folder", {}, {"XDG_RUNTIME_DIR"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(program(), {}, row.extra, row.unset), 0) << output;
        EXPECT_EQ(output.find("kestrane_dfu:"), std::string::npos) << output;
    }
    EXPECT_FALSE(fs::exists(xlogtest::log_folder()));
    EXPECT_EQ(run(program(), {"--log"}, {}, {"XDG_RUNTIME_DIR"}), 0) << output;
    EXPECT_EQ(testsupport::dfuTraced("Another instance is running. Exiting."), 1);
    EXPECT_EQ(testsupport::dfuTraced("Switching to"), 0) << "no window";
}

// A copy that cannot run ends by what kept it out: a second copy leaves quietly on the window's road,
// but on the verify road an unmade check is no passed check; a lock that cannot be taken at all lets
// no copy run, and the copy says why, naming the folder or file. A FIFO in the lock file's place
// does not keep the copy waiting for a writer.
TEST_F(ProgramTest, ACopyThatCannotRunEndsByWhatKeptItOut) {
    onSimulatedHost();
    const fs::path report = tmpdir.tmp() / "report.txt";
    const platform::RuntimeFolders folders = testsupport::runGuardFolders();
    const fs::path& fixed = folders.fixed;
    const fs::path lockName = [&] {
        RunGuard probe(kKey);
        return fs::directory_iterator(fixed)->path().filename();
    }();
    const std::string cannotRun = "no copy can run, as the lock that keeps to one copy cannot be taken: ";
    const std::string refused = cannotRun + "folder " + fixed.string() + " refused: open to group or others.";
    enum class Out { AnotherCopy, SharedFolders, FifoLockFiles };
    struct Row {
        const char* name;
        Out out; // the fixed folder is taken first: a refusal names its folder or file
        bool verify;
        int status;
        std::string says; // after "kestrane_dfu: "; nothing is said when empty
    };
    const Row rows[] = {
        {"second copy, window", Out::AnotherCopy, false, 0, ""},
        {"second copy, verify", Out::AnotherCopy, true, 1,
         "another copy is running, so no checksum report is written."},
        {"refused folder, window", Out::SharedFolders, false, 1, refused},
        {"refused folder, verify", Out::SharedFolders, true, 1, refused},
        {"FIFO lock file, window", Out::FifoLockFiles, false, 1,
         cannotRun + (fixed / lockName).string() + " is a FIFO, not a regular file."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(xlogtest::log_folder());
        RunGuard another(kKey);
        for (const fs::path& folder : {folders.fixed, folders.session}) {
            if (row.out == Out::SharedFolders) {
                fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
            } else if (row.out == Out::FifoLockFiles) {
                testsupport::plant(testsupport::BadPath::Fifo, folder / lockName);
            }
        }
        if (row.out == Out::AnotherCopy) {
            ASSERT_EQ(another.tryToRun(), RunGuard::Start::Running);
        }
        std::vector<std::string> arguments{"--log"};
        if (row.verify) {
            arguments.insert(arguments.end(), {"--verify-fw-resources", report.string()});
        }
        EXPECT_EQ(run(program(), arguments), row.status) << output;
        for (const fs::path& folder : {folders.fixed, folders.session}) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
            fs::remove(folder / lockName);
        }
        if (row.says.empty()) {
            EXPECT_EQ(output.find("kestrane_dfu:"), std::string::npos) << output;
        } else {
            EXPECT_EQ(output.substr(0, output.find('\n') + 1), "kestrane_dfu: " + row.says + "\n") << output;
            EXPECT_EQ(testsupport::dfuTraced(row.says), 1);
        }
        EXPECT_FALSE(fs::exists(report));
        EXPECT_EQ(testsupport::dfuTraced("Switching to"), 0) << "no window";
    }
}

TEST_F(ProgramTest, TheVerifyRoadWritesTheReportAndShowsNoWindow) {
    onSimulatedHost();
    const fs::path report = tmpdir.tmp() / "report.txt";
    EXPECT_EQ(run(program(), {"--log", "--unpack", "--verify-fw-resources", report.string()}), 0) << output;
    EXPECT_EQ(readFile(report).rfind("# App version: 3.2.276959", 0), 0u);
    EXPECT_EQ(testsupport::dfuTraced("Switching to"), 0) << "no window";
    EXPECT_FALSE(fs::exists(installed())) << "no installation on the verify road";

    // A report that cannot be written says why.
    const std::string unwritable = (tmpdir.tmp() / "missing/report.txt").string();
    EXPECT_EQ(run(program(), {"--verify-fw-resources", unwritable}), 1) << output;
    EXPECT_EQ(output.rfind("kestrane_dfu: Failed to create checksum file \"" + unwritable +
                               "\". Reason: No such file or directory\n",
                           0),
              0u)
        << output;
}

TEST_F(ProgramTest, ARefusedCommandLineEndsWithTheParsersMessageAndNoWindow) {
    EXPECT_EQ(run(program(), {"--log", "--override-fw-check"}), 1) << output;
    EXPECT_NE(output.find("kestrane_dfu: Unknown option 'override-fw-check'.\n"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(xlogtest::log_folder())) << "refused before the log is switched on";
}

// Nothing to show a window on: Qt's platform is left to choose, and there is no display to reach.
TEST_F(ProgramTest, WithoutADisplayOnlyTheWindowsRoadIsRefusedAndSaysWhy) {
    onSimulatedHost();
    const std::vector<std::string> noDisplay{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    const fs::path report = tmpdir.tmp() / "report.txt";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* says; // what the output begins with; the sanitizers may add their summary
    };
    const Row rows[] = {
        {"verify", {"--verify-fw-resources", report.string()}, 0, ""},
        {"refused command line",
         {"--override-fw-check"},
         1,
         "kestrane_dfu: Unknown option 'override-fw-check'.\n"},
        {"window",
         {"--log"},
         1,
         "kestrane_dfu: cannot show the window, as no display was found (DISPLAY and WAYLAND_DISPLAY are "
         "unset).\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(program(), row.arguments, {}, noDisplay), row.status) << output;
        EXPECT_EQ(output.substr(0, std::strlen(row.says)), row.says) << output;
    }
    EXPECT_EQ(readFile(report).rfind("# App version: 3.2.276959", 0), 0u);
    EXPECT_EQ(testsupport::dfuTraced("Switching to"), 0) << "no window";
}

// A quit request from the system takes the window's close path: the run ends as the close button
// ends it, with the full teardown and status 0.
TEST_F(ProgramTest, AQuitSignalEndsTheRunThroughTheWindowsClose) {
    onSimulatedHost();
    testsupport::ChildProcess child(program(), {"--log"}, childEnvironment(), tmpdir.tmp() / "child.out");
    // A whole program under the sanitizers on a busy machine takes seconds to start.
    ASSERT_TRUE(testsupport::eventually([] { return childTraced("Switching to 'Welcome' state."); },
                                        testsupport::ChildProcess::kProcessBound))
        << child.output();
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0) << child.output();
    EXPECT_EQ(testsupport::dfuTraced("Quit requested by signal 15."), 1);
    RunGuard next(kKey);
    EXPECT_EQ(next.tryToRun(), RunGuard::Start::Running);
}

constexpr const char* kWelcome = "Switching to 'Welcome' state.";
constexpr const char* kUnpacking = "Unpack argument received in commandline";

// A moment of start-up at which a quit signal comes, and the signal.
struct QuitMoment {
    std::string name;
    // The HID call of the device library's start inside which the program quits itself; when null
    // the test sends the signal itself, at once after the start when `atOnce`, else `after` the
    // trace shows `traced`.
    const char* step;
    bool atOnce;
    const char* traced;
    std::chrono::milliseconds after;
    int signal;
    std::vector<std::string> arguments = {};
    // Analytics on, sending to a closed port of this machine: its client and network watch run too,
    // and its store holds the unsent events of an earlier run.
    bool analytics = false;
    // The step of the analytics library (a text of its log) inside which the program quits itself;
    // the thread at that step is held while the quit goes on.
    const char* analyticsStep = nullptr;
    // The step comes before the program takes the quit signals, which may then end it by their
    // default action.
    bool beforeTheSignalsAreTaken = false;

    bool quitsItself() const { return step != nullptr || analyticsStep != nullptr; }
};

void PrintTo(const QuitMoment& moment, std::ostream* out) {
    *out << moment.name;
}

// Runs of each moment: on the code that left the device library running into the exit, every run
// of a moment after Welcome left threads running past main.
constexpr int kQuitRuns = 4;
// The sanitizers slow the teardown several times over, and on two cores shared by several such runs
// it has taken past 20 s; a hang never ends, so a generous bound still catches it.
constexpr std::chrono::seconds kQuitBound{60};

class QuitAtAMoment : public ProgramTest, public ::testing::WithParamInterface<QuitMoment> {
protected:
    // A run that ends on its own leaves its analytics events in the store, as the service is not
    // reached: the next runs find them and start sending them at once.
    void storeUnsentAnalytics() {
        testsupport::ChildProcess child(program(), {"--log"}, childEnvironment(), tmpdir.tmp() / "child.out");
        ASSERT_TRUE(testsupport::eventually([] { return childTraced(kWelcome); },
                                            testsupport::ChildProcess::kProcessBound))
            << child.output();
        child.signal(SIGTERM);
        ASSERT_EQ(child.wait(kQuitBound), 0) << child.ending() << "\n" << child.output();
    }

    // An installation the quit came during is whole, and nothing of its work is left beside it.
    void expectWholeInstallation() {
        EXPECT_EQ(fs::file_size(installed() / "bin/kestrane_dfu"), fs::file_size(program()));
        for (const auto& entry : fs::directory_iterator(installed().parent_path())) {
            EXPECT_EQ(entry.path(), installed()) << "left beside the installation";
        }
    }
};

// Whatever the moment, a quit ends the run with status 0 (a signal that comes before the program
// takes the quit signals may end it by its default action), with no crash, no hang, no sanitizer
// report and no thread of the run left past its main, and frees the single-instance lock.
TEST_P(QuitAtAMoment, EndsTheRunCleanly) {
    onSimulatedHost();
    const QuitMoment& moment = GetParam();
    std::vector<std::string> arguments{"--log"};
    arguments.insert(arguments.end(), moment.arguments.begin(), moment.arguments.end());
    const bool unpacking = std::find(arguments.begin(), arguments.end(), "--unpack") != arguments.end();
    if (moment.analytics) {
        xlogtest::write_plist(platform::user_folder(platform::UserFolder::Preferences) / "kestrane_dfu.plist",
                              {{"AnalyticsBaseURL", "<string>http://127.0.0.1:9/</string>"}});
        storeUnsentAnalytics();
    }
    for (int run = 0; run < kQuitRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove_all(xlogtest::log_folder());
        fs::remove_all(installed().parent_path());
        Environment environment = childEnvironment();
        if (moment.step != nullptr) {
            environment.emplace_back("DFU_TEST_QUIT_AT", moment.step);
        }
        if (moment.analyticsStep != nullptr) {
            environment.emplace_back("DFU_TEST_QUIT_AT_ANALYTICS", moment.analyticsStep);
        }
        if (moment.quitsItself()) {
            environment.emplace_back("DFU_TEST_QUIT_SIGNAL", std::to_string(moment.signal));
        }
        testsupport::ChildProcess child(program(), arguments, environment, tmpdir.tmp() / "child.out");
        if (!moment.quitsItself() && !moment.atOnce) {
            ASSERT_TRUE(testsupport::eventually([&moment] { return childTraced(moment.traced); },
                                                testsupport::ChildProcess::kProcessBound))
                << child.output();
            std::this_thread::sleep_for(moment.after);
        }
        if (!moment.quitsItself()) {
            child.signal(moment.signal);
        }
        const int status = child.wait(kQuitBound);
        const std::string ending = child.ending();
        if ((moment.atOnce || moment.beforeTheSignalsAreTaken) && ending == "signal " + std::to_string(moment.signal)) {
            continue;
        }
        EXPECT_EQ(status, 0) << ending << "\n" << child.output();
        if (moment.quitsItself()) {
            EXPECT_EQ(testsupport::dfuTraced("Quit requested by signal " + std::to_string(moment.signal) + "."), 1)
                << "the quit came inside " << (moment.step ? moment.step : moment.analyticsStep);
        }
        if (unpacking && status == 0) {
            expectWholeInstallation();
        }
        RunGuard next(kKey);
        EXPECT_EQ(next.tryToRun(), RunGuard::Start::Running);
        if (HasFailure()) {
            return;
        }
    }
}

std::vector<QuitMoment> quitMoments() {
    using std::chrono::milliseconds;
    std::vector<QuitMoment> moments;
    for (const auto& [signal, name] : {std::pair{SIGTERM, "Term"}, std::pair{SIGINT, "Int"}, std::pair{SIGHUP, "Hup"}}) {
        const auto named = [suffix = std::string(name)](const std::string& moment) { return moment + suffix; };
        moments.push_back({named("AtOnce"), nullptr, true, nullptr, milliseconds(0), signal});
        for (const int delay : {0, 15, 40, 100, 250}) {
            moments.push_back(
                {named("Welcome" + std::to_string(delay) + "ms"), nullptr, false, kWelcome, milliseconds(delay), signal});
        }
        moments.push_back({named("InTheLibrarysStart"), "IOHIDManagerCreate", false, nullptr, milliseconds(0), signal});
        moments.push_back(
            {named("InTheBusRegistration"), "IOHIDManagerScheduleWithRunLoop", false, nullptr, milliseconds(0), signal});
        moments.push_back(
            {named("InTheFirstEnumeration"), "IOHIDManagerCopyDevices", false, nullptr, milliseconds(0), signal});
        for (const int delay : {0, 20}) {
            moments.push_back({named("Unpacking" + std::to_string(delay) + "ms"), nullptr, false, kUnpacking,
                               milliseconds(delay), signal, {"--unpack"}});
        }
        moments.push_back(
            {named("WelcomeWithAnalytics"), nullptr, false, kWelcome, milliseconds(0), signal, {}, true});
        moments.push_back({named("InTheAnalyticsClientsStart"), nullptr, false, nullptr, milliseconds(0), signal, {},
                           true, "Starting analytics client.", true});
        moments.push_back({named("InAnAnalyticsBatch"), nullptr, false, nullptr, milliseconds(0), signal, {}, true,
                           "Generating batch request for group"});
    }
    return moments;
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitAtAMoment, ::testing::ValuesIn(quitMoments()),
                         [](const ::testing::TestParamInfo<QuitMoment>& moment) { return moment.param.name; });

constexpr const char* kVirtualXServer = "/usr/bin/Xvfb";

// The display a virtual X server started with "-displayfd 1" announced: its number alone on a line.
std::optional<std::string> announcedDisplay(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() &&
            std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return ":" + line;
        }
    }
    return std::nullopt;
}

// The window's size and the room it found, from the trace line of a window cut to its screen.
std::optional<std::pair<QSize, QSize>> tracedCut() {
    constexpr const char* kCut = "The window is cut to %dx%d to fit the screen's available area of %dx%d.";
    for (const auto& line : xlogtest::instance_lines("dfu")) {
        const auto at = line.text.find("The window is cut to ");
        int width = 0;
        int height = 0;
        int roomWidth = 0;
        int roomHeight = 0;
        if (at != std::string::npos &&
            std::sscanf(line.text.c_str() + at, kCut, &width, &height, &roomWidth, &roomHeight) == 4) {
            return std::make_pair(QSize(width, height), QSize(roomWidth, roomHeight));
        }
    }
    return std::nullopt;
}

// A 1920x1080 screen of 157 dpi on a virtual X server: high-DPI scaling follows the density and
// leaves room for fewer device-independent pixels than the window's height, so the window is cut
// to the screen's height, less a pixel at each end against the rounding of the fractional ratio
// (no window manager frames it here).
TEST_F(ProgramTest, OnADenseScreenTheWindowIsCutToFit) {
    if (!fs::exists(kVirtualXServer)) {
        GTEST_SKIP() << "no virtual X server on this machine";
    }
    testsupport::ChildProcess server(
        kVirtualXServer,
        {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-dpi", "157", "-nolisten", "tcp"}, {},
        tmpdir.tmp() / "server.out");
    std::optional<std::string> display;
    ASSERT_TRUE(testsupport::eventually([&] {
        return (display = announcedDisplay(server.output())).has_value();
    })) << server.output();
    onSimulatedHost();
    Environment environment = childEnvironment();
    std::erase_if(environment, [](const auto& variable) { return variable.first == "QT_QPA_PLATFORM"; });
    environment.emplace_back("QT_QPA_PLATFORM", "xcb");
    environment.emplace_back("DISPLAY", *display);
    testsupport::ChildProcess child(program(), {"--log"}, environment, tmpdir.tmp() / "child.out",
                                    {"WAYLAND_DISPLAY"});
    // A whole program under the sanitizers on a busy machine takes seconds to start.
    ASSERT_TRUE(testsupport::eventually([] { return childTraced("Switching to 'Welcome' state."); },
                                        testsupport::ChildProcess::kProcessBound))
        << child.output();
    const auto cut = tracedCut();
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(), 0) << child.output();
    server.signal(SIGTERM);
    server.wait();

    ASSERT_TRUE(cut.has_value()) << "the window was not cut";
    const auto [window, room] = *cut;
    EXPECT_LT(room.height(), 680) << "the screen's height as high-DPI scaling sees it";
    EXPECT_EQ(window, QSize(1000, room.height() - 2));
}

TEST_F(ProgramTest, UnpackInstallsACopyThatRunsWithoutItsSource) {
    onSimulatedHost();
    testsupport::ChildProcess child(program(), {"--unpack"}, childEnvironment(), tmpdir.tmp() / "child.out");
    const fs::path settings = installed() / "bin/settings.ini";
    // A whole program under the sanitizers on a busy machine takes seconds to start.
    ASSERT_TRUE(testsupport::eventually(
        [&] { return readFile(settings).find("host=panora") != std::string::npos; },
        testsupport::ChildProcess::kProcessBound))
        << child.output();
    child.kill();
    EXPECT_FALSE(fs::exists(bundle / "bin/settings.ini")) << "the running copy is unaffected";
    // The desktop's launcher finds the installed copy.
    const fs::path data = platform::user_folder(platform::UserFolder::ApplicationSupport);
    EXPECT_NE(readFile(data / "applications/kestrane-quillmere.desktop")
                  .find("\nExec=\"" + (installed() / "bin/kestrane_dfu").string() + "\"\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/256x256/apps/kestrane-quillmere.png"));
    // The copy brings the help page that installs the udev rule.
    const std::string help = readFile(installed() / "share/help/device-access.html");
    EXPECT_NE(help.find("/etc/udev/rules.d/70-kestr-hidraw.rules"), std::string::npos) << help;
    EXPECT_NE(help.find("KERNELS==\"*:046D:*\", TAG+=\"uaccess\""), std::string::npos) << help;

    fs::rename(bundle, bundle.parent_path() / "Moved");
    const fs::path report = tmpdir.tmp() / "report.txt";
    EXPECT_EQ(run(installed() / "bin/kestrane_dfu", {"--verify-fw-resources", report.string()}), 0) << output;
}

// The bundle's program is stripped of its debug information and its symbol table; both stay
// beside the build in the file the program names for debuggers.
TEST_F(ProgramTest, TheBundleCarriesNoDebugInformationNorSymbolsWhichStayBesideTheBuild) {
    const auto sections = [this](const fs::path& file) {
        EXPECT_EQ(run("/usr/bin/readelf", {"-S", "-W", file.string()}), 0) << output;
        return output;
    };
    const std::string bundled = sections(program());
    const std::string kept = sections(DFU_PROGRAM_DEBUG_INFORMATION);
    for (const char* section : {".debug_info", ".symtab"}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(bundled.find(section), std::string::npos);
        EXPECT_NE(kept.find(section), std::string::npos);
    }
    EXPECT_NE(bundled.find(".gnu_debuglink"), std::string::npos);
    EXPECT_EQ(run("/usr/bin/nm", {DFU_PROGRAM_DEBUG_INFORMATION}), 0);
    EXPECT_NE(output.find(" main\n"), std::string::npos) << "the program's own functions are named";
}

// The program's status with these arguments, run in this process.
int runInProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "kestrane_dfu");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return app_main(static_cast<int>(arguments.size()), argv.data());
}

// The whole run in this process, on the simulated host: the wizard reaches Welcome, where the device
// library starts on the in-memory layer, and its window is closed there.
TEST(ProgramRun, ClosingOnWelcomeEndsTheRunCleanlyAndFreesTheKey) {
    testsupport::OwnTmpdir tmpdir;
    testsupport::useTestRunGuardFolders();
    testsupport::SimulatedHost host;
    std::thread closer([&host] {
        // A whole program under the sanitizers on a busy machine takes seconds to start.
        EXPECT_TRUE(testsupport::eventually([&host] { return host.layer().calls("IOHIDManagerCreate") > 0; },
                                            testsupport::ChildProcess::kProcessBound))
            << "the device library lists the devices of the in-memory layer";
        ASSERT_TRUE(testsupport::eventually([] { return QCoreApplication::instance() != nullptr; }));
        // Posted to the application; it runs on its thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                auto* timer = new QTimer(QCoreApplication::instance());
                QObject::connect(timer, &QTimer::timeout, [timer] {
                    for (QWidget* widget : QApplication::topLevelWidgets()) {
                        auto* window = qobject_cast<MainWidget*>(widget);
                        if (window != nullptr && MainWidgetProbe::state(*window) == AppStateWelcome) {
                            timer->stop();
                            EXPECT_TRUE(window->close());
                        }
                    }
                });
                timer->start(1);
            },
            Qt::QueuedConnection);
    });
    EXPECT_EQ(runInProcess({}), 0);
    closer.join();

    RunGuard next(kKey);
    EXPECT_EQ(next.tryToRun(), RunGuard::Start::Running);
}

// The roads that end before the window never start the device library: the bundle's own program
// runs them in the program tests, where nothing stands in for the host's devices.
struct WindowlessRoad {
    const char* name;
    std::vector<std::string> arguments;
    bool anotherCopyRuns;
    int status;
};

void PrintTo(const WindowlessRoad& road, std::ostream* out) {
    *out << road.name;
}

class ProgramRoad : public ::testing::TestWithParam<WindowlessRoad> {};

TEST_P(ProgramRoad, EndsWithoutTheDeviceLibrary) {
    testsupport::OwnTmpdir tmpdir;
    testsupport::SimulatedHost host;
    testsupport::useTestRunGuardFolders();
    RunGuard another(kKey);
    if (GetParam().anotherCopyRuns) {
        ASSERT_EQ(another.tryToRun(), RunGuard::Start::Running);
    }
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "REPORT") {
            argument = (tmpdir.tmp() / "report.txt").string();
        }
    }
    EXPECT_EQ(runInProcess(arguments), GetParam().status);
    EXPECT_EQ(host.layer().calls("IOHIDManagerCreate"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windowless, ProgramRoad,
    ::testing::Values(WindowlessRoad{"Verify", {"--unpack", "--verify-fw-resources", "REPORT"}, false, 0},
                      WindowlessRoad{"RefusedCommandLine", {"--override-fw-check"}, false, 1},
                      WindowlessRoad{"SecondCopy", {}, true, 0},
                      WindowlessRoad{"SecondCopyVerify", {"--verify-fw-resources", "REPORT"}, true, 1}),
    [](const ::testing::TestParamInfo<WindowlessRoad>& road) { return std::string(road.param.name); });

} // namespace
