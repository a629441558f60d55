// Starting a device's or a receiver's update, and the page that ends a run.

#include <gtest/gtest.h>

#include "tests/app/WizardFixture.h"

namespace main_widget_starts_test {

using testsupport::DeviceRecord;
using testsupport::makeStandInDevice;
using testsupport::UpdateRequest;
using testsupport::WizardCatalogue;
using testsupport::WizardTest;

class StartsTest : public WizardTest {
protected:
    // Built with the fixture, so a test that needs a clean page, clean maps and no guard replaces
    // it with makeWindow() inside its own loop.
    std::unique_ptr<MainWidgetProbe> window = makeWindow();
    // One handle serves as the current device and, in some tests, as a receiver. Every row of a
    // test reuses it.
    const DFU_DEVICE device = makeStandInDevice();

    // The current device, connected, with the catalogue row of `pid`.
    void makeCurrent(unsigned pid, unsigned unitId = 0x31) {
        // The scripted DFU layer will answer reads for this handle with these fields. The unit id
        // is also the key that m_deviceSessions is read under in the failure test.
        dfu->setDevice(device, {.pid = pid, .unitId = unitId, .fwVersion = "1.0.0"});
        // Without this row a start has no image paths for the device; the failure test leaves it
        // out to reach its "no longer in the map" case.
        window->m_deviceMap.insert(device, catalogue.device(pid));
        // startDeviceDFU takes no device argument and works on m_currentDevice, so this must be
        // set before any device start.
        window->m_currentDevice = device;
    }
    // A receiver holding the rows of `pid` (newest first as the map gives them back).
    void addReceiver(const DFU_DEVICE& receiver, unsigned pid) {
        // The receiver's unit id 0x44 comes back as m_analyticsDeviceInfo.serial in the
        // alternation test.
        dfu->setDevice(receiver, {.pid = pid, .unitId = 0x44, .fwVersion = "12.1.0"});
        // Every catalogue row goes under the one key, which lets repeated starts move between the
        // rows.
        for (const ReceiverInfo& row : catalogue.receivers(pid)) {
            window->m_receiverMap.insert(receiver, row);
        }
    }
    // Returns the newest recorded request, or a default-built one when none was recorded. A
    // missing request then fails on field comparisons, and back() is never called on an empty
    // list.
    UpdateRequest lastRequest() const {
        const auto requests = dfu->updateRequests();
        return requests.empty() ? UpdateRequest{} : requests.back();
    }
};

// Each status scripted for UpdateDeviceFW picks the page the window moves to, and whether the
// sleep guard stays. OK, the two power-cycle answers and the BLE wait keep it; battery-critical
// and failed drop it.
TEST_F(StartsTest, TheDeviceStartsAnswerDecidesPageAndSleepGuard) {
    struct Row {
        DFU_STATUS result;
        AppState next;
        bool guardKept;
    };
    // The rows run in order on one window without a reset, so every start after the first begins
    // from the page the previous row left.
    const Row rows[] = {
        {DFU_STATUS_OK, AppStateUpdatingKeyboard, true},
        {DFU_STATUS_BATTERY_CRITICAL, AppStateLowBattery, false},
        {DFU_STATUS_POWER_CYCLE_REQUIRED, AppStateTurnDeviceOnOff, true},
        {DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT, AppStateTurnDeviceOnOffWithTimeout, true},
        {DFU_STATUS_WAIT_BLE_BOOTLOADER, AppStateWaitingForBleBootload, true},
        {DFU_STATUS_FAILED, AppStateDeviceConnectionFailure, false},
    };
    makeCurrent(WizardCatalogue::kKeyboard);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        // Only the answer changes between rows; the device, its map entry and m_currentDevice stay
        // as makeCurrent set them.
        dfu->setCode("UpdateDeviceFW", row.result);
        window->startDeviceDFU(false);
        EXPECT_EQ(window->state(), row.next);
        EXPECT_EQ(window->holdsSleepGuard(), row.guardKept);
        // Each start replaced the guard before it: at most one is held.
        EXPECT_EQ(power->names().size() - power->released().size(), row.guardKept ? 1u : 0u);
    }
}

// Same table for the receiver path: OK and RECEIVER_IN_DFU keep the guard on an updating or
// waiting page, and a failure drops it on the receiver failure page.
TEST_F(StartsTest, TheReceiverStartsAnswerDecidesPageAndSleepGuard) {
    struct Row {
        DFU_STATUS result;
        AppState next;
        bool guardKept;
    };
    const Row rows[] = {
        {DFU_STATUS_OK, AppStateUpdatingReceiver, true},
        {DFU_STATUS_RECEIVER_IN_DFU, AppStateWaitingForDevioReceiverBootload, true},
        {DFU_STATUS_FAILED, AppStateReceiverConnectionFailure, false},
    };
    // m_currentDevice is never set here: a receiver start with no device named takes its target
    // from m_receiverMap.
    addReceiver(device, WizardCatalogue::kReceiver);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        dfu->setCode("UpdateReceiverFW", row.result);
        window->startReceiverDFU(false);
        EXPECT_EQ(window->state(), row.next);
        EXPECT_EQ(window->holdsSleepGuard(), row.guardKept);
    }
}

