// What the window tells the usage analytics: consent, device descriptions, detections, updates.

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "app/OstraHost.h"
#include "support/BadPaths.h"
#include "support/DamagedPlists.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/WizardFixture.h"

namespace main_widget_analytics_test {

using testsupport::DeviceRecord;
using testsupport::makeStandInDevice;
using testsupport::makeStandInDevices;
using testsupport::WizardCatalogue;
using testsupport::WizardTest;

// Each test starts with a window built from the default command line; tests that need another host
// call makeWindow again. madeWith is read after each such call and holds the version, consent,
// quoted host and "batched".
class AnalyticsTest : public WizardTest {
protected:
    // Assigning a new window to this pointer destroys the old one only after the new one has been
    // made.
    std::unique_ptr<MainWidgetProbe> window = makeWindow();
};

// For host "panora", consent is the analytics key of a property list under HOME, and only a
// readable boolean true gives it; anything else, or no file, gives no-consent.
TEST_F(AnalyticsTest, PanoraConsentIsTheAnalyticsFlagOfItsPropertyList) {
    testsupport::traceToFile();
    const std::filesystem::path file = std::filesystem::path(std::getenv("HOME")) /
                                       ".local/share/Shared/.kestrshrd/com.kestrane.PanoraSuite.analytics.plist";
    // Wraps one value in a minimal XML plist whose only key is analytics, so the rows differ only
    // in that value.
    const auto plist = [](const char* value) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>analytics</key>") +
               value + "</dict></plist>\n";
    };
    struct Row {
        const char* name;
        // Empty content means the row only deletes the file, so no row here writes an empty file.
        std::string content; // empty: no file
        bool consent;
    };
    const Row rows[] = {
        {"no file", "", false},
        {"true", plist("<true/>"), true},
        {"false", plist("<false/>"), false},
        {"not a boolean", plist("<string>yes</string>"), false},
        {"binary", std::string("bplist00\x09\x08", 10), false},
        // Damaged for all that the flag is there: far too deep to read, or too large to be consent.
        {"nested far beyond the depth limit", testsupport::nested_plist(20000, "<key>analytics</key><true/>"),
         false},
        {"larger than the size limit", testsupport::oversized(plist("<true/>"), "\n"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing first keeps one row's file from being read by the next; the first row removes
        // nothing and leaves no file.
        std::filesystem::remove(file);
        if (!row.content.empty()) {
            // The folder may not exist yet when the first written row runs.
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << row.content;
        }
        ParsedCommandLineData commandLine;
        commandLine.host = "panora";
        // Consent is read while the window is built, so each row needs a new window before
        // madeWith is checked.
        window = makeWindow(commandLine);
        EXPECT_EQ(madeWith, std::string("3.2.276959 ") + (row.consent ? "consent" : "no-consent") + " 'panora' batched");
        if (!row.content.empty()) {
            // Read back byte for byte after the window is built, so the window must neither
            // rewrite nor delete the host's file.
            std::ifstream left(file, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), row.content)
                << "the host's file is left alone";
        }
    }
    // Only the "no file" row finds the path missing, hence a count of 1.
    EXPECT_EQ(testsupport::dfuTraced("PANORA_ANALYTICS_PLIST_PATH: " + file.string() + " doesn't exist", "0"), 1);
    // A file that cannot be read is not taken for a refusal: the damaged-file line tells what it is.
    for (const testsupport::BadPath shape :
         {testsupport::BadPath::Folder, testsupport::BadPath::LinkToDevZero, testsupport::BadPath::Fifo}) {
        SCOPED_TRACE(testsupport::name_of(shape));
        // Each shape replaces whatever the earlier row left at the path; each still gives
        // no-consent.
        testsupport::plant(shape, file);
        ParsedCommandLineData commandLine;
        commandLine.host = "panora";
        window = makeWindow(commandLine);
        EXPECT_EQ(madeWith, "3.2.276959 no-consent 'panora' batched");
    }
    // The counts add up to the ten windows made: 1 missing, 1 true, 2 false and 6 unreadable. The
    // three planted shapes, the nested list and the oversized list give five unreadable lines, so
    // of the non-boolean and binary rows one counts as false and the other as unreadable.
    EXPECT_EQ(testsupport::dfuTraced("User data consent found as true in the file: " + file.string()), 1);
    EXPECT_EQ(testsupport::dfuTraced("User data consent found as false in the file: " + file.string()), 2);
    EXPECT_EQ(testsupport::dfuTraced("User data consent cannot be read from the file: " + file.string(), "0"),
              6);
}

// With HOME empty and XDG_DATA_HOME unset, the window builds no path and gives no-consent.
TEST_F(AnalyticsTest, WithoutAHomeThereIsNoPanoraFileToRead) {
    testsupport::traceToFile();
    ::setenv("HOME", "", 1);
    ::unsetenv("XDG_DATA_HOME");
    ParsedCommandLineData commandLine;
    commandLine.host = "panora";
    window = makeWindow(commandLine);
    EXPECT_EQ(madeWith, "3.2.276959 no-consent 'panora' batched");
    // The double space is the empty path between the colon and "doesn't exist".
    EXPECT_EQ(testsupport::dfuTraced("PANORA_ANALYTICS_PLIST_PATH:  doesn't exist", "0"), 1);
}

// For host "ostrad", consent is analytics.enabled in the JSON settings file, and only a JSON true
// gives it.
TEST_F(AnalyticsTest, OstraConsentIsTheEnabledFlagOfItsAnalyticsSettings) {
    testsupport::traceToFile();
    const std::filesystem::path file = OstraHost::settingsFilePath();
    // Asserted first because every row removes and writes this path.
    ASSERT_FALSE(file.empty());
    struct Row {
        const char* name;
        // Null, not an empty string, marks a row that writes no file.
        const char* content; // null: no file
        bool consent;
    };
    const Row rows[] = {
        {"no file", nullptr, false},
        {"true", R"({"analytics": {"enabled": true}})", true},
        {"false", R"({"analytics": {"enabled": false}})", false},
        {"no enabled", R"({"analytics": {"other": true}})", false},
        {"not a boolean", R"({"analytics": {"enabled": "yes"}})", false},
        {"not JSON", "analytics = on", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(file);
        if (row.content != nullptr) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << row.content;
        }
        ParsedCommandLineData commandLine;
        commandLine.host = "ostrad";
        window = makeWindow(commandLine);
        EXPECT_EQ(madeWith, std::string("3.2.276959 ") + (row.consent ? "consent" : "no-consent") + " 'ostrad' batched");
    }
    // The six rows split as 1 missing, 1 true, 1 false and 3 failed reads: no enabled key, a
    // string value and text that is not JSON.
    EXPECT_EQ(testsupport::dfuTraced("PANORA_PLUS_JSON_PATH: " + file.string() + " doesn't exist", "0"), 1);
    EXPECT_EQ(testsupport::dfuTraced("User data consent found as true in the file: " + file.string(), "2"), 1);
    EXPECT_EQ(testsupport::dfuTraced("User data consent found as false in the file: " + file.string(), "2"), 1);
    EXPECT_EQ(testsupport::dfuTraced("Failed to read opt-in value -- ", "0"), 3);
}

// Consent is refused on size even though the content carries an enabled flag.
TEST_F(AnalyticsTest, OstraSettingsLargerThanTheSizeLimitGiveNoConsent) {
    testsupport::traceToFile();
    const std::filesystem::path file = OstraHost::settingsFilePath();
    std::filesystem::create_directories(file.parent_path());
    const std::string content = testsupport::oversized(R"({"analytics": {"enabled": true})", "}");
    std::ofstream(file, std::ios::binary) << content;
    ParsedCommandLineData commandLine;
    commandLine.host = "ostrad";
    window = makeWindow(commandLine);
    EXPECT_EQ(madeWith, "3.2.276959 no-consent 'ostrad' batched");
    // The failed read is traced once, with its reason.
    EXPECT_EQ(testsupport::dfuTraced("Failed to read opt-in value -- the file cannot be read", "0"), 1);
    // An unchanged size shows the window neither truncated nor rewrote the file.
    EXPECT_EQ(std::filesystem::file_size(file), content.size()) << "the host's file is left alone";
}

// Host "TAMO" gives no-consent even with a settings file holding true.
TEST_F(AnalyticsTest, OtherHostsAndAMissingHomeGiveNoConsent) {
    testsupport::traceToFile();
    const std::filesystem::path file = OstraHost::settingsFilePath();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"analytics": {"enabled": true}})";
    ParsedCommandLineData commandLine;
    commandLine.host = "TAMO";
    window = makeWindow(commandLine);
    EXPECT_EQ(madeWith, "3.2.276959 no-consent 'TAMO' batched");
    // Not a single consent line is traced, so the settings file is not read for this host.
    EXPECT_EQ(testsupport::dfuTraced("User data consent"), 0);

    ::setenv("HOME", "", 1);
    ::unsetenv("XDG_DATA_HOME");
    // Host "ostral" with no HOME traces the same empty settings path that "ostrad" would.
    commandLine.host = "ostral";
    window = makeWindow(commandLine);
    EXPECT_EQ(madeWith, "3.2.276959 no-consent 'ostral' batched");
    EXPECT_EQ(testsupport::dfuTraced("PANORA_PLUS_JSON_PATH:  doesn't exist", "0"), 1);
}

