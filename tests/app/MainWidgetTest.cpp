/*
 * Drives MainWidget through the WizardTest fixture, whose scripted DFU layer records calls in
 * order for later comparison. Tests cover state names and what a state switch emits, the detection
 * and BLE timers, consent and host setup, and close and key handling. Others route DFU callbacks
 * from worker threads to the GUI thread and shut down while the start thread is still running.
 * Tests that create crash-reporting or feature-flag singletons destroy them after the window is
 * reset.
 */
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "kestr/sentry/src/sampling_roll.h"
#include "kestr/sentry/src/sentry.h"
#include "kestr/util/src/feature_flags.h"
#include "platform/crashkit/RecordingCrashKit.h"
#include "support/Eventually.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/WizardFixture.h"

namespace main_widget_test {

using testsupport::ScriptedDfuApi;
using testsupport::WizardTest;

// States below 0 or above 29 get "UNRECOGNIZED"; state 0 gets the name "Unknown", and both it and
// the out-of-range states get page "NA".
TEST(AppStateNames, OutOfRangeStatesHaveNoName) {
    struct Row {
        int state;
        const char* display;
        const char* page;
    };
    const Row rows[] = {
        {-1, "UNRECOGNIZED", "NA"},
        {0, "Unknown", "NA"},
        {24, "Current Device Update Success", "current_device_update_success"},
        {29, "Enable Mac permissions", "enable_mac_permissions_pg"},
        {30, "UNRECOGNIZED", "NA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        EXPECT_STREQ(MainWidget::StateToStr(static_cast<AppState>(row.state)), row.display);
        EXPECT_EQ(MainWidget::getPageNameFromState(static_cast<AppState>(row.state)), row.page);
    }
}

// The singleton's callback collects each breadcrumb as JSON. Two switches give two crumbs, and
// only the second names both states. The page list shows each page sent in switch order.
TEST_F(WizardTest, ASwitchTracesLeavesABreadcrumbAndSendsThePageBeforeEntryActions) {
    std::vector<std::string> crumbs;
    kestr::crash_reporting::sentry::create_singleton(
        std::string(), [&crumbs](const char* json) { crumbs.emplace_back(json); });
    testsupport::traceToFile();
    auto window = makeWindow();
    window->SwitchToState(AppStateWelcome);
    window->SwitchToState(AppStateDetectingDevices);

    // The message names the target state, so only the second switch matches it: exactly one.
    EXPECT_EQ(testsupport::dfuTraced("Switching to 'Detecting devices' state."), 1);
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_NE(crumbs[1].find("State Transition: Welcome -> Detecting devices"), std::string::npos)
        << crumbs[1];
    EXPECT_NE(crumbs[1].find("Quillmere"), std::string::npos);
    EXPECT_EQ(pages(), (std::vector<std::string>{"welcome_pg", "detecting_device_pg"}));
    // Reset before destroy_singleton, so the singleton outlives the window.
    window.reset();
    kestr::crash_reporting::sentry::destroy_singleton();
}

// Entering Welcome twice calls InitializeDevio twice: it runs on every entry, not once.
TEST_F(WizardTest, WelcomeInitialisesTheDeviceLibraryOnEveryEntry) {
    auto window = makeWindow();
    window->SwitchToState(AppStateWelcome);
    window->SwitchToState(AppStateWelcome);
    const auto calls = dfu->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "InitializeDevio"), 2);
}

// The second switch waits until the first start reached Initialize, then must restart the 20000 ms
// timer without starting a second thread. Counting only after reset() lets the destructor finish
// the thread first.
TEST_F(WizardTest, DetectingTwiceStartsOneThreadAndRestartsTheTimer) {
    auto window = makeWindow();
    window->SwitchToState(AppStateDetectingDevices);
    ASSERT_TRUE(dfu->waitForCall("Initialize"));
    window->SwitchToState(AppStateDetectingDevices);
    EXPECT_TRUE(window->detectionTimer().isActive());
    EXPECT_EQ(window->detectionTimer().interval(), 20000);
    window.reset();
    const auto calls = dfu->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Initialize"), 1);
}

