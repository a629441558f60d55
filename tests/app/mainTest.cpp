#include "app/main.h"

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWidget.h"
#include "app/RunGuard.h"
#include "platform/folders/UserFolders.h"
#include "support/ChildProcess.h"
#include "support/Eventually.h"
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

// The program as built, copied into the test's TMPDIR and run from there.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        fs::create_directories(bundle.parent_path());
        fs::copy(DFU_PROGRAM_BUNDLE, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    int run(const fs::path& program, const std::vector<std::string>& arguments) {
        testsupport::ChildProcess child(program, arguments, childEnvironment(), tmpdir.tmp() / "child.out");
        const int status = child.wait();
        output = child.output();
        return status;
    }
    static std::vector<std::pair<std::string, std::string>> childEnvironment() {
        return {{"ASAN_OPTIONS", "detect_leaks=1:fast_unwind_on_malloc=0"},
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

TEST_F(ProgramTest, ASecondCopyLeavesAtOnceAndSaysSoOnlyWithTheLog) {
    RunGuard first(kKey);
    ASSERT_TRUE(first.tryToRun());
    EXPECT_EQ(run(program(), {}), 0) << output;
    EXPECT_FALSE(fs::exists(xlogtest::log_folder()));
    EXPECT_EQ(run(program(), {"--log"}), 0) << output;
    EXPECT_EQ(testsupport::dfuTraced("Another instance is running. Exiting."), 1);
    EXPECT_EQ(testsupport::dfuTraced("Switching to"), 0) << "no window";
}

TEST_F(ProgramTest, TheVerifyRoadWritesTheReportAndShowsNoWindow) {
    const fs::path report = tmpdir.tmp() / "report.txt";
    EXPECT_EQ(run(program(), {"--log", "--unpack", "--verify-fw-resources", report.string()}), 0) << output;
    EXPECT_EQ(readFile(report).rfind("# App version: 3.2.276959", 0), 0u);
    EXPECT_EQ(testsupport::dfuTraced("Switching to"), 0) << "no window";
    EXPECT_FALSE(fs::exists(installed())) << "no installation on the verify road";

    EXPECT_EQ(run(program(), {"--verify-fw-resources", (tmpdir.tmp() / "missing/report.txt").string()}), 1)
        << output;
}

TEST_F(ProgramTest, ARefusedCommandLineEndsWithTheParsersMessageAndNoWindow) {
    EXPECT_EQ(run(program(), {"--log", "--override-fw-check"}), 1) << output;
    EXPECT_NE(output.find("kestrane_dfu: Unknown option 'override-fw-check'.\n"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(xlogtest::log_folder())) << "refused before the log is switched on";
}

TEST_F(ProgramTest, UnpackInstallsACopyThatRunsWithoutItsSource) {
    testsupport::ChildProcess child(program(), {"--unpack"}, childEnvironment(), tmpdir.tmp() / "child.out");
    const fs::path settings = installed() / "bin/settings.ini";
    ASSERT_TRUE(testsupport::eventually([&] {
        return readFile(settings).find("host=panora") != std::string::npos;
    })) << child.output();
    child.kill();
    EXPECT_FALSE(fs::exists(bundle / "bin/settings.ini")) << "the running copy is unaffected";

    fs::rename(bundle, bundle.parent_path() / "Moved");
    const fs::path report = tmpdir.tmp() / "report.txt";
    EXPECT_EQ(run(installed() / "bin/kestrane_dfu", {"--verify-fw-resources", report.string()}), 0) << output;
}

// The whole run in this process: the wizard reaches Welcome and its window is closed there.
TEST(ProgramRun, ClosingOnWelcomeEndsTheRunCleanlyAndFreesTheKey) {
    testsupport::OwnTmpdir tmpdir;
    // Posted as soon as the application exists; it runs once the event loop does, on its thread.
    std::thread closer([] {
        ASSERT_TRUE(testsupport::eventually([] { return QCoreApplication::instance() != nullptr; }));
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
    std::string name = "kestrane_dfu";
    char* argv[] = {name.data(), nullptr};
    EXPECT_EQ(app_main(1, argv), 0);
    closer.join();

    RunGuard next(kKey);
    EXPECT_TRUE(next.tryToRun());
}

} // namespace
