// What the wizard's buttons and the links of its texts do.

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "app/MacPermissions.h"
#include "app/SystemLocale.h"
#include "devio/Source/Logging/LogLines.h"
#include "devio/Source/MacOS/OperatingSystemVersion.h"
#include "platform/workspace/Workspace.h"
#include "support/Eventually.h"
#include "support/OpenedUrls.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/WizardFixture.h"

namespace main_widget_buttons_test {

using testsupport::DeviceRecord;
using testsupport::WizardCatalogue;
using testsupport::WizardTest;

// Unit id of the keyboard record in every table row. The sessions map is keyed by it, so windowFor
// and seen must use this same value.
constexpr unsigned kUnit = 0x30;
// Article expected when no user default sets the support page. Both support-page rows of the
// right-button table open it, and so do defaults that are absent or rejected.
constexpr const char* kSupportPlaceholder = "https://support.kestrane.example/quillmere";
// Article expected from the supported-devices link when its user default is absent or rejected.
constexpr const char* kSupportedDevicesPlaceholder =
    "https://support.kestrane.example/quillmere/supported-devices";
// Settings address that the #bt_privacy link should hand to the URL opener. Without an opener
// override, it appears instead in the trace line checked by the privacy-link test.
constexpr const char* kBluetoothPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Bluetooth";

// Takes an int so the raw state numbers of the quit test can be passed straight in. It casts to
// AppState and returns the page name that analytics lines use.
std::string pageOf(int state) {
    return MainWidget::getPageNameFromState(static_cast<AppState>(state));
}

// The current device of a row, as the update core reads it.
enum class Current { None, Unreadable, Application, Bootloader };

// What a row sets up beside the current device.
enum Setup : unsigned {
    // Bits are OR-ed into a row's setup, and windowFor tests each bit on its own, so any mix
    // works. For example, kInDeviceMap | kUpdateStarted is 9.
    kNothing = 0,
    kInDeviceMap = 1,   // the current device is in the device map, else that map is empty
    kReceiverKnown = 2, // the current device is in the receiver map
    kSkippedPass = 4,   // the pass over skipped devices runs
    kUpdateStarted = 8, // an update was started for the current device's unit
    kOnReceivers = 16,  // the wizard works on receivers
};

// One table row. The state, current and setup fields build the window, one button is clicked, and
// the other fields are what seen must report.
struct ButtonRow {
    const char* name;
    AppState state;
    Current current;
    // An OR of Setup bits.
    unsigned setup;
    AppState next; // the state itself when the click enters no page
    // Expected m_userSkippedUpdate as it stood at the first page entered, not after the whole
    // click.
    bool userSkipped;
    bool confirmed;    // the unit's userConfirmed
    const char* where; // the window's maps that hold the device: "devices", "skipped", "declined"
    // Whether m_currentDevice still equals the fixture's device handle.
    bool currentKept;
    std::size_t cancels; // DFU_CancelDeviceUpdate calls
};

// What the click had done when it entered its first page, or when it ended without one.
struct Seen {
    // Name of the first page entered. It is empty when the click entered none.
    std::string page;
    bool userSkipped = false;
    bool confirmed = false;
    // Names of the maps holding the device, joined with '+' in the fixed order devices, skipped,
    // declined. For example, "devices+skipped"; it is empty when no map holds it.
    std::string where;
    bool currentKept = false;
};

// Adds three things to WizardTest: window setup driven by a table row, a snapshot taken at the
// first page entry, and a recorder of browser openings.
class ButtonsTest : public WizardTest {
protected:
    // Routes trace output so the dfuTraced counts in the quit, privacy-link and support-page tests
    // can find their lines.
    ButtonsTest() { testsupport::traceToFile(); }