// getDeviceInfoForAnalytics takes serial, pid, connection and version from the device's record,
// and to_version from its catalogue row. For a receiver, m_receiverInfoIndex selects the row and
// may be moved.
TEST_F(AnalyticsTest, ADeviceIsDescribedByItsRecordAndItsCatalogueRow) {
    testsupport::traceToFile();
    const auto devices = makeStandInDevices(6);
    // Devices 1, 3 and 5 get this same record with a failed status, so only device 0 can be read.
    const DeviceRecord readable{.pid = 0xFFC0, .unitId = 0x77, .fwVersion = "1.4.0", .transport = DFU_TRANSPORT_BLE,
                                .bootloader = true, .modelId = 0xB0B};
    const std::vector<ReceiverInfo> rows = catalogue.receivers(WizardCatalogue::kReceiver);
    dfu->setDevice(devices[0], readable);
    window->m_deviceMap.insert(devices[0], catalogue.device(WizardCatalogue::kKeyboard));
    dfu->setDevice(devices[1], readable, DFU_STATUS_FAILED);
    window->m_deviceMap.insert(devices[1], catalogue.device(WizardCatalogue::kKeyboard));
    dfu->setDevice(devices[2], {.pid = 0xFFC8, .unitId = 3, .fwVersion = "12.A.0", .transport = DFU_TRANSPORT_RECEIVER});
    dfu->setDevice(devices[3], readable, DFU_STATUS_FAILED);
    // Both receivers get the same two catalogue rows.
    for (const auto& receiver : {devices[2], devices[3]}) {
        window->m_receiverMap.insert(receiver, rows[0]);
        window->m_receiverMap.insert(receiver, rows[1]);
    }
    // Its transport value shows up below as the connection type UNKNOWN.
    dfu->setDevice(devices[4], {.unitId = 5, .fwVersion = "2.0.0", .transport = 9, .modelId = 0xC0});
    dfu->setDevice(devices[5], readable, DFU_STATUS_FAILED);

    struct Row {
        const char* name;
        DFU_DEVICE device;
        int indexBefore;
        int indexAfter;
        analytics::device_info expected;
    };
    // A readable device of the map takes serial 0x77 from unitId and pid 0xB0B from modelId. An
    // unreadable one has empty serial, connection and from_version, pid 0xFFC0, and still its
    // catalogue to_version. The readable receiver starting at index 3 gets RQR12.a.2b and leaves
    // the index at 1. The unreadable one gets RQR12.b.31 and leaves it at 3.
    const Row table[] = {
        {"no device", nullptr, 0, 0, {0, 0, "", "", "", false}},
        {"a device of the map", devices[0], 0, 0, {0x77, 0xB0B, "BLE", "1.4.0", "MPK1.5.0", true}},
        {"an unreadable device of the map", devices[1], 0, 0, {0, 0xFFC0, "", "", "MPK1.5.0", false}},
        {"a receiver, by its start index", devices[2], 3, 1, {3, 0xFFC8, "OMBRIX", "12.A.0", "RQR12.a.2b", false}},
        {"an unreadable receiver, its first row", devices[3], 3, 3, {0, 0xFFC8, "", "", "RQR12.b.31", false}},
        {"a device of neither map", devices[4], 0, 0, {5, 0xC0, "UNKNOWN", "2.0.0", "", false}},
        {"an unreadable device of neither map", devices[5], 0, 0, {0, 0, "", "", "", false}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // Set before each row because the call itself can change the index.
        window->m_receiverInfoIndex = row.indexBefore;
        const analytics::device_info described = window->getDeviceInfoForAnalytics(row.device);
        EXPECT_EQ(described.serial, row.expected.serial);
        EXPECT_EQ(described.pid, row.expected.pid);
        EXPECT_EQ(described.connection_type, row.expected.connection_type);
        EXPECT_EQ(described.from_version, row.expected.from_version);
        EXPECT_EQ(described.to_version, row.expected.to_version);
        EXPECT_EQ(described.in_bootloader, row.expected.in_bootloader);
        // Describing a device never fills the error text.
        EXPECT_EQ(described.error_text, "");
        EXPECT_EQ(window->m_receiverInfoIndex, row.indexAfter);
    }
    // Only the unreadable device outside both maps traces this line; the unreadable devices inside
    // a map do not.
    EXPECT_EQ(testsupport::dfuTraced("Unable to get device info for device", "0"), 1);
}

// The enumeration is sent at most once per window, with lists of model ids: every device, those
// that need an update, those without a version and those in a bootloader.
TEST_F(AnalyticsTest, ADetectionIsReportedOnceWithEveryRowOfEachReceiver) {
    const auto devices = makeStandInDevices(5);
    const auto keyboard = catalogue.device(WizardCatalogue::kKeyboard);
    const struct {
        DeviceRecord record;
    } mapped[] = {
        {{.fwVersion = "1.4.0", .modelId = 0xA1}},                     // older: required
        {{.fwVersion = "1.5.0", .bootloader = true, .modelId = 0xA2}}, // in its bootloader
        {{.fwVersion = "A.1.2", .modelId = 0xA3}},                     // reads 0.0.0: required
        {{.fwVersion = "", .modelId = 0xA4}},                          // no version
    };
    for (std::size_t index = 0; index < std::size(mapped); ++index) {
        dfu->setDevice(devices[index], mapped[index].record);
        window->m_deviceMap.insert(devices[index], keyboard);
    }
    // With no modelId, the receiver is listed by its pid 0xFFC8.
    dfu->setDevice(devices[4], {.pid = 0xFFC8, .fwVersion = "12.A.2B"});
    for (const ReceiverInfo& row : catalogue.receivers(WizardCatalogue::kReceiver)) {
        window->m_receiverMap.insert(devices[4], row);
    }

    window->SendEnumerationDataToAnalytics();
    // The second call sends nothing because the first one set m_enumerationDataSent.
    window->SendEnumerationDataToAnalytics();
    const auto sent = analytics->enumerations();
    ASSERT_EQ(sent.size(), 1u);
    using List = std::vector<std::uint32_t>;
    // Each of the receiver's entries is described by the row its next start takes (12.b.31): behind.
    EXPECT_EQ(sent[0][0], (List{0xA1, 0xA2, 0xA3, 0xA4, 0xFFC8, 0xFFC8}));
    // The receiver appears twice in each list it is in, once for each of its two rows.
    EXPECT_EQ(sent[0][1], (List{0xA1, 0xA3, 0xFFC8, 0xFFC8}));
    EXPECT_EQ(sent[0][2], (List{0xA4}));
    EXPECT_EQ(sent[0][3], (List{0xA2}));

    // Clearing the flag alone lets a third call send again.
    window->m_enumerationDataSent = false;
    window->SendEnumerationDataToAnalytics();
    EXPECT_EQ(analytics->enumerations().size(), 2u);
}

// dispatchDfuAnalyticEvent returns true exactly when it sends a line. The app state decides which
// statuses send anything, and the serial comes from the device or from m_analyticsDeviceInfo.
TEST_F(AnalyticsTest, UpdateStatusesSendTheirEventsInTheirStates) {
    const auto devices = makeStandInDevices(2);
    dfu->setDevice(devices[0], {.pid = 0xFFC0, .unitId = 0x305});
    dfu->setDevice(devices[1], {.pid = 0xFFC0, .unitId = 0});
    // Overall success and failure in the receiver state are sent with this stored serial 0x99;
    // keyboard-state events use the device's unitId 0x305.
    window->m_analyticsDeviceInfo = analytics::device_info(0x99, 0xFFC8, "USB", "", "", false);
    struct Row {
        AppState state;
        int device;
        int status;
        const char* sent; // nullptr: nothing
        std::uint32_t serial;
    };
    // On device 0 a second start of the same phase is sent as a retry. Device 1, whose unitId is
    // 0, gets "start" both times. In the keyboard state, overall success and failure send nothing.
    const Row rows[] = {
        {AppStateUpdatingReceiver, 0, DFU_UPDATE_SUCCEEDED, "dfu fw_update_success MainApp", 0x99},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_SUCCEEDED, nullptr, 0},
        {AppStateUpdatingReceiver, 0, DFU_UPDATE_FAILED, "dfu fw_update_error MainApp", 0x99},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_FAILED, nullptr, 0},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_SOFTDEVICE_STARTED, "dfu fw_update_start SoftDevice", 0x305},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_SOFTDEVICE_STARTED, "dfu fw_update_retry SoftDevice", 0x305},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_MAINAPP_STARTED, "dfu fw_update_start MainApp", 0x305},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_MAINAPP_STARTED, "dfu fw_update_retry MainApp", 0x305},
        {AppStateUpdatingKeyboard, 1, DFU_UPDATE_MAINAPP_STARTED, "dfu fw_update_start MainApp", 0},
        {AppStateUpdatingKeyboard, 1, DFU_UPDATE_MAINAPP_STARTED, "dfu fw_update_start MainApp", 0},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_SOFTDEVICE_SUCCEEDED, "dfu fw_update_success SoftDevice", 0x305},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_MAINAPP_SUCCEEDED, "dfu fw_update_success MainApp", 0x305},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_WAIT_BLE_BOOTLOADER, nullptr, 0},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_BOOTLOADER_ARRIVED, nullptr, 0},
        {AppStateUpdatingKeyboard, 0, DFU_UPDATE_MAINAPP_ERROR, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.state << " " << row.status);
        window->setState(row.state);
        // Counted before the call, so each row checks only how many lines it added.
        const std::size_t before = analytics->lines().size();
        EXPECT_EQ(window->dispatchDfuAnalyticEvent(devices[static_cast<std::size_t>(row.device)], row.status),
                  row.sent != nullptr);
        const auto lines = analytics->lines();
        // A row that sends adds exactly one line; any other row adds none.
        ASSERT_EQ(lines.size(), before + (row.sent != nullptr ? 1 : 0));
        if (row.sent != nullptr) {
            EXPECT_EQ(lines.back(), row.sent);
            EXPECT_EQ(analytics->dfuDevices().back().serial, row.serial);
        }
    }
}