// Entering the BLE wait arms a 30000 ms timer. Its expiry stops the timer and moves to the device
// failure page.
TEST_F(WizardTest, TheBleBootloaderWaitEndsOnTheConnectionFailurePage) {
    auto window = makeWindow();
    window->SwitchToState(AppStateWaitingForBleBootload);
    EXPECT_TRUE(window->bleTimer().isActive());
    EXPECT_EQ(window->bleTimer().interval(), 30000);
    window->timeOutBle();
    EXPECT_FALSE(window->bleTimer().isActive());
    EXPECT_EQ(window->state(), AppStateDeviceConnectionFailure);
}

// Before enumeration completes, an expiry only stops the timer and stays put. Afterwards, with one
// device added, it moves on and sends find_updateable_kb_pg as the second page.
TEST_F(WizardTest, DetectionExpiryMovesOnOnlyAfterEnumerationCompleted) {
    auto window = makeWindow();
    window->SwitchToState(AppStateDetectingDevices);
    window->timeOutDetection();
    EXPECT_EQ(window->state(), AppStateDetectingDevices);
    EXPECT_FALSE(window->detectionTimer().isActive());

    window->setEnumerationComplete();
    window->addDevice(testsupport::makeStandInDevice());
    window->timeOutDetection();
    EXPECT_TRUE(window->devicesFound());
    EXPECT_EQ(pages()[1], "find_updateable_kb_pg");
}

// An update core that refuses to start (its event-loop thread could not be made) sends no event, so
// without another start the wizard would wait on "Detecting devices" for good.
TEST_F(WizardTest, AStartTheUpdateCoreRefusesIsTracedAndMadeAgainWhenTheDetectionExpires) {
    // Routes traces to the file that dfuTraced reads.
    testsupport::traceToFile();
    dfu->setCode("Initialize", DFU_STATUS_FAILED);
    auto window = makeWindow();
    window->SwitchToState(AppStateDetectingDevices);
    // The line comes from the start thread once it has given the start up.
    ASSERT_TRUE(testsupport::eventually(
        [] { return testsupport::dfuTraced("The update core did not start (4)") == 1; }));

    // The next start succeeds, and the expiry must trigger it: waitForCall blocks until the second
    // Initialize. Re-entering the page sends detecting_device_pg again and re-arms the timer.
    dfu->setCode("Initialize", DFU_STATUS_OK);
    window->timeOutDetection();
    ASSERT_TRUE(dfu->waitForCall("Initialize", 2));
    EXPECT_EQ(window->state(), AppStateDetectingDevices);
    EXPECT_TRUE(window->detectionTimer().isActive());
    EXPECT_EQ(pages(), (std::vector<std::string>{"detecting_device_pg", "detecting_device_pg"}));

    // Started now: an expiry before the enumeration ends starts nothing more.
    window->timeOutDetection();
    EXPECT_EQ(window->state(), AppStateDetectingDevices);
    EXPECT_FALSE(window->detectionTimer().isActive());
    window.reset();
    // Exactly two starts were made, and the refusal was traced only once.
    EXPECT_EQ(dfu->count("Initialize"), 2u);
    EXPECT_EQ(testsupport::dfuTraced("did not start"), 1);
}