    // Builds a fresh window for one row. setState comes last, after every field the click reads
    // has been set.
    std::unique_ptr<MainWidgetProbe> windowFor(const ButtonRow& row) {
        auto window = makeWindow();
        // With Current::None no record is registered, and m_currentDevice keeps whatever
        // makeWindow gave it.
        if (row.current != Current::None) {
            DeviceRecord record{.pid = WizardCatalogue::kKeyboard, .unitId = kUnit};
            record.bootloader = row.current == Current::Bootloader;
            // An unreadable device is registered with DFU_STATUS_INVALID_DEVICE. The bootloader
            // flag is set only for Current::Bootloader.
            dfu->setDevice(device, record,
                           row.current == Current::Unreadable ? DFU_STATUS_INVALID_DEVICE : DFU_STATUS_OK);
            window->m_currentDevice = device;
        }
        // Without kInDeviceMap the device map stays empty. The "gone from the map" and "map empty"
        // rows depend on that.
        if ((row.setup & kInDeviceMap) != 0) {
            window->m_deviceMap.insert(device, catalogue.device(WizardCatalogue::kKeyboard));
        }
        if ((row.setup & kReceiverKnown) != 0) {
            window->addReceiver(device);
        }
        // Assigned for every row, so a row without kSkippedPass always sees false.
        window->m_skippedDevicesPass = (row.setup & kSkippedPass) != 0;
        if ((row.setup & kUpdateStarted) != 0) {
            // operator[] creates the session for kUnit when it is missing, and only updateStarted
            // is set.
            window->m_deviceSessions[kUnit].updateStarted = true;
        }
        if ((row.setup & kOnReceivers) != 0) {
            // Only kOnReceivers rows call setCurrentDeviceType. The others keep the type
            // makeWindow gave.
            window->setCurrentDeviceType(1);
        }
        window->setState(row.state);
        return window;
    }

    // Snapshot of the fields a row checks. value(kUnit) gives a default-constructed session when
    // none exists, so rows that never made one read confirmed from that default.
    Seen seen(MainWidgetProbe& window, const std::string& page) const {
        Seen now{page,
                 window.m_userSkippedUpdate,
                 window.m_deviceSessions.value(kUnit).userConfirmed,
                 {},
                 window.m_currentDevice == device};
        // The fixed order keeps the where string stable. The receiver and removed maps are not
        // looked at.
        const std::pair<const char*, const QMap<DFU_DEVICE, DeviceInfo>*> maps[] = {
            {"devices", &window.m_deviceMap},
            {"skipped", &window.m_skippedDeviceMap},
            {"declined", &window.m_doNotUpdateDeviceMap}};
        // A '+' goes only between names: one map gives "skipped", two give "devices+skipped".
        for (const auto& [name, map] : maps) {
            if (map->contains(device)) {
                if (!now.where.empty()) {
                    now.where += '+';
                }
                now.where += name;
            }
        }
        return now;
    }

    // Keeps the state at the first page entry. A click can pass through several pages, as the
    // queued-failure test shows, and the later entries would hide what the click itself did.
    Seen click(MainWidgetProbe& window, DfuPushButton* button) {
        std::optional<Seen> first;
        // The hook captures window and first by reference. It is cleared right after the click so
        // it cannot run once this frame is gone.
        analytics->onPageEnter = [&](const std::string& page) {
            if (!first) {
                first = seen(window, page);
            }
        };
        button->click();
        analytics->onPageEnter = nullptr;
        // When no page was entered, the snapshot is taken after the click with an empty page name.
        // That matches rows whose next equals their state.
        return first ? *first : seen(window, "");
    }

    // Runs each row on its own window. The member pointer picks the button, so one table format
    // drives either button.
    void expectRows(const std::vector<ButtonRow>& rows, DfuPushButton* (MainWidgetProbe::*button)()) {
        for (const ButtonRow& row : rows) {
            SCOPED_TRACE(row.name);
            auto window = windowFor(row);
            // CancelDeviceUpdate is counted before and after the click, so calls made while
            // building the window or by earlier rows are not charged to this row.
            const std::size_t cancels = dfu->count("CancelDeviceUpdate");
            const Seen after = click(*window, ((*window).*button)());
            // A row whose next equals its state expects no page entry. For example, the
            // support-page rows stay on their failure state and expect "".
            EXPECT_EQ(after.page, row.next == row.state ? "" : pageOf(row.next));
            EXPECT_EQ(after.userSkipped, row.userSkipped);
            EXPECT_EQ(after.confirmed, row.confirmed);
            EXPECT_EQ(after.where, row.where);
            EXPECT_EQ(after.currentKept, row.currentKept);
            EXPECT_EQ(dfu->count("CancelDeviceUpdate") - cancels, row.cancels);
        }
    }

    // Analytics lines from index first onward. first is clamped to the line count, so an index
    // past the end yields an empty vector instead of an iterator past end().
    std::vector<std::string> linesAfter(std::size_t first) const {
        const auto lines = analytics->lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end()};
    }

    // One device handle per test object, shared by windowFor, seen and the DFU script.
    const DFU_DEVICE device = testsupport::makeStandInDevice();
    // Collects URLs opened in the browser. Tests read it with mid(count before) to see only their
    // own openings.
    testsupport::OpenedUrls browser;
};