// dispatchDfuAnalyticErrorEvent sends only for the two error statuses. The error text gives the
// type by name when it has one, else by number, and the code in decimal: 0x21 prints as 33.
TEST_F(AnalyticsTest, ErrorsAreSentWithTheirTypeAndCode) {
    const auto device = makeStandInDevice();
    dfu->setDevice(device, {.pid = 0xFFC0, .unitId = 0x305});
    struct Row {
        int status;
        DFU_ERROR_INFO info;
        const char* sent;
        const char* error;
    };
    // A type of 0 still sends the event but with an empty error text. FAILED and
    // WAIT_BLE_BOOTLOADER send nothing even when they carry error info.
    const Row rows[] = {
        {DFU_UPDATE_MAINAPP_ERROR, {DEVIO_DEVICE_ERROR, 5}, "dfu fw_update_error MainApp",
         "Error type - DEVIO_DEVICE_ERROR; Error code = 5"},
        {DFU_UPDATE_SOFTDEVICE_ERROR, {DEVIO_DFU_STATUS, 0x21}, "dfu fw_update_error SoftDevice",
         "Error type - DEVIO_DFU_STATUS; Error code = 33"},
        {DFU_UPDATE_MAINAPP_ERROR, {7, 1}, "dfu fw_update_error MainApp", "Error type - 7; Error code = 1"},
        {DFU_UPDATE_MAINAPP_ERROR, {0, 4}, "dfu fw_update_error MainApp", ""},
        {DFU_UPDATE_FAILED, {DEVIO_DEVICE_ERROR, 5}, nullptr, nullptr},
        {DFU_UPDATE_WAIT_BLE_BOOTLOADER, {DEVIO_DEVICE_ERROR, 5}, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        const std::size_t before = analytics->lines().size();
        window->dispatchDfuAnalyticErrorEvent(device, row.status, row.info);
        const auto lines = analytics->lines();
        ASSERT_EQ(lines.size(), before + (row.sent != nullptr ? 1 : 0));
        if (row.sent != nullptr) {
            EXPECT_EQ(lines.back(), row.sent);
            EXPECT_EQ(analytics->dfuDevices().back().error_text, row.error);
            // The serial comes from the device's unitId, as no m_analyticsDeviceInfo is set here.
            EXPECT_EQ(analytics->dfuDevices().back().serial, 0x305u);
        }
    }
}

} // namespace main_widget_analytics_test