// Crash reporting is opted in first, so init runs with the recording kit. A window built with no
// host and no settings file must then record no consent, send only app_run, and shut crash
// reporting down once.
TEST_F(WizardTest, WithoutHostOrSettingsConsentIsFalseAndTheRunIsSent) {
    // Crash reporting running beforehand shows that the window applies the refusal.
    auto kit = std::make_shared<platform::RecordingCrashKit>();
    kestr::util::feature_flags::features::create_singleton();
    kestr::crash_reporting::sentry::create_singleton(
        "https://0123456789abcdef0123456789abcdef@ingest.example/1234567", std::function<void(const char*)>(),
        kit, std::make_shared<kestr::crash_reporting::mt19937_roll>());
    kestr::crash_reporting::sentry::instance()->on_opt_in_changed(true);
    ASSERT_EQ(kit->arguments_of("init").size(), 1u);

    auto window = makeWindow();
    EXPECT_EQ(madeWith, "3.2.276959 no-consent '' batched");
    EXPECT_EQ(analytics->lines(), (std::vector<std::string>{"app_run"}));
    EXPECT_EQ(kit->arguments_of("shutdown").size(), 1u);
    window.reset();
    kestr::crash_reporting::sentry::destroy_singleton();
    // Singletons go in reverse order of creation, after the window.
    kestr::util::feature_flags::features::destroy_singleton();
}

// A command-line host wins over settings.ini, and a file without a host key leaves the host empty.
// Spinner and image colour are 1 only in the row whose host came from the file.
TEST_F(WizardTest, TheHostComesFromTheSettingsFileWhenTheCommandLineNamesNone) {
    struct Row {
        const char* option;
        const char* file;
        const char* host;
        int colour;
    };
    const Row rows[] = {
        {"", "host=ostrad\n", "ostrad", 1},
        {"panora", "host=ostrad\n", "panora", 0},
        {"", "other=1\n", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Written before makeWindow, because the host in madeWith reflects the file as it stood
        // when the window was built.
        std::ofstream(executableFolder / "settings.ini") << row.file;
        ParsedCommandLineData commandLine;
        commandLine.host = row.option;
        auto window = makeWindow(commandLine);
        EXPECT_EQ(madeWith, std::string("3.2.276959 no-consent '") + row.host + "' batched");
        EXPECT_EQ(window->spinnerColour(), row.colour);
        EXPECT_EQ(window->imageColour(), row.colour);
    }
}

TEST_F(WizardTest, CloseIsRefusedOnlyWhileUpdating) {
    auto window = makeWindow();
    // Every named state is tried on one window; the close is refused only on the two updating
    // pages.
    for (int state = 0; state < static_cast<int>(kAppStateNames.size()); ++state) {
        SCOPED_TRACE(state);
        window->setState(static_cast<AppState>(state));
        QCloseEvent event;
        QApplication::sendEvent(window.get(), &event);
        EXPECT_EQ(event.isAccepted(), state != AppStateUpdatingKeyboard && state != AppStateUpdatingReceiver);
    }
}

// Window activation and focus can arrive through the event loop, so the wait pumps events until
// the right button really holds focus. Clicks add up across rows: Escape and an unfocused Return
// add none, and Return and Enter with focus add one each.
TEST_F(WizardTest, ReturnClicksTheFocusedButtonOnly) {
    auto window = makeWindow();
    window->show();
    int clicks = 0;
    QObject::connect(window->rightButton(), &QPushButton::clicked, [&clicks] { ++clicks; });
    QApplication::setActiveWindow(window.get());
    window->rightButton()->setFocus();
    ASSERT_TRUE(testsupport::eventually([&] {
        QApplication::processEvents();
        return QApplication::focusWidget() == window->rightButton();
    }));
    struct Row {
        Qt::Key key;
        bool focused;
        int clicks;
    };
    const Row rows[] = {{Qt::Key_Escape, true, 0},
                        {Qt::Key_Return, false, 0},
                        {Qt::Key_Return, true, 1},
                        {Qt::Key_Enter, true, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        if (!row.focused) {
            window->rightButton()->clearFocus();
        } else {
            window->rightButton()->setFocus();
        }
        QKeyEvent press(QEvent::KeyPress, row.key, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &press);
        EXPECT_EQ(clicks, row.clicks);
    }
}

// The window-open event carries the page of the state current at show(), so the switch comes
// first.
TEST_F(WizardTest, TheOpenEventNamesTheStartingPage) {
    auto window = makeWindow();
    window->SwitchToState(AppStateAppIsStarting);
    window->show();
    const auto lines = analytics->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "window open app_starting_pg"), lines.end());
}