TEST_F(ButtonsTest, TheLeftButtonActsByState) {
    using C = Current;
    // Only the two turn-on-and-off rows cancel an update. A connection failure keeps the device in
    // the skipped map only when it is in its bootloader or an update was started for its unit;
    // otherwise it is dropped from every map.
    const std::vector<ButtonRow> rows = {
        {"ready: confirmed and started", AppStateKeyboardUpdateReady, C::Application, kInDeviceMap,
         AppStateStartKeyboardUpdate, false, true, "devices", true, 0},
        {"ready, the device gone from the map", AppStateKeyboardUpdateReady, C::Application, kNothing,
         AppStateDeviceConnectionFailure, false, true, "", true, 0},
        {"ready, unreadable: started unconfirmed", AppStateKeyboardUpdateReady, C::Unreadable, kInDeviceMap,
         AppStateStartKeyboardUpdate, false, false, "devices", true, 0},
        {"turn on and off: cancelled and skipped", AppStateTurnDeviceOnOff, C::Application, kInDeviceMap,
         AppStateFindUpdateableKeyboard, true, false, "", false, 1},
        {"the same with time-out", AppStateTurnDeviceOnOffWithTimeout, C::Bootloader, kInDeviceMap,
         AppStateFindUpdateableKeyboard, true, false, "", false, 1},
        {"low battery", AppStateLowBattery, C::Application, kInDeviceMap, AppStateFindUpdateableKeyboard,
         true, false, "", false, 0},
        {"failure in the bootloader: kept for the skipped pass", AppStateDeviceConnectionFailure,
         C::Bootloader, kInDeviceMap, AppStateFindUpdateableKeyboard, true, false, "skipped", false, 0},
        {"failure after a start: kept for the skipped pass", AppStateDeviceConnectionFailure, C::Application,
         kInDeviceMap | kUpdateStarted, AppStateFindUpdateableKeyboard, true, false, "skipped", false, 0},
        {"failure before any start: dropped", AppStateDeviceConnectionFailure, C::Application, kInDeviceMap,
         AppStateFindUpdateableKeyboard, true, false, "", false, 0},
        {"receiver failure", AppStateReceiverConnectionFailure, C::Application, kReceiverKnown,
         AppStateFindUpdateableKeyboard, true, false, "", false, 0},
        {"a success is no skip", AppStateCurrentDeviceUpdateSuccess, C::Application, kInDeviceMap,
         AppStateFindUpdateableKeyboard, false, false, "", false, 0},
        {"control time-out: retried", AppStateDfuControlTimeout, C::Application, kInDeviceMap,
         AppStateStartKeyboardUpdate, false, false, "devices", true, 0},
        {"control time-out, the map empty", AppStateDfuControlTimeout, C::Application, kNothing,
         AppStateDeviceConnectionFailure, false, false, "", true, 0},
        {"declined, no current device", AppStateSkipDeviceUpdateConfirmation, C::None, kNothing,
         AppStateFindUpdateableKeyboard, false, false, "", false, 0},
        {"declined, unreadable", AppStateSkipDeviceUpdateConfirmation, C::Unreadable, kInDeviceMap,
         AppStateDeviceConnectionFailure, false, false, "devices", true, 0},
        {"declined in the bootloader: started", AppStateSkipDeviceUpdateConfirmation, C::Bootloader,
         kInDeviceMap, AppStateStartKeyboardUpdate, false, true, "devices", true, 0},
        {"declined: offered again", AppStateSkipDeviceUpdateConfirmation, C::Application, kInDeviceMap,
         AppStateKeyboardUpdateReady, false, true, "devices", true, 0},
        {"receiver ready", AppStateReceiverUpdateReady, C::Application, kReceiverKnown,
         AppStateStartReceiverUpdate, false, false, "", true, 0},
        {"receiver ready, none known", AppStateReceiverUpdateReady, C::Application, kNothing,
         AppStateReceiverConnectionFailure, false, false, "", true, 0},
        {"permissions", AppStateEnableMacPermissions, C::None, kNothing, AppStateDetectingDevices, false,
         false, "", false, 0},
    };
    // Member pointer that selects the left button for every row.
    expectRows(rows, &MainWidgetProbe::leftButton);
}