// The user gives up a device the update waits for, or the wait for its BLE bootloader runs out:
// the computer may sleep again at once, not only when the window closes.
TEST_F(StartsTest, AnUpdateGivenUpLetsTheComputerSleepAgain) {
    // LeaveThenSkip runs its removal steps and then falls through into Skip.
    enum class GiveUp { Skip, LeaveThenSkip, BleWaitRunsOut };
    struct Row {
        const char* name;
        DFU_STATUS result;
        GiveUp giveUp;
    };
    const Row rows[] = {
        {"skip while turning on and off", DFU_STATUS_POWER_CYCLE_REQUIRED, GiveUp::Skip},
        {"skip while turning on and off in time", DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT, GiveUp::Skip},
        {"skip on the failure page after the device left", DFU_STATUS_POWER_CYCLE_REQUIRED,
         GiveUp::LeaveThenSkip},
        {"the BLE wait runs out", DFU_STATUS_WAIT_BLE_BOOTLOADER, GiveUp::BleWaitRunsOut},
    };
    // Each row gets a fresh window, but power's name and release lists keep growing across rows.
    // The last check therefore requires every guard ever taken, in any row, to have been released.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window = makeWindow();
        makeCurrent(WizardCatalogue::kKeyboard);
        dfu->setCode("UpdateDeviceFW", row.result);
        window->startDeviceDFU(false);
        // An ASSERT failure here ends the whole test, not only this row.
        ASSERT_TRUE(window->holdsSleepGuard()) << "held while the update waits";
        switch (row.giveUp) {
        case GiveUp::LeaveThenSkip:
            // A removal event for the waited-for device, with a zero argument.
            window->handleEvent(device, DFU_EVENT_DEVICE_REMOVAL, 0);
            ASSERT_EQ(window->state(), AppStateDeviceConnectionFailure);
            ASSERT_TRUE(window->holdsSleepGuard()) << "the device may come back in its bootloader";
            [[fallthrough]];
        case GiveUp::Skip:
            // On both waiting pages and the failure page, the left button is expected to set
            // m_userSkippedUpdate and release the guard.
            window->leftButton()->click();
            EXPECT_TRUE(window->m_userSkippedUpdate);
            break;
        case GiveUp::BleWaitRunsOut:
            // Stands in for the BLE timer firing; the window is expected to reach the device
            // failure page.
            window->timeOutBle();
            EXPECT_EQ(window->state(), AppStateDeviceConnectionFailure);
            break;
        }
        EXPECT_FALSE(window->holdsSleepGuard());
        EXPECT_EQ(power->released().size(), power->names().size());
    }
}

// The device request takes its image paths and version from the catalogue row. The soft-device
// image is sent for kSoftDevice even with the skip flag true, and left empty for kKeyboard with
// the flag false. So its presence follows the row and not the flag, which is passed on separately.
TEST_F(StartsTest, TheDeviceGetsItsImagesAndTheRowsSoftDeviceVersion) {
    struct Row {
        unsigned pid;
        bool skipSoftDevice;
        bool withSoftDevice;
    };
    const Row rows[] = {
        {WizardCatalogue::kSoftDevice, true, true},
        {WizardCatalogue::kKeyboard, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pid);
        makeCurrent(row.pid);
        window->startDeviceDFU(row.skipSoftDevice);
        // Expectations come from the catalogue itself, not fixed strings, so a catalogue change
        // doesn't break them.
        const DeviceInfo catalogueRow = catalogue.device(row.pid);
        const UpdateRequest request = lastRequest();
        EXPECT_EQ(request.call, "UpdateDeviceFW");
        EXPECT_EQ(request.device, device);
        EXPECT_EQ(request.image, catalogueRow.mainFwPath); // each image holds its own path
        EXPECT_EQ(request.softImage, row.withSoftDevice ? catalogueRow.softDeviceFwPath : "");
        // The version triple is the row's softDeviceFw in both rows, whether or not a soft-device
        // image is sent.
        EXPECT_EQ(request.major, catalogueRow.softDeviceFw.major);
        EXPECT_EQ(request.minor, catalogueRow.softDeviceFw.minor);
        EXPECT_EQ(request.build, catalogueRow.softDeviceFw.build);
        EXPECT_EQ(request.skipSoftDevice, row.skipSoftDevice);
        EXPECT_FALSE(request.forceSoftDevice);
    }
}

