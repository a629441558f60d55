// The wizard's choice of the next device, the update decision, and the end of a device's turn.

#include <gtest/gtest.h>

#include "tests/app/WizardFixture.h"

namespace main_widget_selection_test {

using testsupport::DeviceRecord;
using testsupport::makeStandInDevices;
using testsupport::WizardCatalogue;
using testsupport::WizardTest;

constexpr unsigned kPid = WizardCatalogue::kKeyboard;
// Older than the keyboard row's 1.5.0, and as new.
constexpr const char* kOld = "1.4.0";
constexpr const char* kCurrent = "1.5.0";

class SelectionTest : public WizardTest {
protected:
    std::unique_ptr<MainWidgetProbe> window = makeWindow();
    const DeviceInfo keyboardRow = catalogue.device(kPid);

    // A keyboard of the catalogue in the device map.
    void addKeyboard(const DFU_DEVICE& device, const DeviceRecord& record) {
        dfu->setDevice(device, record);
        window->m_deviceMap.insert(device, keyboardRow);
    }
};

TEST_F(SelectionTest, UpdateDecisionComparesTheWholeVersionInOrder) {
    struct Row {
        const char* device;
        FWInfo tool;
        bool bootloader;
        bool required;
        bool upToDateMarked;
    };
    const Row rows[] = {
        {"1.5.0", {"", 1, 5, 0}, false, false, true},
        {"1.4.FF", {"", 1, 5, 0}, false, true, false},
        {"2.0.0", {"", 1, 5, 0}, false, false, true},
        {"1.6.0", {"", 1, 5, 9}, false, false, true},
        {"1.5.105", {"", 1, 5, 0x05}, false, false, true},
        {"1.5.105", {"", 1, 5, 0x105}, false, false, true},
        {"1.5.104", {"", 1, 5, 0x105}, false, true, false},
        {"1.5.100", {"", 1, 5, 0xFF}, false, false, true},
        {"not a version", {"", 1, 5, 0}, true, true, false},
        {"1.5", {"", 1, 5, 0}, false, false, false},
        {"1.5.0.0", {"", 1, 5, 0}, false, false, false},
    };
    const auto device = testsupport::makeStandInDevice();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.device) + (row.bootloader ? " in its bootloader" : ""));
        dfu->setDevice(device, {.pid = kPid, .fwVersion = row.device, .bootloader = row.bootloader});
        window->m_deviceUpToDate = false;
        bool isBootloader = !row.bootloader;
        EXPECT_EQ(window->doesDeviceRequireFwUpdate(device, row.tool, &isBootloader), row.required);
        EXPECT_EQ(isBootloader, row.bootloader);
        EXPECT_EQ(window->m_deviceUpToDate, row.upToDateMarked);
    }
}

TEST_F(SelectionTest, AnUnreadableRecordNeedsNoUpdateAndLeavesTheFlagAlone) {
    const auto device = testsupport::makeStandInDevice();
    dfu->setDevice(device, {.pid = kPid, .bootloader = true}, DFU_STATUS_FAILED);
    bool isBootloader = false;
    EXPECT_FALSE(window->doesDeviceRequireFwUpdate(device, keyboardRow.mainFw, &isBootloader));
    EXPECT_FALSE(isBootloader);
    EXPECT_FALSE(window->m_deviceUpToDate);
}

TEST_F(SelectionTest, BootloadersAreChosenFirstUntilAPassFindsNone) {
    const auto devices = makeStandInDevices(4);
    addKeyboard(devices[0], {.pid = kPid, .unitId = 1, .fwVersion = kOld});
    addKeyboard(devices[1], {.pid = kPid, .unitId = 2, .bootloader = true});
    EXPECT_EQ(window->findUpdateableDevice(false), devices[1]);
    EXPECT_TRUE(window->m_bootloaderDevicesFirst);

    window->m_deviceMap.remove(devices[1]);
    EXPECT_EQ(window->findUpdateableDevice(false), devices[0]);
    EXPECT_FALSE(window->m_bootloaderDevicesFirst);

    // Later choices take key order, bootloader or not.
    addKeyboard(devices[3], {.pid = kPid, .unitId = 3, .bootloader = true});
    EXPECT_EQ(window->findUpdateableDevice(false), devices[0]);
}