TEST_F(ButtonsTest, TheRightButtonActsByState) {
    using C = Current;
    // In the skipped pass, or with the device in its bootloader, "ready" asks for confirmation
    // instead of skipping. An unreadable device goes to the failure page. Rows with next equal to
    // state enter no page.
    const std::vector<ButtonRow> rows = {
        {"unplug receivers, on receivers", AppStateUnplugReceivers, C::None, kOnReceivers,
         AppStateFindUpdateableReceiver, false, false, "", false, 0},
        {"unplug receivers, on devices", AppStateUnplugReceivers, C::None, kNothing,
         AppStateFindUpdateableKeyboard, false, false, "", false, 0},
        {"plug a receiver", AppStatePlugReceiver, C::None, kNothing, AppStateDetectingDevices, false, false,
         "", false, 0},
        {"ready in the skipped pass: asked", AppStateKeyboardUpdateReady, C::Application,
         kInDeviceMap | kSkippedPass, AppStateSkipDeviceUpdateConfirmation, false, false, "devices", true, 0},
        {"ready: skipped", AppStateKeyboardUpdateReady, C::Application, kInDeviceMap,
         AppStateFindUpdateableKeyboard, true, false, "", false, 0},
        {"ready, unreadable", AppStateKeyboardUpdateReady, C::Unreadable, kInDeviceMap,
         AppStateDeviceConnectionFailure, false, false, "devices", true, 0},
        {"ready in the bootloader: asked", AppStateKeyboardUpdateReady, C::Bootloader, kInDeviceMap,
         AppStateSkipDeviceUpdateConfirmation, false, false, "devices", true, 0},
        {"ready without a current device", AppStateKeyboardUpdateReady, C::None, kNothing,
         AppStateFindUpdateableKeyboard, true, false, "", false, 0},
        {"do not update", AppStateSkipDeviceUpdateConfirmation, C::Application, kInDeviceMap,
         AppStateFindUpdateableKeyboard, true, false, "declined", false, 0},
        {"do not update in the bootloader", AppStateSkipDeviceUpdateConfirmation, C::Bootloader, kInDeviceMap,
         AppStateFindUpdateableKeyboard, true, false, "declined", false, 0},
        {"control time-out: skipped", AppStateDfuControlTimeout, C::Application, kInDeviceMap,
         AppStateFindUpdateableKeyboard, true, false, "", false, 0},
        {"receiver skipped: the end", AppStateReceiverUpdateReady, C::Application, kReceiverKnown,
         AppStateNoOtherDevicesToUpdate, true, false, "", true, 0},
        {"support page of a device", AppStateDeviceConnectionFailure, C::Application, kInDeviceMap,
         AppStateDeviceConnectionFailure, false, false, "devices", true, 0},
        {"support page of a receiver", AppStateReceiverConnectionFailure, C::Application, kReceiverKnown,
         AppStateReceiverConnectionFailure, false, false, "", true, 0},
        {"rescan after skips", AppStateNoOtherDevicesToUpdate, C::Application, kInDeviceMap,
         AppStateDetectingDevices, false, false, "", true, 0},
        {"rescan", AppStateNoDeviceFoundToUpdate, C::None, kNothing, AppStateDetectingDevices, false, false,
         "", false, 0},
        {"turn on and off: nothing", AppStateTurnDeviceOnOff, C::Application, kInDeviceMap,
         AppStateTurnDeviceOnOff, false, false, "devices", true, 0},
        {"updating: nothing", AppStateUpdatingKeyboard, C::Application, kInDeviceMap,
         AppStateUpdatingKeyboard, false, false, "devices", true, 0},
        {"success: nothing", AppStateCurrentDeviceUpdateSuccess, C::Application, kInDeviceMap,
         AppStateCurrentDeviceUpdateSuccess, false, false, "devices", true, 0},
    };
    // Member pointer that selects the right button for every row.
    expectRows(rows, &MainWidgetProbe::rightButton);
    // The two support-page rows, for a device failure and a receiver failure, each open the
    // support placeholder because no user default is set here. No other row opens the browser.
    EXPECT_EQ(browser.urls(), (QStringList{kSupportPlaceholder, kSupportPlaceholder}));
}

