// What the wizard does with the update core's events.

#include <QTranslator>
#include <gtest/gtest.h>

#include "tests/app/DfuTrace.h"
#include "tests/app/WizardFixture.h"

namespace main_widget_events_test {

using testsupport::DeviceRecord;
using testsupport::makeStandInDevice;
using testsupport::makeStandInDevices;
using testsupport::WizardCatalogue;
using testsupport::WizardTest;

// Each test starts with one window and one device handle. Tests that need a clean start replace
// window, and dfu, for every row.
class EventsTest : public WizardTest {
protected:
    std::unique_ptr<MainWidgetProbe> window = makeWindow();
    const DFU_DEVICE device = makeStandInDevice();

    // Registers the record before the arrival event so the handler can read the device's details
    // from the script.
    void arrive(const DFU_DEVICE& arriving, const DeviceRecord& record) {
        dfu->setDevice(arriving, record);
        window->handleEvent(arriving, DFU_EVENT_DEVICE_ARRIVAL, 0);
    }
    // Keeps only analytics lines starting with "dfu ", dropping page and click lines.
    std::vector<std::string> dfuEvents() const {
        std::vector<std::string> events;
        for (const auto& line : analytics->lines()) {
            if (line.rfind("dfu ", 0) == 0) {
                events.push_back(line);
            }
        }
        return events;
    }
};

TEST_F(EventsTest, EventsMoveTheWizardAndFreeTheSleepGuard) {
    struct Row {
        const char* name;
        AppState state;
        DFU_EVENTTYPE type;
        int param;
        AppState next;
        bool guardKept;
        std::size_t updated; // successes recorded
    };
    // A success is recorded in every state, and the sleep guard is released only by a success or a
    // failure. Initiation, main-image start, removals and the unknown event keep the guard.
    const Row rows[] = {
        {"enumeration outside detection", AppStateKeyboardUpdateReady, DFU_EVENT_ENUMERATION_COMPLETE, 0,
         AppStateKeyboardUpdateReady, true, 0},
        {"initiated while turning on and off", AppStateTurnDeviceOnOff, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_INITIATED,
         AppStateUpdatingKeyboard, true, 0},
        {"initiated with timeout", AppStateTurnDeviceOnOffWithTimeout, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_INITIATED,
         AppStateUpdatingKeyboard, true, 0},
        {"initiated elsewhere", AppStateDeviceConnectionFailure, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_INITIATED,
         AppStateDeviceConnectionFailure, true, 0},
        {"device succeeded", AppStateUpdatingKeyboard, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_SUCCEEDED,
         AppStateCurrentDeviceUpdateSuccess, false, 1},
        {"receiver succeeded", AppStateUpdatingReceiver, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_SUCCEEDED,
         AppStateDeviceUpdateSucceeded, false, 1},
        {"succeeded elsewhere", AppStateKeyboardUpdateReady, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_SUCCEEDED,
         AppStateKeyboardUpdateReady, false, 1},
        {"failed with timeout", AppStateTurnDeviceOnOffWithTimeout, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED,
         AppStateDfuControlTimeout, false, 0},
        {"device failed", AppStateUpdatingKeyboard, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED,
         AppStateDeviceConnectionFailure, false, 0},
        {"receiver failed", AppStateUpdatingReceiver, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED,
         AppStateReceiverConnectionFailure, false, 0},
        {"failed elsewhere", AppStateTurnDeviceOnOff, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED,
         AppStateTurnDeviceOnOff, false, 0},
        {"main image started", AppStateUpdatingKeyboard, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_MAINAPP_STARTED,
         AppStateUpdatingKeyboard, true, 0},
        {"removal of the current device while turning on and off", AppStateTurnDeviceOnOff, DFU_EVENT_DEVICE_REMOVAL,
         0, AppStateDeviceConnectionFailure, true, 0},
        {"removal of the current device elsewhere", AppStateTurnDeviceOnOffWithTimeout, DFU_EVENT_DEVICE_REMOVAL, 0,
         AppStateTurnDeviceOnOffWithTimeout, true, 0},
        {"an unknown event", AppStateUpdatingKeyboard, 8, DFU_UPDATE_FAILED, AppStateUpdatingKeyboard, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh window per row, so the updated list, the guard and the success flag start empty.
        window = makeWindow();
        dfu->setDevice(device, {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30});
        window->m_currentDevice = device;
        window->setState(row.state);
        // The guard is held as during an update, so guardKept shows whether the event released it.
        window->holdSleepGuard();
        window->handleEvent(device, row.type, row.param);
        EXPECT_EQ(window->state(), row.next);
        EXPECT_EQ(window->holdsSleepGuard(), row.guardKept);
        // The ASSERT stops the row before element 0 is read whenever the count differs.
        ASSERT_EQ(window->m_updatedDevices.size(), row.updated);
        if (row.updated != 0) {
            EXPECT_EQ(window->m_updatedDevices[0].device, device);
            // The unit id comes from the record registered for the device above.
            EXPECT_EQ(window->m_updatedDevices[0].unitId, 0x30u);
            EXPECT_TRUE(window->m_updateSucceeded);
        }
    }
}

TEST_F(EventsTest, EnumerationCompleteEndsDetectionAndTheBleWaitFollowsItsStatuses) {
    window->setState(AppStateDetectingDevices);
    window->detectionTimer().start(20000);
    // A null device is passed, since enumeration completion is not tied to one device.
    window->handleEvent(nullptr, DFU_EVENT_ENUMERATION_COMPLETE, 0);
    EXPECT_TRUE(window->m_enumerationComplete);
    EXPECT_FALSE(window->detectionTimer().isActive());
    EXPECT_FALSE(window->devicesFound());
    const std::vector<std::string> entered = pages();
    ASSERT_FALSE(entered.empty());
    // With no device found, the first page entered is the keyboard search.
    EXPECT_EQ(entered.front(), MainWidget::getPageNameFromState(AppStateFindUpdateableKeyboard));

    // Waiting for the BLE bootloader starts a 30000 ms timer, and the bootloader-arrived status
    // stops it.
    window->handleEvent(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_WAIT_BLE_BOOTLOADER);
    EXPECT_TRUE(window->bleTimer().isActive());
    EXPECT_EQ(window->bleTimer().interval(), 30000);
    window->handleEvent(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_BOOTLOADER_ARRIVED);
    EXPECT_FALSE(window->bleTimer().isActive());
}

TEST_F(EventsTest, ProgressIsShownWhileUpdatingOnly) {
    QTranslator english;
    // English translations are loaded so the progress text is checked in its English format.
    ASSERT_TRUE(english.load(QStringLiteral(":/translations/en.qm")));
    QCoreApplication::installTranslator(&english);
    struct Row {
        AppState state;
        int percent;
        const char* shown;
    };
    // The percent is padded to two characters, so 7 shows " 7%". A value of 100 shows "99%", and
    // outside the updating states the text keeps the last value shown.
    const Row rows[] = {
        {AppStateUpdatingKeyboard, 7, " 7%"},
        {AppStateUpdatingReceiver, 100, "99%"},
        {AppStateKeyboardUpdateReady, 50, "99%"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.percent);
        window->setState(row.state);
        window->handleEvent(device, DFU_EVENT_PROGRESS, row.percent);
        EXPECT_EQ(window->progressText().toStdString(), row.shown);
    }
    // Removed before the stack translator goes out of scope.
    QCoreApplication::removeTranslator(&english);
}

TEST_F(EventsTest, AnArrivalIsKeptWithTheFirstRowWhoseImageIsBuiltIn) {
    struct Row {
        const char* name;
        DeviceRecord record;
        bool alreadyUpdated;
        const char* image; // empty: not kept
    };
    // The image kept is from the first catalogue row whose image file exists. A zero pid, a pid
    // with no built-in image, or a unit already updated is not kept, unless that unit is back in
    // its bootloader.
    const Row rows[] = {
        {"a keyboard", {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30}, false, "keyboard.dfu"},
        {"known by its second id", {.pid = WizardCatalogue::kSoftDeviceSecondPid}, false, "mouse.dfu"},
        {"a row of second id only", {.pid = WizardCatalogue::kSecondPidOnly}, false, "second.dfu"},
        {"first row lacks its image", {.pid = WizardCatalogue::kLaterImage}, false, "later-2.dfu"},
        {"no row has its image", {.pid = WizardCatalogue::kMissingImage}, false, ""},
        {"no product id", {.pid = 0}, false, ""},
        {"already updated", {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30}, true, ""},
        {"already updated, back in its bootloader",
         {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30, .bootloader = true},
         true,
         "keyboard.dfu"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window = makeWindow();
        if (row.alreadyUpdated) {
            // Listed as updated under a different handle, so the match with the arriving device
            // cannot come from the handle.
            window->m_updatedDevices.push_back({makeStandInDevice(), row.record.pid, row.record.unitId, {}});
        }
        arrive(device, row.record);
        const std::string image = window->m_deviceMap.value(device).mainFwPath;
        EXPECT_EQ(window->m_deviceMap.contains(device), *row.image != '\0');
        // find_last_of gives npos when there is no '/', and npos + 1 wraps to 0, so the whole
        // string is compared. An unkept device's empty path then matches "".
        EXPECT_EQ(image.substr(image.find_last_of('/') + 1), row.image);
        // Keyboard-family arrivals never enter the receiver map.
        EXPECT_TRUE(window->m_receiverMap.isEmpty());
    }
}

TEST_F(EventsTest, AnArrivalTheTargetExcludesIsNotKept) {
    ParsedCommandLineData commandLine;
    // Formats the soft-device pid in hex without padding, so only that product passes the target.
    commandLine.target = QStringLiteral("PID=%1").arg(WizardCatalogue::kSoftDevice, 0, 16);
    window = makeWindow(commandLine);
    arrive(device, {.pid = WizardCatalogue::kKeyboard});
    EXPECT_TRUE(window->m_deviceMap.isEmpty());
    arrive(makeStandInDevice(), {.pid = WizardCatalogue::kSoftDevice});
    EXPECT_EQ(window->m_deviceMap.size(), 1);
}

TEST_F(EventsTest, BootloaderArrivalsAreLinkedToTheirDevice) {
    const auto handles = makeStandInDevices(2);
    arrive(handles[0], {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30, .bootloader = true});
    ASSERT_TRUE(window->m_bootloaderLinks.contains(handles[0]));
    // A bootloader arrival is first linked to a null handle.
    EXPECT_FALSE(window->m_bootloaderLinks.value(handles[0]));
    arrive(handles[1], {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30});
    // The application device of the same unit then fills in the link.
    EXPECT_EQ(window->m_bootloaderLinks.value(handles[0]), handles[1]);
}

TEST_F(EventsTest, AnUnconnectedBleDeviceExtendsDetectionAtEachArrival) {
    window->detectionTimer().start(20000);
    arrive(device, {.pid = WizardCatalogue::kKeyboard, .transport = DFU_TRANSPORT_BLE, .connected = false});
    EXPECT_TRUE(window->detectionTimer().isActive());
    // An unconnected BLE arrival restarts the detection timer at 10250 ms.
    EXPECT_EQ(window->detectionTimer().interval(), 10250);

    window->detectionTimer().start(20000);
    arrive(makeStandInDevice(), {.pid = WizardCatalogue::kKeyboard, .transport = DFU_TRANSPORT_USB, .connected = false});
    // A USB arrival leaves the 20000 ms interval as it was.
    EXPECT_EQ(window->detectionTimer().interval(), 20000);
}

TEST_F(EventsTest, ABleBootloaderArrivalResumesTheUpdate) {
    struct Row {
        AppState state;
        std::uint32_t transport;
        AppState next;
        std::size_t starts;
    };
    // An update resumes only for a BLE bootloader in the BLE wait state or during a keyboard
    // update. On the plug-receiver page the arrival leads to the ready page and enables the right
    // button.
    const Row rows[] = {
        {AppStatePlugReceiver, DFU_TRANSPORT_BLE, AppStateKeyboardUpdateReady, 0},
        {AppStateWaitingForBleBootload, DFU_TRANSPORT_BLE, AppStateUpdatingKeyboard, 1},
        {AppStateUpdatingKeyboard, DFU_TRANSPORT_BLE, AppStateUpdatingKeyboard, 1},
        {AppStateWaitingForBleBootload, DFU_TRANSPORT_USB, AppStateWaitingForBleBootload, 0},
        {AppStateKeyboardUpdateReady, DFU_TRANSPORT_BLE, AppStateKeyboardUpdateReady, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(MainWidget::StateToStr(row.state));
        // A new script per row, so updateRequests counts only this row's starts.
        dfu = std::make_shared<testsupport::ScriptedDfuApi>();
        window = makeWindow();
        window->setState(row.state);
        window->bleTimer().start(30000);
        arrive(device, {.pid = WizardCatalogue::kKeyboard, .transport = row.transport, .bootloader = true});
        EXPECT_EQ(window->state(), row.next);
        const auto requests = dfu->updateRequests();
        ASSERT_EQ(requests.size(), row.starts);
        if (row.starts != 0) {
            EXPECT_EQ(window->m_currentDevice, device);
            EXPECT_FALSE(window->bleTimer().isActive());
            // In the middle of an update the soft device is already written.
            EXPECT_EQ(requests[0].skipSoftDevice, row.state == AppStateUpdatingKeyboard);
        }
        if (row.state == AppStatePlugReceiver) {
            EXPECT_TRUE(window->rightButton()->isEnabled());
        }
    }
}

TEST_F(EventsTest, TheLostDeviceComingBackRestartsItsUpdate) {
    struct Row {
        const char* name;
        DFU_EVENTTYPE type;
        const char* fwVersion;
        bool bootloader;
        bool confirmed;
        bool started;
        AppState next;
    };
    // On arrival, a confirmed session restarts, an unconfirmed one is offered again, and an
    // up-to-date version stays on the failure page. On connect, a bootloader with a started
    // session restarts; otherwise the ready page follows, or the plug-receiver page when up to
    // date.
    const Row rows[] = {
        {"arrival, confirmed", DFU_EVENT_DEVICE_ARRIVAL, "1.4.0", false, true, false, AppStateUpdatingKeyboard},
        {"arrival, not confirmed", DFU_EVENT_DEVICE_ARRIVAL, "1.4.0", false, false, false, AppStateKeyboardUpdateReady},
        {"arrival, up to date", DFU_EVENT_DEVICE_ARRIVAL, "1.5.0", false, true, false, AppStateDeviceConnectionFailure},
        {"connect, needed", DFU_EVENT_CONNECT, "1.4.0", false, false, true, AppStateKeyboardUpdateReady},
        {"connect, bootloader, started", DFU_EVENT_CONNECT, "1.4.0", true, false, true, AppStateUpdatingKeyboard},
        {"connect, bootloader, not started", DFU_EVENT_CONNECT, "1.4.0", true, false, false,
         AppStateKeyboardUpdateReady},
        {"connect, up to date", DFU_EVENT_CONNECT, "1.5.0", false, false, false, AppStatePlugReceiver},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dfu = std::make_shared<testsupport::ScriptedDfuApi>();
        window = makeWindow();
        window->setState(AppStateDeviceConnectionFailure);
        // Sets {updateStarted, userConfirmed} for the unit before the event.
        window->m_deviceSessions[0x30] = {row.started, row.confirmed};
        const DeviceRecord record{.pid = WizardCatalogue::kKeyboard, .unitId = 0x30, .fwVersion = row.fwVersion,
                                  .bootloader = row.bootloader};
        // Connect rows need the device already in the map, while arrivals add it themselves.
        if (row.type == DFU_EVENT_CONNECT) {
            window->m_deviceMap.insert(device, catalogue.device(WizardCatalogue::kKeyboard));
        }
        dfu->setDevice(device, record);
        window->handleEvent(device, row.type, 0);
        EXPECT_EQ(window->state(), row.next);
    }
}

TEST_F(EventsTest, AConnectionWhileWaitingForTheBleBootloaderRestarts) {
    window->setState(AppStateWaitingForBleBootload);
    // The connection brings the device's catalogue row back, whatever was held for it.
    window->m_deviceMap.insert(device, DeviceInfo{});
    dfu->setDevice(device, {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30, .fwVersion = "1.4.0"});
    window->handleEvent(device, DFU_EVENT_CONNECT, 0);
    EXPECT_EQ(window->m_deviceMap.value(device).mainFwPath, catalogue.device(WizardCatalogue::kKeyboard).mainFwPath);
    EXPECT_EQ(window->m_currentDevice, device);
    EXPECT_EQ(window->state(), AppStateUpdatingKeyboard);
    // The restart leaves a session for the unit.
    EXPECT_TRUE(window->m_deviceSessions.contains(0x30));
}

TEST_F(EventsTest, AnotherDeviceDoesNotTakeOverTheCurrentOne) {
    dfu->setDevice(device, {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30});
    window->m_currentDevice = device;
    window->setState(AppStateDeviceConnectionFailure);
    DFU_DEVICE other = makeStandInDevice();
    // A bootloader of a different unit arrives while the current device is on its failure page.
    arrive(other, {.pid = WizardCatalogue::kKeyboard, .unitId = 0x31, .bootloader = true});
    EXPECT_TRUE(window->m_deviceMap.contains(other));
    // The other device is mapped but not considered, so the current device and the state stay.
    EXPECT_FALSE(window->ConsiderIncomingDevice(other));
    EXPECT_EQ(window->m_currentDevice, device);
    EXPECT_EQ(window->state(), AppStateDeviceConnectionFailure);
}

TEST_F(EventsTest, ReceiversArriveAndLeaveTheReceiverMap) {
    const auto handles = makeStandInDevices(2);
    window->setState(AppStateUnplugReceivers);
    arrive(handles[0], {.pid = WizardCatalogue::kReceiver});
    EXPECT_EQ(window->m_receiverMap.count(handles[0]), 1);
    // On the unplug page the right button is enabled while only a receiver is present.
    EXPECT_TRUE(window->rightButton()->isEnabled());
    arrive(handles[1], {.pid = WizardCatalogue::kReceiverBootloader, .bootloader = true});
    // A receiver bootloader arriving disables the right button.
    EXPECT_FALSE(window->rightButton()->isEnabled());
    window->handleEvent(handles[1], DFU_EVENT_DEVICE_REMOVAL, 0);
    EXPECT_TRUE(window->rightButton()->isEnabled());
    // Its removal enables the button again and records it in the removed map.
    EXPECT_TRUE(window->m_removedDeviceMap.contains(handles[1]));

    window->setState(AppStatePlugReceiver);
    window->handleEvent(handles[0], DFU_EVENT_DEVICE_REMOVAL, 0);
    EXPECT_TRUE(window->m_receiverMap.isEmpty());
    // On the plug page, removing the last receiver empties the map and disables the button.
    EXPECT_FALSE(window->rightButton()->isEnabled());
    arrive(handles[0], {.pid = WizardCatalogue::kReceiver});
    EXPECT_TRUE(window->rightButton()->isEnabled());
    arrive(makeStandInDevice(), {.pid = 0xFFEF});
    // This pid adds nothing, so the receiver map keeps its one entry.
    EXPECT_EQ(window->m_receiverMap.size(), 1);
}

TEST_F(EventsTest, AnUpdateableReceiverArrivingAfterAFailureRestarts) {
    // The receiver's firmware entities as the script reports them.
    dfu->setFwEntities(device, {testsupport::fwEntity("RQR", 0x1201), testsupport::fwEntity("BL", 0x0401)});
    window->setState(AppStateReceiverConnectionFailure);
    arrive(device, {.pid = WizardCatalogue::kReceiver, .unitId = 0x44, .fwVersion = "12.1.0"});
    // On the receiver failure page, an updateable receiver arriving starts its update at once.
    EXPECT_EQ(window->state(), AppStateUpdatingReceiver);
    ASSERT_EQ(dfu->updateRequests().size(), 1u);
    EXPECT_EQ(dfu->updateRequests()[0].device, device);
}

TEST_F(EventsTest, AReceiverBackInItsBootloaderContinuesItsOwnUpdateOnce) {
    const auto handles = makeStandInDevices(2);
    const DFU_DEVICE removed = handles[0];
    const DFU_DEVICE arrived = handles[1];
    // lastUpdatedEntity is set on the record. The same record is removed under one handle and
    // arrives under another.
    const DeviceRecord bootloader{.pid = WizardCatalogue::kReceiverBootloader, .unitId = 0x44, .bootloader = true,
                                  .lastUpdatedEntity = 5};
    dfu->setDevice(removed, bootloader);
    window->handleEvent(removed, DFU_EVENT_DEVICE_REMOVAL, 0);
    dfu->setFwEntities(arrived, {testsupport::fwEntity("BL", 0x0401)});
    window->setState(AppStateReceiverConnectionFailure);
    arrive(arrived, bootloader);
    const auto requests = dfu->updateRequests();
    ASSERT_EQ(requests.size(), 1u);
    // One receiver update goes to the new handle and skips the soft device, and a single start
    // event is sent.
    EXPECT_EQ(requests[0].call, "UpdateReceiverFW");
    EXPECT_EQ(requests[0].device, arrived);
    EXPECT_TRUE(requests[0].skipSoftDevice);
    EXPECT_EQ(dfuEvents(), std::vector<std::string>{"dfu fw_update_start MainApp"});
}

TEST_F(EventsTest, ErrorsGoToTheAnalyticsAlone) {
    testsupport::traceToFile();
    dfu->setDevice(device, {.pid = WizardCatalogue::kKeyboard, .unitId = 0x30});
    window->setState(AppStateUpdatingKeyboard);
    window->handleError(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_MAINAPP_ERROR, {DEVIO_DEVICE_ERROR, 5});
    window->handleEvent(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED);
    // The error gives one analytics event, and the failure event that follows adds no second one.
    EXPECT_EQ(dfuEvents(), std::vector<std::string>{"dfu fw_update_error MainApp"});
    window->handleError(device, DFU_EVENT_PROGRESS, 3, {DEVIO_DFU_STATUS, 9});
    // An error on a progress event is traced with its type, parameter, error type, code and state.
    // The state is the failure page the earlier failure led to.
    EXPECT_EQ(testsupport::dfuTraced("Got unexpected DFU Analytic Event for 6; param - 3; errorType = 1, errorCode = 9; "
                                     "state: Device connection failure"),
              1);
}

} // namespace main_widget_events_test