TEST_F(SelectionTest, ChoiceSkipsDisconnectedUpToDateUpdatedAndSkippedDevices) {
    const auto devices = makeStandInDevices(5);
    addKeyboard(devices[0], {.pid = kPid, .unitId = 1, .fwVersion = kOld, .connected = false});
    addKeyboard(devices[1], {.pid = kPid, .unitId = 2, .fwVersion = kCurrent});
    addKeyboard(devices[2], {.pid = kPid, .unitId = 3, .fwVersion = kOld});
    addKeyboard(devices[3], {.pid = kPid, .unitId = 4, .fwVersion = kOld});
    addKeyboard(devices[4], {.pid = kPid, .unitId = 5, .fwVersion = kOld});
    // Unit 3 was updated under another handle, unit 4 skipped under another.
    const auto others = makeStandInDevices(2);
    window->m_updatedDevices.push_back({others[0], kPid, 3, {}});
    dfu->setDevice(others[1], {.pid = kPid, .unitId = 4});
    window->m_skippedDeviceMap.insert(others[1], keyboardRow);

    EXPECT_EQ(window->findUpdateableDevice(false), devices[4]);
    EXPECT_TRUE(window->m_deviceUpToDate);
    window->m_deviceMap.remove(devices[4]);
    EXPECT_EQ(window->findUpdateableDevice(false), nullptr);
}

TEST_F(SelectionTest, SameDeviceOnlyTakesTheCurrentUnit) {
    const auto devices = makeStandInDevices(3);
    addKeyboard(devices[0], {.pid = kPid, .unitId = 1, .fwVersion = kOld});
    addKeyboard(devices[1], {.pid = kPid, .unitId = 2, .fwVersion = kOld});
    dfu->setDevice(devices[2], {.pid = kPid, .unitId = 2, .connected = false});
    window->m_currentDevice = devices[2];
    EXPECT_EQ(window->findUpdateableDevice(true), devices[1]);
}