// For every listed state the click quits: the state stays, two analytics lines follow, and one
// quit line is traced.
TEST_F(ButtonsTest, EveryOtherStateQuitsWithoutLeavingIt) {
    struct Side {
        DfuPushButton* (MainWidgetProbe::*button)();
        const char* element;
        std::vector<int> states;
    };
    // The numbers are cast straight to AppState. The left and right lists share no state.
    const Side sides[] = {
        {&MainWidgetProbe::leftButton,
         "left_button",
         {0, 2, 3, 4, 5, 6, 8, 12, 17, 19, 20, 21, 22, 23, 25, 26, 27, 28, 30}},
        {&MainWidgetProbe::rightButton, "right_button", {1, 29}},
    };
    for (const Side& side : sides) {
        for (const int state : side.states) {
            SCOPED_TRACE(testing::Message() << side.element << " in " << state);
            auto window = makeWindow();
            window->setState(static_cast<AppState>(state));
            // Line count before the click, so only this click's lines are compared.
            const std::size_t before = analytics->lines().size();
            ((*window).*side.button)()->click();
            EXPECT_EQ(window->state(), state);
            // The format is "click <page> <element> <text>". The trailing space means the button
            // text is empty in these states, and the close line comes right after the click.
            EXPECT_EQ(linesAfter(before),
                      (std::vector<std::string>{"click " + pageOf(state) + " " + side.element + " ",
                                                "window close " + pageOf(state)}));
            // The lists share no state, so each message appears once over the whole loop, and a
            // count of 1 holds even if the trace accumulates.
            EXPECT_EQ(testsupport::dfuTraced(std::string("quitting application on state '") +
                                             MainWidget::StateToStr(static_cast<AppState>(state)) + "'"),
                      1);
        }
    }
}

// Runs the real event loop. The click is queued to fire once exec starts, and a bounded timer
// exits with 1, so a click that fails to quit fails the test instead of hanging it.
TEST_F(ButtonsTest, AQuitEndsTheEventLoopWithNought) {
    auto window = makeWindow();
    window->showPage(AppStateNoOtherDevicesToUpdate);
    QTimer::singleShot(0, window->leftButton(), &QPushButton::click);
    // Bounds the wait should the click not quit.
    QTimer::singleShot(testsupport::kEventBound, [] { QCoreApplication::exit(1); });
    // exec returns the code given to exit. 0 means the quit path ended the loop; 1 means the bound
    // fired first.
    EXPECT_EQ(QApplication::exec(), 0);
    const auto lines = analytics->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "window close " + pageOf(AppStateNoOtherDevicesToUpdate));
    // The click line carries the button text CLOSE and comes just before the window close line.
    EXPECT_EQ(lines[lines.size() - 2],
              "click " + pageOf(AppStateNoOtherDevicesToUpdate) + " left_button CLOSE");
    // Enter and exit are each traced once, so the handler ran to its end exactly one time.
    for (const char* line : {"onLeftButtonClicked enter", "onLeftButtonClicked exit"}) {
        EXPECT_EQ(testsupport::dfuTraced(line), 1);
    }
    // After the quit, the window is left enabled and no override cursor remains.
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ButtonsTest, AClickIsNamedByTheButtonsEnglishTextInAnyLanguage) {
    // The window is built while the UI language is French, so its buttons get French text.
    SystemLocale::setUiLanguages(QStringList{QStringLiteral("fr")});
    auto window = makeWindow();
    // Reset right after construction so later windows and tests use the system's languages.
    SystemLocale::setUiLanguages(std::nullopt);
    window->showPage(AppStateSkipDeviceUpdateConfirmation);
    // Confirms the translation took effect. Otherwise an English label would pass the check below
    // trivially.
    ASSERT_EQ(window->rightButton()->text(), QString::fromUtf8("NE PAS METTRE À JOUR"));
    const std::size_t before = analytics->lines().size();
    window->rightButton()->click();
    const auto lines = linesAfter(before);
    ASSERT_FALSE(lines.empty());
    // The analytics line names the click by the English label even though the button shows French.
    EXPECT_EQ(lines.front(),
              "click " + pageOf(AppStateSkipDeviceUpdateConfirmation) + " right_button DO NOT UPDATE");
}

TEST_F(ButtonsTest, AFailureQueuedBeforeTheClickIsHandledFirstAndTheClickActsOnItsPage) {
    auto window = makeWindow();
    // With queued handling the emitted failure waits instead of changing the state at once, as the
    // assert after the emit checks.
    window->handleQueuedEvents = true;
    dfu->setDevice(device, {.pid = WizardCatalogue::kKeyboard, .unitId = kUnit});
    window->m_deviceMap.insert(device, catalogue.device(WizardCatalogue::kKeyboard));
    window->m_currentDevice = device;
    window->showPage(AppStateUpdatingKeyboard);
    // The sleep guard is held as during an update; the failure path must release it.
    window->holdSleepGuard();
    emit window->DfuEvent(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED);
    ASSERT_EQ(window->state(), AppStateUpdatingKeyboard);

    const std::size_t before = analytics->lines().size();
    window->leftButton()->click();
    std::vector<std::string> pagesAndClicks;
    for (const std::string& line : linesAfter(before)) {
        // rfind(prefix, 0) == 0 is a starts-with test. Only page entries and clicks are kept.
        if (line.rfind("page_enter ", 0) == 0 || line.rfind("click ", 0) == 0) {
            pagesAndClicks.push_back(line);
        }
    }
    // The click is named by the failure page's button.
    const std::vector<std::string> expected = {"page_enter " + pageOf(AppStateDeviceConnectionFailure),
                                               "click " + pageOf(AppStateDeviceConnectionFailure) +
                                                   " left_button SKIP THIS DEVICE",
                                               "page_enter " + pageOf(AppStateFindUpdateableKeyboard)};
    // Requires at least the three expected lines; any later ones are not compared.
    ASSERT_GE(pagesAndClicks.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(pagesAndClicks.begin(), pagesAndClicks.begin() + 3), expected);
    EXPECT_TRUE(window->m_userSkippedUpdate);
    EXPECT_FALSE(window->holdsSleepGuard());
    // No session was started for the unit, so skipping after this failure drops the device, like
    // the "failure before any start" row of the left-button table.
    EXPECT_FALSE(window->m_deviceMap.contains(device));
}