// A receiver request carries fwPath and the row's bootloader version. The signature goes only with
// kReceiver, and the second image only with kSecondImageReceiver. Here true is passed to
// startReceiverDFU, and the request's skip flag is true in both rows.
TEST_F(StartsTest, AReceiverGetsItsImagesAndTheRowsBootloaderVersion) {
    struct Row {
        unsigned pid;
        bool withSignature;
        bool withSecondImage;
    };
    const Row rows[] = {
        {WizardCatalogue::kReceiver, true, false},
        {WizardCatalogue::kSecondImageReceiver, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pid);
        // Clearing leaves only this row's entries, so values(device)[0] read below is the row the
        // start used.
        window->m_receiverMap.clear();
        addReceiver(device, row.pid);
        // Index 0 makes the start take the first row values() gives back, the one compared at the
        // next read.
        window->m_receiverInfoIndex = 0;
        window->startReceiverDFU(true);
        const ReceiverInfo catalogueRow = window->m_receiverMap.values(device)[0];
        const UpdateRequest request = lastRequest();
        EXPECT_EQ(request.call, "UpdateReceiverFW");
        EXPECT_EQ(request.image, catalogueRow.fwPath);
        EXPECT_EQ(request.signature, row.withSignature ? catalogueRow.signaturePath : "");
        EXPECT_EQ(request.softImage, row.withSecondImage ? catalogueRow.softDeviceFwPath : "");
        EXPECT_EQ(request.major, catalogueRow.bootloaderFw.major);
        EXPECT_EQ(request.minor, catalogueRow.bootloaderFw.minor);
        EXPECT_EQ(request.build, catalogueRow.bootloaderFw.build);
        EXPECT_TRUE(request.skipSoftDevice);
        EXPECT_FALSE(request.forceSoftDevice);
    }
}

// Five reasons a device start cannot begin all end on the device failure page, without the guard
// and without any UpdateDeviceFW call. The session under unit id 0x31 is marked started in every
// case except an unreadable record.
TEST_F(StartsTest, ADeviceStartThatCannotBeginFailsOnTheDevicePageAfterMarkingTheStart) {
    struct Row {
        const char* name;
        unsigned pid;
        bool inMap;
        bool connected;
        DFU_STATUS readStatus;
        bool marked;
    };
    const Row rows[] = {
        {"record unreadable", WizardCatalogue::kKeyboard, true, true, DFU_STATUS_FAILED, false},
        {"no longer in the map", WizardCatalogue::kKeyboard, false, true, DFU_STATUS_OK, true},
        {"no longer connected", WizardCatalogue::kKeyboard, true, false, DFU_STATUS_OK, true},
        {"main image missing", WizardCatalogue::kMissingImage, true, true, DFU_STATUS_OK, true},
        {"soft-device image missing", WizardCatalogue::kMissingSoftDevice, true, true, DFU_STATUS_OK, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window = makeWindow();
        // The third argument scripts the status of reading the device record; only the first row
        // makes it fail.
        dfu->setDevice(device, {.pid = row.pid, .unitId = 0x31, .connected = row.connected}, row.readStatus);
        if (row.inMap) {
            window->m_deviceMap.insert(device, catalogue.device(row.pid));
        }
        window->m_currentDevice = device;
        window->startDeviceDFU(false);
        EXPECT_EQ(window->state(), AppStateDeviceConnectionFailure);
        EXPECT_EQ(window->m_deviceSessions.value(0x31).updateStarted, row.marked);
        EXPECT_FALSE(window->holdsSleepGuard());
    }
    // Counted after the loop: no row, in any of its windows, reached the update call.
    EXPECT_EQ(dfu->count("UpdateDeviceFW"), 0u);
}

// A receiver whose catalogue row lacks its hex, signature or second image fails on the receiver
// page. The first such start still logs one fw_update_start, and a second start logs one
// fw_update_retry.
TEST_F(StartsTest, AReceiverStartThatCannotBeginCountsAsAnAttempt) {
    const unsigned pids[] = {WizardCatalogue::kMissingHexReceiver, WizardCatalogue::kMissingSignatureReceiver,
                             WizardCatalogue::kMissingSecondImageReceiver};
    for (unsigned pid : pids) {
        SCOPED_TRACE(pid);
        window = makeWindow();
        // A distinct handle per row, so no row's map entries are keyed by an earlier row's
        // receiver.
        const auto receiver = makeStandInDevice();
        addReceiver(receiver, pid);
        window->startReceiverDFU(false);
        EXPECT_EQ(window->state(), AppStateReceiverConnectionFailure);
        // Started again from the failure page; this second start is the one counted as a retry.
        window->startReceiverDFU(false);
        const auto lines = analytics->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "dfu fw_update_start MainApp"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "dfu fw_update_retry MainApp"), 1);
    }
    EXPECT_EQ(dfu->count("UpdateReceiverFW"), 0u);
}