TEST_F(SelectionTest, SimilarityIsTheSameProductAndUnitOrTheSameHandle) {
    const auto recorded = testsupport::makeStandInDevice();
    const auto arrived = testsupport::makeStandInDevice();
    struct Row {
        const char* name;
        unsigned recordedUnit;
        DeviceRecord record;
        DFU_STATUS status;
        bool sameHandle;
        bool similar;
    };
    const Row rows[] = {
        {"same unit", 7, {.pid = kPid, .unitId = 7}, DFU_STATUS_OK, false, true},
        {"no unit id on either side", 0, {.pid = kPid, .unitId = 0}, DFU_STATUS_OK, false, true},
        {"another unit", 7, {.pid = kPid, .unitId = 8}, DFU_STATUS_OK, false, false},
        {"another product", 7, {.pid = kPid + 1, .unitId = 7}, DFU_STATUS_OK, false, false},
        {"unreadable", 7, {.pid = kPid, .unitId = 7}, DFU_STATUS_FAILED, false, false},
        {"unreadable, the same handle", 7, {.pid = kPid, .unitId = 7}, DFU_STATUS_FAILED, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& device = row.sameHandle ? recorded : arrived;
        dfu->setDevice(recorded, {.pid = kPid, .unitId = row.recordedUnit});
        dfu->setDevice(device, row.record, row.status);
        window->m_updatedDevices = {{recorded, kPid, row.recordedUnit, {}}};
        window->m_skippedDeviceMap.clear();
        window->m_skippedDeviceMap.insert(recorded, keyboardRow);
        EXPECT_EQ(window->isSimilarUpdatedDevice(device), row.similar);
        EXPECT_EQ(window->isSimilarSkippedDevice(device), row.similar);
    }
}

TEST_F(SelectionTest, AnInactiveDeviceIsLinkedToAFreeBootloaderOfItsProduct) {
    const auto devices = makeStandInDevices(3);
    // A bootloader already standing for another device is not taken again.
    dfu->setDevice(devices[0], {.pid = kPid, .unitId = 9, .connected = false, .bootloader = true});
    dfu->setDevice(devices[1], {.pid = kPid, .unitId = 9, .connected = true, .bootloader = true});
    window->m_bootloaderLinks.insert(devices[0], devices[2]);
    window->m_bootloaderLinks.insert(devices[1], nullptr);
    const auto inactive = testsupport::makeStandInDevice();
    addKeyboard(inactive, {.pid = kPid, .unitId = 0, .connected = false});

    EXPECT_EQ(window->findInactiveDevice(), inactive);
    EXPECT_EQ(window->m_bootloaderLinks.value(devices[1]), inactive);
    EXPECT_EQ(window->m_bootloaderLinks.value(devices[0]), devices[2]);
}

TEST_F(SelectionTest, InactiveChoiceTakesBootloadersAtOnceAndSkipsWhatWasSkipped) {
    const auto devices = makeStandInDevices(4);
    const auto bootloader = testsupport::makeStandInDevice();
    dfu->setDevice(bootloader, {.pid = kPid, .unitId = 1, .transport = DFU_TRANSPORT_BLE, .connected = false,
                                .bootloader = true});
    struct Row {
        const char* name;
        std::function<void()> arrange;
        bool chosen;
    };
    const Row rows[] = {
        {"nothing skipped", [] {}, true},
        {"a BLE bootloader of the unit was removed",
         [&] { window->m_removedDeviceMap.insert(bootloader, keyboardRow); }, false},
        {"its bootloader was skipped",
         [&] {
             window->m_bootloaderLinks.insert(bootloader, devices[0]);
             window->m_skippedDeviceMap.insert(bootloader, keyboardRow);
         },
         false},
        {"its bootloader was declined",
         [&] {
             window->m_bootloaderLinks.insert(bootloader, devices[0]);
             window->m_doNotUpdateDeviceMap.insert(bootloader, keyboardRow);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->m_deviceMap.clear();
        window->m_removedDeviceMap.clear();
        window->m_skippedDeviceMap.clear();
        window->m_doNotUpdateDeviceMap.clear();
        window->m_bootloaderLinks.clear();
        addKeyboard(devices[0], {.pid = kPid, .unitId = 1, .transport = DFU_TRANSPORT_BLE, .connected = false});
        row.arrange();
        EXPECT_EQ(window->findInactiveDevice(), row.chosen ? devices[0] : nullptr);
    }

    // An inactive bootloader is the answer before any later device.
    window->m_deviceMap.clear();
    addKeyboard(devices[1], {.pid = kPid, .unitId = 2, .connected = false, .bootloader = true});
    addKeyboard(devices[2], {.pid = kPid, .unitId = 3, .connected = false});
    EXPECT_EQ(window->findInactiveDevice(), devices[1]);
}

TEST_F(SelectionTest, ResettingTheCurrentDeviceRecordsTheOutcomeOfItsPage) {
    enum Kind { App, Bootloader, BleBootloader };
    struct Row {
        const char* name;
        AppState state;
        Kind kind;
        bool started;
        bool recordOutcome;
        int cancels;
        std::vector<int> skipped; // indexes into the device map's handles, current is 1
        std::vector<int> declined;
    };
    const Row rows[] = {
        {"9 cancels the bootloader request", AppStateTurnDeviceOnOff, App, false, true, 1, {}, {}},
        {"10 too", AppStateTurnDeviceOnOffWithTimeout, App, false, true, 1, {}, {}},
        {"13, not recorded", AppStateDeviceConnectionFailure, Bootloader, true, false, 0, {}, {}},
        {"13, bootloader", AppStateDeviceConnectionFailure, Bootloader, false, true, 0, {1}, {}},
        {"13, BLE bootloader takes its unit's first device", AppStateDeviceConnectionFailure, BleBootloader, false,
         true, 0, {0, 1}, {}},
        {"13, started", AppStateDeviceConnectionFailure, App, true, true, 0, {1}, {}},
        {"13, not started", AppStateDeviceConnectionFailure, App, false, true, 0, {}, {}},
        {"16, bootloader", AppStateSkipDeviceUpdateConfirmation, Bootloader, false, true, 0, {}, {1}},
        {"16, BLE bootloader takes its unit's disconnected device", AppStateSkipDeviceUpdateConfirmation,
         BleBootloader, false, true, 0, {}, {0, 1}},
        {"another page", AppStateKeyboardUpdateReady, App, true, true, 0, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto probe = makeWindow();
        const auto devices = makeStandInDevices(3);
        const std::uint32_t transport = row.kind == BleBootloader ? DFU_TRANSPORT_BLE : DFU_TRANSPORT_USB;
        // The unit's application-mode twin, the current device, and another unit.
        dfu->setDevice(devices[0], {.pid = kPid, .unitId = 5, .transport = transport, .connected = false});
        dfu->setDevice(devices[1], {.pid = kPid, .unitId = 5, .transport = transport, .bootloader = row.kind != App});
        dfu->setDevice(devices[2], {.pid = kPid, .unitId = 6, .transport = transport, .connected = false});
        for (const auto& device : devices) {
            probe->m_deviceMap.insert(device, keyboardRow);
        }
        probe->m_deviceSessions[5].updateStarted = row.started;
        probe->m_currentDevice = devices[1];
        probe->setState(row.state);
        const std::size_t cancelsBefore = dfu->count("CancelDeviceUpdate");

        probe->ResetCurrentDevice(row.recordOutcome);

        EXPECT_EQ(static_cast<int>(dfu->count("CancelDeviceUpdate") - cancelsBefore), row.cancels);
        QList<DFU_DEVICE> skipped;
        QList<DFU_DEVICE> declined;
        for (int index : row.skipped) {
            skipped.push_back(devices[index]);
        }
        for (int index : row.declined) {
            declined.push_back(devices[index]);
        }
        EXPECT_EQ(probe->m_skippedDeviceMap.keys(), skipped);
        EXPECT_EQ(probe->m_doNotUpdateDeviceMap.keys(), declined);
        EXPECT_FALSE(probe->m_deviceMap.contains(devices[1]));
        EXPECT_TRUE(probe->m_deviceMap.contains(devices[2]));
        EXPECT_EQ(probe->m_currentDevice, nullptr);
        EXPECT_EQ(probe->m_previousDevice, devices[1]);
    }
}

TEST_F(SelectionTest, WithoutACurrentDeviceTheUpdatedPreviousUnitLeavesTheMap) {
    const auto devices = makeStandInDevices(3);
    dfu->setDevice(devices[0], {.pid = kPid, .unitId = 5});
    addKeyboard(devices[1], {.pid = kPid + 1, .unitId = 5});
    addKeyboard(devices[2], {.pid = kPid, .unitId = 6});
    window->m_previousDevice = devices[0];
    window->m_updatedDevices.push_back({devices[0], kPid, 5, {}});
    window->ResetCurrentDevice(true);
    EXPECT_EQ(window->m_deviceMap.keys(), QList<DFU_DEVICE>{devices[2]});
}

TEST_F(SelectionTest, EachUnitAndImageCountsItsOwnStarts) {
    window->addToDfuRetryTracker(305, Entity::SoftDevice);
    EXPECT_FALSE(window->isDeviceDfuRetry(305, Entity::SoftDevice));
    window->addToDfuRetryTracker(305, Entity::SoftDevice);
    EXPECT_TRUE(window->isDeviceDfuRetry(305, Entity::SoftDevice));
    EXPECT_FALSE(window->isDeviceDfuRetry(305, Entity::MainApp));
    EXPECT_EQ(MainWidgetProbe::retryKey(305, Entity::SoftDevice), "3051");

    window->addToDfuRetryTracker(0, Entity::MainApp);
    window->addToDfuRetryTracker(0, Entity::MainApp);
    EXPECT_FALSE(window->isDeviceDfuRetry(0, Entity::MainApp));
}

TEST(CatalogueVersionText, IsThePrefixAndLowerCaseHexadecimalFields) {
    EXPECT_EQ(get_hex_fw_version({"ABC", 0x1A, 3, 0x2F}), "ABC1a.3.2f");
    EXPECT_EQ(get_hex_fw_version({"", 0, 0, 0}), "0.0.0");
}

constexpr unsigned kReceiverPid = WizardCatalogue::kReceiver;

class RoutingTest : public SelectionTest {
protected:
    // A receiver of the catalogue with both its rows, running bootloader 1.
    void addReceiver(const DFU_DEVICE& receiver, const char* version) {
        dfu->setDevice(receiver, {.pid = kReceiverPid, .fwVersion = version});
        dfu->setFwEntities(receiver, {testsupport::fwEntity("RQR", 0x120A), testsupport::fwEntity("BL", 1)});
        window->m_receiverMap.insert(receiver, catalogue.receivers(kReceiverPid)[0]);
    }
};

TEST_F(RoutingTest, FindingTheNextTargetLeadsToThePageOfWhatWasFound) {
    const auto devices = makeStandInDevices(2);
    const auto& device = devices[0];
    const auto& receiver = devices[1];
    struct Row {
        const char* name;
        AppState entered;
        std::function<void()> arrange;
        std::vector<std::string> pages;
        DFU_DEVICE current;
    };
    const Row rows[] = {
        {"two receiver entries",
         AppStateFindUpdateableKeyboard,
         [&] {
             addReceiver(receiver, "12.A.20");
             window->m_receiverMap.insert(receiver, catalogue.receivers(kReceiverPid)[1]);
             addKeyboard(device, {.pid = kPid, .fwVersion = kOld});
         },
         {"find_updateable_kb_pg", "unplug_receivers_pg"},
         nullptr},
        {"two receiver entries, receiver pass",
         AppStateFindUpdateableReceiver,
         [&] {
             addReceiver(receiver, "12.A.20");
             window->m_receiverMap.insert(receiver, catalogue.receivers(kReceiverPid)[1]);
         },
         {"find_updatable_receiver_pg", "unplug_receivers_pg"},
         nullptr},
        {"an active device needing its update",
         AppStateFindUpdateableKeyboard,
         [&] { addKeyboard(device, {.pid = kPid, .fwVersion = kOld}); },
         {"find_updateable_kb_pg", "kb_update_ready_pg"},
         device},
        {"an active device up to date",
         AppStateFindUpdateableKeyboard,
         [&] { addKeyboard(device, {.pid = kPid, .fwVersion = kCurrent}); },
         {"find_updateable_kb_pg", "find_updateable_kb_pg", "find_updatable_receiver_pg", "plug_receiver_pg"},
         nullptr},
        {"an inactive device on the first pass",
         AppStateFindUpdateableKeyboard,
         [&] { addKeyboard(device, {.pid = kPid, .fwVersion = kOld, .connected = false}); },
         {"find_updateable_kb_pg", "device_conn_failure_pg"},
         device},
        {"only a skipped inactive device",
         AppStateFindUpdateableKeyboard,
         [&] {
             dfu->setDevice(device, {.pid = kPid, .fwVersion = kOld, .connected = false});
             window->m_skippedDeviceMap.insert(device, keyboardRow);
         },
         {"find_updateable_kb_pg", "find_updateable_kb_pg", "kb_update_ready_pg"},
         device},
        {"nothing",
         AppStateFindUpdateableKeyboard,
         [] {},
         {"find_updateable_kb_pg", "find_updatable_receiver_pg", "plug_receiver_pg"},
         nullptr},
        {"a receiver needing its update",
         AppStateFindUpdateableReceiver,
         [&] { addReceiver(receiver, "12.A.20"); },
         {"find_updatable_receiver_pg", "receiver_update_ready_pg"},
         receiver},
        {"a receiver up to date",
         AppStateFindUpdateableReceiver,
         [&] { addReceiver(receiver, "12.B.40"); },
         {"find_updatable_receiver_pg", "no_device_found_toupdate_pg"},
         nullptr},
        {"no receiver after a skip",
         AppStateFindUpdateableReceiver,
         [&] { window->m_userSkippedUpdate = true; },
         {"find_updatable_receiver_pg", "no_other_device_to_update_pg"},
         nullptr},
        {"no receiver, no device",
         AppStateFindUpdateableReceiver,
         [] {},
         {"find_updatable_receiver_pg", "plug_receiver_pg"},
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window = makeWindow();
        row.arrange();
        window->SwitchToState(row.entered);
        EXPECT_EQ(pages(), row.pages);
        EXPECT_EQ(window->m_currentDevice, row.current);
    }
}

TEST_F(RoutingTest, ThePageEventCarriesTheDeviceCurrentBeforeTheEntryActions) {
    const auto devices = makeStandInDevices(2);
    dfu->setDevice(devices[0], {.pid = kPid, .unitId = 0x11, .fwVersion = kOld});
    addKeyboard(devices[1], {.pid = kPid, .unitId = 0x22, .fwVersion = kOld});
    window->m_currentDevice = devices[0];
    window->SwitchToState(AppStateFindUpdateableKeyboard);
    const auto carried = analytics->pageDevices();
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0].serial, 0x11u);
    EXPECT_EQ(carried[1].serial, 0x22u);
}

TEST(DeviceRowMatching, ARowIsFoundByItsIdsAndNeverByZero) {
    const auto catalogueRow = [](std::uint32_t pid, std::uint32_t secondPid, bool softDevice) {
        DeviceInfo row;
        row.pid = pid;
        row.secondPid = secondPid;
        row.matchSecondPid = softDevice;
        return row;
    };
    struct Row {
        const char* name;
        DeviceInfo row;
        std::uint32_t pid;
        bool onArrival;
        bool onConnection;
    };
    const Row rows[] = {
        {"its id", catalogueRow(0xFFC0, 0xFFD0, false), 0xFFC0, true, true},
        {"its second id, soft device", catalogueRow(0xFFC0, 0xFFD0, true), 0xFFD0, true,
         true},
        {"its second id, no soft device", catalogueRow(0xFFC0, 0xFFD0, false), 0xFFD0, false, true},
        {"another id", catalogueRow(0xFFC0, 0xFFD0, true), 0xFFC1, false, false},
        {"a row known by its second id", catalogueRow(0, 0xFFD2, true), 0xFFD2, true,
         true},
        {"a device without id, row without its own", catalogueRow(0, 0xFFD2, true), 0,
         false, false},
        {"a device without id, row without a second", catalogueRow(0xFFC0, 0, false), 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(deviceRowMatches(row.row, row.pid, true), row.onArrival);
        EXPECT_EQ(deviceRowMatches(row.row, row.pid, false), row.onConnection);
    }
}

} // namespace main_widget_selection_test