TEST_F(ButtonsTest, ANewDetectionClearsTheDetectionsListsAndFlagsOnly) {
    auto window = makeWindow();
    // Five distinct handles so each map gets its own key.
    const auto others = testsupport::makeStandInDevices(5);
    window->m_deviceMap.insert(others[0], {});
    window->addReceiver(others[1]);
    window->m_skippedDeviceMap.insert(others[2], {});
    window->m_removedDeviceMap.insert(others[3], {});
    window->m_doNotUpdateDeviceMap.insert(others[4], {});
    window->m_bootloaderLinks.insert(others[4], others[0]);
    for (bool* flag : {&window->m_enumerationComplete, &window->m_enumerationDataSent,
                       &window->m_skippedDevicesPass, &window->m_updateSucceeded,
                       &window->m_userSkippedUpdate, &window->m_deviceUpToDate, &window->m_devicesFound}) {
        *flag = true;
    }
    // Aggregate order is updateStarted, then userConfirmed. The rescan keeps the session but
    // clears its confirmation.
    window->m_deviceSessions[kUnit] = {true, true};
    window->m_updatedDevices.push_back({others[0], WizardCatalogue::kKeyboard, kUnit, {}});
    window->addToDfuRetryTracker(kUnit, Entity::MainApp);
    window->m_receiverUpdateAttempts[others[1]] = 2;
    window->m_receiverInfoIndex = 3;
    window->m_bootloaderDevicesFirst = false;
    window->m_currentDevice = others[0];
    window->setState(AppStateNoDeviceFoundToUpdate);

    window->rightButton()->click();

    EXPECT_EQ(window->state(), AppStateDetectingDevices);
    EXPECT_TRUE(window->m_deviceMap.isEmpty());
    EXPECT_TRUE(window->m_receiverMap.isEmpty());
    EXPECT_TRUE(window->m_skippedDeviceMap.isEmpty());
    EXPECT_TRUE(window->m_removedDeviceMap.isEmpty());
    EXPECT_TRUE(window->m_doNotUpdateDeviceMap.isEmpty());
    EXPECT_TRUE(window->m_bootloaderLinks.isEmpty());
    EXPECT_FALSE(window->m_enumerationComplete || window->m_enumerationDataSent ||
                 window->m_skippedDevicesPass || window->m_updateSucceeded || window->m_userSkippedUpdate ||
                 window->m_deviceUpToDate || window->m_devicesFound);
    // Kept across a rescan: the session's started flag, the updated list, the retry tracker,
    // receiver attempts, the receiver info index, the bootloader-first order and the current
    // device.
    EXPECT_TRUE(window->m_deviceSessions.value(kUnit).updateStarted);
    EXPECT_FALSE(window->m_deviceSessions.value(kUnit).userConfirmed);
    EXPECT_EQ(window->m_updatedDevices.size(), 1u);
    EXPECT_EQ(window->m_dfuRetryTracker.size(), 1);
    EXPECT_EQ(window->m_receiverUpdateAttempts.value(others[1]), 2);
    EXPECT_EQ(window->m_receiverInfoIndex, 3);
    EXPECT_FALSE(window->m_bootloaderDevicesFirst);
    EXPECT_EQ(window->m_currentDevice, others[0]);
    // The update core's loop stops, the device library stays, and the detection starts the loop again.
    ASSERT_TRUE(dfu->waitForCall("Initialize"));
    const auto calls = dfu->calls();
    const auto stop = std::find(calls.begin(), calls.end(), "Deinitialize(false)");
    ASSERT_NE(stop, calls.end());
    // Searching from the stop position enforces order, so an Initialize that came only before the
    // stop would not count.
    EXPECT_NE(std::find(stop, calls.end(), "Initialize"), calls.end());
    EXPECT_EQ(dfu->count("Deinitialize(true)"), 0u);
}