// One worker callback fires an error and then an event. Both must reach the GUI thread in firing
// order, recorded in handled.
TEST_F(WizardTest, WorkerCallbacksReachTheGuiThreadInOrder) {
    auto window = makeWindow();
    window->SwitchToState(AppStateDetectingDevices);
    ASSERT_TRUE(dfu->waitForCall("Initialize"));
    dfu->onWorker([this] {
        dfu->fireError(nullptr, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_MAINAPP_ERROR, {DEVIO_DEVICE_ERROR, 5});
        dfu->fireEvent(nullptr, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED);
    });
    ASSERT_TRUE(testsupport::eventually([&] {
        QApplication::processEvents();
        return window->handled.size() == 2;
    }));
    EXPECT_EQ(window->handled, (std::vector<std::string>{"error 7 10 5", "event 7 2"}));
}

// An event fired on the GUI thread is not handled inside the call; it waits for the next
// processEvents.
TEST_F(WizardTest, AnEventRaisedInsideACallOnTheGuiThreadIsHandledAfterItReturns) {
    auto window = makeWindow();
    window->SwitchToState(AppStateDetectingDevices);
    ASSERT_TRUE(dfu->waitForCall("Initialize"));
    dfu->fireEvent(nullptr, DFU_EVENT_PROGRESS, 40);
    EXPECT_TRUE(window->handled.empty());
    QApplication::processEvents();
    EXPECT_EQ(window->handled, (std::vector<std::string>{"event 6 40"}));
}

// A window destroyed before any start calls Deinitialize(true) once and nothing else.
TEST_F(WizardTest, DestroyedBeforeAnyStartStopsTheCoreOnce) {
    makeWindow().reset();
    EXPECT_EQ(dfu->calls(), (std::vector<std::string>{"Deinitialize(true)"}));
}

TEST_F(WizardTest, DestroyedBeforeTheThreadReachesTheCoreSkipsTheStart) {
    std::promise<void> reached;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The hook runs as the start thread begins. It signals that it got there, then blocks on the
    // shared future, copied into the lambda, until released.
    startThreadBegins = [&reached, released] {
        reached.set_value();
        released.wait();
    };
    auto window = makeWindow();
    window->SwitchToState(AppStateDetectingDevices);
    // Waits until the start thread is parked, so reset() below meets a running start.
    reached.get_future().wait();
    // reset() blocks in the destructor, so the release must come from another thread once the
    // first stop has been recorded.
    std::thread releaser([this, &release] {
        // The destructor's first stop comes before its join.
        dfu->waitForCall("Deinitialize(true)");
        release.set_value();
    });
    window.reset();
    releaser.join();
    // The released thread makes no Initialize call; the list holds just the two Deinitialize(true)
    // calls.
    EXPECT_EQ(dfu->calls(), (std::vector<std::string>{"Deinitialize(true)", "Deinitialize(true)"}));
}

TEST_F(WizardTest, AQuitDuringTheStartWaitsForItAndNoLaterCallbackArrives) {
    // Initialize is latched, and its end is scripted to fire an enumeration-complete event.
    dfu->latchInitialize();
    dfu->fireOnInitializeEnd(DFU_EVENT_ENUMERATION_COMPLETE, 0);
    auto window = makeWindow();
    window->SwitchToState(AppStateDetectingDevices);
    ASSERT_TRUE(dfu->waitForCall("Initialize"));
    window.reset();
    // Gives any queued callback a chance to run after the window is gone; the call list must still
    // end with the two Deinitialize(true) calls after Initialize.
    QApplication::processEvents();
    EXPECT_EQ(dfu->calls(),
              (std::vector<std::string>{"Initialize", "Deinitialize(true)", "Deinitialize(true)"}));
}

} // namespace main_widget_test
