#include "app/main.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <memory>
#include <string>

#include "app/CommandLineParser.h"
#include "app/DisplayPlatform.h"
#include "app/MainWidget.h"
#include "app/QuitSignals.h"
#include "app/RunGuard.h"
#include "app/SelfInstall.h"
#include "app/Settings.h"
#include "app/logging/Logging.h"
#include "app/logging/xLog.h"
#include "app/update/UpdateCoreShutdown.h"
#include "kestr/sentry/src/sentry.h"
#include "kestr/util/src/feature_flags.h"
#include "platform/adapters/Adapters.h"
#include "platform/defaults/UserDefaults.h"
#include "vorlat/vorlat_client.h"

namespace {

constexpr const char* kTag = "main";
constexpr unsigned kError = 0;
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;
constexpr const char* kInstanceKey = "vantaguard";
// The crash-report service's address is the user default of this name; empty when unset.
constexpr const char* kCrashReportDsnKey = "CrashReportDSN";
constexpr const char* kFontFamily = "BrownPro";

using Sentry = kestr::util::singleton<kestr::crash_reporting::sentry>;
using FeatureFlags = kestr::util::feature_flags::features;
using AnalyticsClient = kestr::vorlat::vorlat_client;

std::string crash_report_dsn() {
    return platform::UserDefaults::standard().read_string(kCrashReportDsnKey).value_or("");
}

void start_services() {
    Sentry::create_singleton(crash_report_dsn());
    AnalyticsClient::Instance();
    FeatureFlags::create_singleton();
}

void prepare_high_dpi() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void install_application_font(QFont& font) {
    QFontDatabase::addApplicationFont(QStringLiteral(":/Fonts/BrownPro-Bold.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/Fonts/BrownPro-Regular.ttf"));
    font = QFont(QString::fromLatin1(kFontFamily), -1, -1, false);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
}

// The start-up task, on a pool thread: self-installation when asked for.
void unpack_if_asked(const ParsedCommandLineData& commandLine) {
    if (!commandLine.unpack) {
        return;
    }
    DFU_TRACE(kTag, kInfo, "Unpack argument received in commandline and hence proceeding with install\n");
    install();
    const std::wstring location = get_installed_app_location();
    Settings::write_settings(QString::fromUcs4(reinterpret_cast<const char32_t*>(location.data()),
                                               static_cast<int>(location.size())),
                             kHostPanora);
}

// Why the run ends, as one line on standard error after the program's name, and in the trace log.
void tell(const QString& why, unsigned level = kInfo) {
    const QString line = QCoreApplication::applicationName() + QStringLiteral(": ") + why + QLatin1Char('\n');
    std::fputs(qPrintable(line), stderr);
    DFU_TRACE(kTag, level, "%s", qPrintable(line));
}

// Every road ends the services it started here, in this order, before main returns: nothing that
// owns a thread, or is reached by one, is left to the statics' destruction at exit. The update core,
// where a window was made, has ended before (ShutdownUpdateCore). Left to the exit, the analytics
// client would be destroyed after the analytics library's own singletons it still uses.
void stop_services() {
    dfu::Logging::flush();
    dfu::XLogShutdown();
    AnalyticsClient::shutdown();
    // The network watch the client subscribed to, with its reader thread.
    thekogans::stream::Adapters::Reset();
    Sentry::destroy_singleton();
    FeatureFlags::destroy_singleton();
}

// A road that ends before the window.
int leave_before_the_window(int status) {
    stop_services();
    return status;
}

// A road that made the window: the window, then everything the update core started, then the
// services.
int leave_after_the_window(std::unique_ptr<MainWidget> window, int status) {
    window.reset();
    ShutdownUpdateCore();
    stop_services();
    return status;
}

} // namespace

int app_main(int argc, char** argv) {
    start_services();
    prepare_high_dpi();
    const DisplayPlatform displayPlatform = DisplayPlatform::settle();
    QApplication application(argc, argv);
    CommandLineParser parser;
    const CommandLineOutcome parsed = parser.parse(application);
    if (!parsed.accepted()) {
        // Refused before anything else started: the parser's message, and its status.
        std::fputs(qPrintable(parsed.error), stderr);
        return leave_before_the_window(parsed.exitStatus);
    }
    const ParsedCommandLineData& commandLine = *parsed.data;
    dfu::Logging::enable(commandLine.log);

    RunGuard guard(QString::fromLatin1(kInstanceKey));
    switch (guard.tryToRun()) {
    case RunGuard::Start::Running:
        if (!guard.refusal().empty()) {
            DFU_TRACE(kTag, kWarning, "One place of the single-instance lock was passed over: %s\n",
                      guard.refusal().c_str());
        }
        break;
    case RunGuard::Start::AnotherRunning:
        DFU_TRACE(kTag, kInfo, "Another instance is running. Exiting.\n");
        if (!commandLine.hashFile.isEmpty()) {
            // No report is written: that the check was not made must not read as a check passed.
            tell(QStringLiteral("another copy is running, so no checksum report is written."));
            return leave_before_the_window(1);
        }
        return leave_before_the_window(0);
    case RunGuard::Start::Refused:
        tell(QStringLiteral("no copy can run, as the lock that keeps to one copy cannot be taken: ") +
             QString::fromStdString(guard.refusal()) + QLatin1Char('.'),
             kError);
        return leave_before_the_window(1);
    }
    if (displayPlatform.displayMissing() && commandLine.hashFile.isEmpty()) {
        tell(QStringLiteral("cannot show the window, as no display was found (DISPLAY and WAYLAND_DISPLAY are "
                            "unset)."));
        return leave_before_the_window(1);
    }
    QFont font;
    install_application_font(font);

    auto window = std::make_unique<MainWidget>(commandLine);
    if (!commandLine.hashFile.isEmpty()) {
        const bool written = window->verifyFwResources();
        return leave_after_the_window(std::move(window), written ? 0 : 1);
    }
    window->SwitchToState(AppStateAppIsStarting);
    window->show();
    auto quitSignals = std::make_unique<QuitSignals>(window.get());

    auto watcher = std::make_unique<QFutureWatcher<void>>(window.get());
    MainWidget* wizard = window.get();
    QObject::connect(
        watcher.get(), &QFutureWatcher<void>::finished, watcher.get(),
        [wizard] { wizard->SwitchToState(AppStateWelcome); }, Qt::DirectConnection);
    auto task = std::make_unique<QFuture<void>>(
        QtConcurrent::run(QThreadPool::globalInstance(), [&commandLine] { unpack_if_asked(commandLine); }));
    watcher->setFuture(*task);

    const int status = application.exec();
    quitSignals.reset();

    // The task reads the command-line values on main's stack: a window closed during start-up
    // must not leave it running past them.
    task->waitForFinished();
    task.reset();
    watcher.reset();
    return leave_after_the_window(std::move(window), status);
}