TEST_F(ButtonsTest, WelcomeLeadsToThePermissionsPageOnlyWhenOneIsMissing) {
    struct Row {
        int major;
        int minor;
        int bluetooth; // CBManager authorization: 0 not determined, 1 restricted, 2 denied
        int input;     // IOHIDCheckAccess: 0 granted
        AppState next;
        int questions;
    };
    // Below 10.15 neither question is asked. From 10.15 on, both are asked before the choice, and
    // only a denied Bluetooth answer (2) or a nonzero input answer leads to the permissions page.
    const Row rows[] = {
        {10, 14, 2, 1, AppStateDetectingDevices, 0}, // nothing to grant below 10.15
        {10, 15, 0, 0, AppStateDetectingDevices, 2},     {10, 15, 1, 0, AppStateDetectingDevices, 2},
        {10, 15, 2, 0, AppStateEnableMacPermissions, 2}, {11, 0, 0, 1, AppStateEnableMacPermissions, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.major << "." << row.minor << " bluetooth " << row.bluetooth
                                        << " input " << row.input);
        // Answers whether the row's version is at least the asked major.minor. Pairs compare major
        // first, so 10.14 against 10.15 is false and 11.0 against 10.15 is true. The third
        // argument is ignored.
        devio::set_operating_system_version_query([row](int major, int minor, int) {
            return std::make_pair(row.major, row.minor) >= std::make_pair(major, minor);
        });
        int questions = 0;
        // Each source counts its calls, so the test can see how many questions the choice asked.
        MacPermissionSources::install({[&questions, row] {
                                           ++questions;
                                           return row.bluetooth;
                                       },
                                       [&questions, row] {
                                           ++questions;
                                           return row.input;
                                       }});
        auto window = makeWindow();
        window->setState(AppStateWelcome);
        // The questions the choice asked; the permissions page asks again to build its text.
        std::optional<std::pair<std::string, int>> entered;
        // Records the page and the question count at the first entry, before the permissions page
        // asks again for its text.
        analytics->onPageEnter = [&](const std::string& page) {
            if (!entered) {
                entered.emplace(page, questions);
            }
        };
        window->leftButton()->click();
        analytics->onPageEnter = nullptr;
        ASSERT_TRUE(entered);
        EXPECT_EQ(entered->first, pageOf(row.next));
        EXPECT_EQ(entered->second, row.questions);
    }
    // Both global hooks are reset after the loop so they do not carry into other tests.
    devio::set_operating_system_version_query(nullptr);
    MacPermissionSources::install({});
}

TEST_F(ButtonsTest, OnThisSystemWelcomeLeadsToThePermissionsPageOnlyWhileAMakerNodeIsRefused) {
    // Each call builds a new window, so every choice reads the hidraw tree as it stands at that
    // moment.
    const auto next = [this] {
        auto window = makeWindow();
        window->setState(AppStateWelcome);
        window->leftButton()->click();
        return window->state();
    };
    // The system counts as macOS 10.15, so the permissions are asked: none is missing without a node.
    EXPECT_EQ(next(), AppStateDetectingDevices);
    hidraw.tree.add({}); // the maker's receiver
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the node is refused" : "the node opens");
        // An error of 0 lets the node open. EACCES refuses it, and only that refusal leads to the
        // permissions page.
        hidraw.opener->fail_open(hidraw.tree.dev_node(0), refused ? EACCES : 0);
        EXPECT_EQ(next(), refused ? AppStateEnableMacPermissions : AppStateDetectingDevices);
    }
}