// With two rows under one receiver, three starts take rows 0, 1, 0. Only the first start logs
// fw_update_start and the others log fw_update_retry, each followed by the updating page's entry;
// app_run comes from building the window.
TEST_F(StartsTest, RepeatedReceiverStartsAlternateBetweenItsRowsAndCountAsRetries) {
    addReceiver(device, WizardCatalogue::kReceiver);
    // Read in the order the map returns them, which is the order the starts move through.
    const QList<ReceiverInfo> rows = window->m_receiverMap.values(device);
    std::vector<std::string> images;
    for (int start = 0; start < 3; ++start) {
        window->startReceiverDFU(false);
        images.push_back(lastRequest().image);
    }
    EXPECT_EQ(images, (std::vector<std::string>{rows[0].fwPath, rows[1].fwPath, rows[0].fwPath}));
    EXPECT_EQ(analytics->lines(), (std::vector<std::string>{"app_run", "dfu fw_update_start MainApp",
                                                            "page_enter updating_receiver_pg",
                                                            "dfu fw_update_retry MainApp",
                                                            "page_enter updating_receiver_pg",
                                                            "dfu fw_update_retry MainApp",
                                                            "page_enter updating_receiver_pg"}));
    // The start's description is the receiver's, with the row it takes.
    EXPECT_EQ(window->m_analyticsDeviceInfo.serial, 0x44u);
    // The pid is the catalogue product's, from the row the start took.
    EXPECT_EQ(window->m_analyticsDeviceInfo.pid, WizardCatalogue::kReceiver);
}

// Naming receivers[1] sends its first catalogue row to that handle. A later start naming none goes
// back to receivers[0].
TEST_F(StartsTest, ANamedReceiverIsStartedInsteadOfTheFirst) {
    const auto receivers = testsupport::makeStandInDevices(2);
    addReceiver(receivers[0], WizardCatalogue::kReceiver);
    addReceiver(receivers[1], WizardCatalogue::kSecondImageReceiver);
    window->startReceiverDFU(true, receivers[1]);
    EXPECT_EQ(lastRequest().device, receivers[1]);
    EXPECT_EQ(lastRequest().image, catalogue.receivers(WizardCatalogue::kSecondImageReceiver)[0].fwPath);
    window->startReceiverDFU(false);
    EXPECT_EQ(lastRequest().device, receivers[0]);
}

// Read down the rows: success without a skip gives the success page, and any skip gives "no other
// devices". Otherwise "up to date" plus "found" gives the up-to-date page. Failing that, a
// receiver without "found" gives "no device found to update", else "no device". E.g.
// {false,false,true,false,true}: no success or skip, up to date but nothing found, a receiver
// present → NoDeviceFoundToUpdate.
TEST_F(StartsTest, TheEndPageFollowsTheRunsFlagsAndReceivers) {
    struct Row {
        bool succeeded;
        bool skipped;
        bool upToDate;
        bool found;
        bool receiver;
        AppState end;
    };
    const Row rows[] = {
        {true, false, false, false, false, AppStateDeviceUpdateSucceeded},
        {true, false, true, true, true, AppStateDeviceUpdateSucceeded},
        {false, false, true, true, false, AppStateDevicesUpToDate},
        {false, false, true, false, true, AppStateNoDeviceFoundToUpdate},
        {true, true, true, true, true, AppStateNoOtherDevicesToUpdate},
        {false, true, false, false, false, AppStateNoOtherDevicesToUpdate},
        {false, false, false, true, true, AppStateNoDevice},
        {false, false, false, false, true, AppStateNoDeviceFoundToUpdate},
        {false, false, false, false, false, AppStateNoDevice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.succeeded << row.skipped << row.upToDate << row.found
                                        << row.receiver);
        window->m_updateSucceeded = row.succeeded;
        window->m_userSkippedUpdate = row.skipped;
        window->m_deviceUpToDate = row.upToDate;
        window->m_devicesFound = row.found;
        // Only whether the receiver map is empty matters here, so an empty ReceiverInfo is enough.
        window->m_receiverMap.clear();
        if (row.receiver) {
            window->m_receiverMap.insert(device, ReceiverInfo{});
        }
        EXPECT_EQ(window->GetEndState(), row.end);
    }
}

} // namespace main_widget_starts_test