TEST_F(ButtonsTest, ALinkActsOnlyWhenItsWholeTextMatchesInCase) {
    std::vector<std::string> panes;
    // Replaces the URL opener with a recorder that reports success. The previous opener is
    // returned and restored at the end of the test.
    const auto system = platform::workspace::set_url_opener([&panes](const std::string& url) {
        panes.push_back(url);
        return true;
    });
    struct Row {
        const char* link;
        const char* pane;    // opened in the system's settings
        QString article;     // opened in the browser
    };
    // Input monitoring is granted by the udev rule: the link opens the bundle's page that installs it.
    const QString helpPage =
        QUrl::fromLocalFile(QString::fromStdString(
                                (executableFolder.parent_path() / "share/help/device-access.html").string()))
            .toString();
    // Only the three exact lowercase names act. A changed case, a trailing space, a missing '#' or
    // an empty string opens nothing anywhere.
    const Row rows[] = {
        {"#bt_privacy", kBluetoothPane, {}},
        {"#input_privacy", nullptr, helpPage},
        {"#supported_devices", nullptr, kSupportedDevicesPlaceholder},
        {"#BT_Privacy", nullptr, {}},
        {"#Supported_Devices", nullptr, {}},
        {"#input_privacy ", nullptr, {}},
        {"bt_privacy", nullptr, {}},
        {"", nullptr, {}},
    };
    auto window = makeWindow();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        panes.clear();
        // Browser count before the emit, so mid(opened) holds just this row's openings.
        const auto opened = browser.urls().size();
        emit window->bodyLabel()->linkActivated(QString::fromLatin1(row.link));
        EXPECT_EQ(panes,
                  row.pane != nullptr ? std::vector<std::string>{row.pane} : std::vector<std::string>{});
        EXPECT_EQ(browser.urls().mid(opened),
                  row.article.isEmpty() ? QStringList{} : QStringList{row.article});
    }
    // Puts back the opener that was in place before the test.
    platform::workspace::set_url_opener(system);
}

TEST_F(ButtonsTest, APrivacyLinkOpensNothingOnThisSystemAndSaysSo) {
    auto window = makeWindow();
    // No opener is overridden here, so the Bluetooth link reaches the system's own opener.
    emit window->bodyLabel()->linkActivated(QStringLiteral("#bt_privacy"));
    EXPECT_EQ(
        testsupport::dfuTraced(std::string("No settings pane opens on this system: ") + kBluetoothPane, "2"),
        1);
    // The pane failure is only traced: nothing falls back to the browser.
    EXPECT_TRUE(browser.urls().isEmpty());
}

TEST_F(ButtonsTest, SupportArticlesAreTheUserDefaultsOrTheirPlaceholders) {
    struct Row {
        const char* name;
        const char* supportPage;      // the user default's value; nullptr: absent
        const char* supportedDevices; // the same
        const char* openedSupportPage;
        const char* openedSupportedDevices;
        int ignoredLines;
    };
    // Schemes other than http and https, an empty value and an address with no host each fall back
    // to the placeholder. Each rejected value writes one trace line, so a row with both rejected
    // expects 2.
    const Row rows[] = {
        {"absent", nullptr, nullptr, kSupportPlaceholder, kSupportedDevicesPlaceholder, 0},
        {"set", "https://help.example/contact", "http://help.example/devices?x=1",
         "https://help.example/contact", "http://help.example/devices?x=1", 0},
        {"one set", nullptr, "https://help.example/devices", kSupportPlaceholder,
         "https://help.example/devices", 0},
        {"not web pages", "file:///etc/passwd", "x-apple.systempreferences:com.apple.preference.security",
         kSupportPlaceholder, kSupportedDevicesPlaceholder, 2},
        {"no address", "", "https://", kSupportPlaceholder, kSupportedDevicesPlaceholder, 2},
    };
    const auto defaults = xlogtest::own_defaults_plist();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::string, std::string>> entries;
        if (row.supportPage != nullptr) {
            entries.emplace_back("SupportPageURL", std::string("<string>") + row.supportPage + "</string>");
        }
        if (row.supportedDevices != nullptr) {
            entries.emplace_back("SupportedDevicesURL",
                                 std::string("<string>") + row.supportedDevices + "</string>");
        }
        // Written before makeWindow so the new window is built with this row's defaults.
        xlogtest::write_plist(defaults, entries);
        // Counted before and after the row, so ignored lines from earlier rows are excluded.
        const int ignored = testsupport::dfuTraced("is not a web address and is ignored", "0");
        auto window = makeWindow();
        const auto opened = browser.urls().size();
        window->setState(AppStateDeviceConnectionFailure);
        window->rightButton()->click();
        emit window->bodyLabel()->linkActivated(QStringLiteral("#supported_devices"));
        // The right button opens the support page first, then the link opens the supported-devices
        // page, in that order.
        EXPECT_EQ(browser.urls().mid(opened),
                  (QStringList{row.openedSupportPage, row.openedSupportedDevices}));
        EXPECT_EQ(testsupport::dfuTraced("is not a web address and is ignored", "0") - ignored,
                  row.ignoredLines);
        // The support-page trace accumulates over rows: the row at index i expects i + 1. For
        // example, "one set" is index 2 and expects 3.
        EXPECT_EQ(testsupport::dfuTraced("Clicked Right Button. Opening support page"), 1 + (&row - rows));
    }
}

} // namespace main_widget_buttons_test
