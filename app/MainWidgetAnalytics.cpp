// What the window tells the usage analytics: the user's consent, the devices of a detection, and
// the starts, successes and failures of updates.

#include <array>
#include <filesystem>

#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"
#include "app/OstraHost.h"
#include "kestr/util/src/platform.h"
#include "platform/defaults/PropertyList.h"

using namespace main_widget_records;

namespace main_widget_analytics_detail {

// Connection types by transport; any other value is "UNKNOWN".
constexpr std::array<const char*, 5> kConnectionTypes{"UNKNOWN", "BLUETOOTH", "BLE", "OMBRIX", "USB"};

// Indexes the five-entry table directly by transport, so 2 gives "BLE" and 4 gives "USB". The
// bounds check sends 5 and above to entry 0 instead of reading past the table.
std::string connectionType(std::uint32_t transport) {
    return transport < kConnectionTypes.size() ? kConnectionTypes[transport] : kConnectionTypes[0];
}

// The folder of the shared analytics store, and the Panora host's consent file inside it.
constexpr unsigned long kUsersFolder = 7;
// Passed with kUsersFolder as the two arguments of query_directory in getUserDataConsent.
constexpr unsigned long kLocalDomain = 2;
// Appended to the folder that query_directory returns, so the file sits under that folder's
// "Shared" subdirectory.
constexpr const char* kPanoraConsentFile = "Shared/.kestrshrd/com.kestrane.PanoraSuite.analytics.plist";
// A top-level key of the plist's root dictionary. Only a boolean stored under it can yield
// consent.
constexpr const char* kConsentKey = "analytics";
// A version text of the enumeration event: a leading letter starts a three-character family prefix,
// which is dropped; anything but three fields reads as 0.0.0.
FirmwareVersion enumerationVersion(const std::string& text) {
    QString version = QString::fromStdString(text);
    // The isEmpty test keeps front() from running on an empty text. An empty text goes straight to
    // readFirmwareVersion and so reads as 0.0.0.
    if (!version.isEmpty() && version.front().isLetter()) {
        version.remove(0, 3);
    }
    FirmwareVersion read;
    if (!readFirmwareVersion(version, read)) {
        // Returns a value-initialized FirmwareVersion, which the caller compares like any other
        // version.
        return {};
    }
    // Only the low eight bits of the build are kept, so a build of 260 becomes 4 and 0x1FF becomes
    // 0xFF.
    read.build &= 0xFF;
    return read;
}

bool isUpdateRequired(const FirmwareVersion& from, const FirmwareVersion& to) {
    return from.major < to.major || from.build < to.build || from.minor < to.minor;
}

// "Error type - <type>; Error code = <code>".
std::string errorText(const DFU_ERROR_INFO& errorInfo) {
    std::string type;
    switch (errorInfo.errorType) {
    case DEVIO_DFU_STATUS:
        type = "DEVIO_DFU_STATUS";
        break;
    case DEVIO_DEVICE_ERROR:
        type = "DEVIO_DEVICE_ERROR";
        break;
    default:
        // An unnamed type is written as its number, so type 7 with code 12 gives "Error type - 7;
        // Error code = 12".
        type = std::to_string(errorInfo.errorType);
        break;
    }
    return "Error type - " + type + "; Error code = " + std::to_string(errorInfo.errorCode);
}

} // namespace main_widget_analytics_detail

analytics::device_info MainWidget::getDeviceInfoForAnalytics(const DFU_DEVICE& device) {
    // The constructor is given zero ids, empty texts and false. A null device returns exactly
    // this.
    analytics::device_info description(0, 0, "", "", "", false);
    if (!device) {
        return description;
    }
    DFU_DEVICEINFO info;
    // When the device can be read, its own report supplies the serial, bootloader flag, connection
    // type, current version and product id.
    const bool readable = readDeviceInfo(device, info);
    if (readable) {
        description.serial = info.unitId;
        description.in_bootloader = info.isBootloader;
        description.connection_type = main_widget_analytics_detail::connectionType(info.transport);
        description.from_version = fieldText(info.fwVersion).toStdString();
        description.pid = info.modelId;
    }
    // The target version comes from the catalogue row held for the device. The row's product id is
    // used only when the device itself could not be read.
    if (m_deviceMap.contains(device)) {
        const DeviceInfo row = m_deviceMap.value(device);
        description.to_version = get_hex_fw_version(row.mainFw);
        if (!readable) {
            description.pid = row.pid;
        }
    } else if (m_receiverMap.contains(device)) {
        // A readable receiver is described by the row its next start takes, an unreadable one by its
        // first.
        const QList<ReceiverInfo> rows = m_receiverMap.values(device);
        if (readable) {
            // The index is wrapped and written back so the member stays within the receiver's
            // rows. With 3 rows, 5 becomes 2. The contains check guarantees at least one row, so
            // the modulo never divides by zero.
            m_receiverInfoIndex %= rows.size();
        }
        const ReceiverInfo& row = rows[readable ? m_receiverInfoIndex : 0];
        description.pid = row.pid;
        description.to_version = get_hex_fw_version(row.fw);
    } else if (!readable) {
        // Traced only for an unreadable device in neither map. A readable device in neither map
        // keeps its own data with an empty target version.
        DFU_TRACE(kTag, kError,
                  "Unable to get device info for device: %p and hence populating analytic_device_info with empty "
                  "values\n",
                  handle(device));
    }
    return description;
}

// Yields true only for a boolean true under the consent key. A missing folder, a missing file, an
// unreadable plist, a missing key or a non-boolean value all give false.
bool MainWidget::getUserDataConsent() {
    const std::filesystem::path users = kestr::util::platform::query_directory(
        main_widget_analytics_detail::kUsersFolder, main_widget_analytics_detail::kLocalDomain);
    // Without the store's folder there is no file to look for, and no path is made up.
    const std::filesystem::path file =
        users.empty() ? std::filesystem::path() : users / main_widget_analytics_detail::kPanoraConsentFile;
    // The error_code overload keeps exists from throwing. A failed check reads as a missing file
    // and returns false.
    std::error_code error;
    if (file.empty() || !std::filesystem::exists(file, error)) {
        DFU_TRACE(kTag, kError, "PANORA_ANALYTICS_PLIST_PATH: %s doesn't exist\n", file.c_str());
        return false;
    }
    // A null result means the plist could not be parsed as a dictionary.
    const auto root = platform::read_plist_dictionary(file);
    if (!root) {
        // Damaged: the damaged-file line says what was wrong.
        DFU_TRACE(kTag, kError, "User data consent cannot be read from the file: %s\n", file.c_str());
        return false;
    }
    bool consent = false;
    if (const platform::PlistValue* value =
            platform::plist_lookup(*root, {main_widget_analytics_detail::kConsentKey})) {
        // get_if yields null when the value holds any other type, so a text "true" still counts as
        // no consent.
        const bool* flag = std::get_if<bool>(&value->value);
        consent = flag != nullptr && *flag;
    }
    DFU_TRACE(kTag, kInfo, "User data consent found as %s in the file: %s", consent ? "true" : "false", file.c_str());
    return consent;
}

bool MainWidget::getOstraUserDataConsent() {
    // Without the user's data folder there is no path, and none is made up.
    const std::string path = OstraHost::settingsFilePath();
    std::error_code existsError;
    if (path.empty() || !std::filesystem::exists(path, existsError)) {
        DFU_TRACE(kTag, kError, "PANORA_PLUS_JSON_PATH: %s doesn't exist\n", path.c_str());
        return false;
    }
    bool consent = false;
    QString error;
    // readConsent fills both consent and error. On failure, false is returned whatever consent was
    // set to.
    if (!OstraHost::readConsent(path, consent, error)) {
        DFU_TRACE(kTag, kError, "Failed to read opt-in value -- %s\n", error.toLocal8Bit().constData());
        return false;
    }
    DFU_TRACE(kTag, kInfo,
              consent ? "User data consent found as true in the file: %s\n"
                      : "User data consent found as false in the file: %s\n",
              path.c_str());
    return consent;
}

void MainWidget::SendEnumerationDataToAnalytics() {
    // Sends at most once per detection. The flag is set before any work, and startNewDetection
    // clears it for the next detection.
    if (m_enumerationDataSent) {
        return;
    }
    m_enumerationDataSent = true;
    DumpDevices();
    std::vector<unsigned> supported;
    std::vector<unsigned> updateRequired;
    std::vector<unsigned> updateUnknown;
    std::vector<unsigned> inBootloader;
    // Devices and receivers are walked as one list, each described by getDeviceInfoForAnalytics.
    QList<DFU_DEVICE> devices = m_deviceMap.keys();
    devices += m_receiverMap.keys();
    for (const DFU_DEVICE& device : devices) {
        const analytics::device_info description = getDeviceInfoForAnalytics(device);
        // Every device lands in the supported list. An unreadable one lands there with product id
        // 0.
        supported.push_back(description.pid);
        if (description.in_bootloader) {
            inBootloader.push_back(description.pid);
        }
        // An empty current version means the device could not be read. Such a device is counted as
        // unknown and never compared.
        if (description.from_version.empty()) {
            updateUnknown.push_back(description.pid);
        } else if (main_widget_analytics_detail::isUpdateRequired(
                       main_widget_analytics_detail::enumerationVersion(description.from_version),
                       main_widget_analytics_detail::enumerationVersion(description.to_version))) {
            updateRequired.push_back(description.pid);
        }
    }
    m_analytics->dispatch_device_enumeration_event(supported, updateRequired, updateUnknown, inBootloader);
}

bool MainWidget::isAnalyticDfuParam(int status) {
    // The range test depends on the numeric order of the status constants between the soft-device
    // start and the main-app error.
    return status == DFU_UPDATE_SUCCEEDED || status == DFU_UPDATE_FAILED ||
           (status >= DFU_UPDATE_SOFTDEVICE_STARTED && status <= DFU_UPDATE_MAINAPP_ERROR);
}

bool MainWidget::dispatchDfuAnalyticEvent(const DFU_DEVICE& device, int status) {
    if (!isAnalyticDfuParam(status)) {
        return false;
    }
    const analytics::device_info description = getDeviceInfoForAnalytics(device);
    // The entity is first added to the retry tracker under the serial, and the tracker then
    // decides between a retry event and a start event.
    const auto startOf = [&](Entity entity) {
        addToDfuRetryTracker(description.serial, entity);
        return isDeviceDfuRetry(description.serial, entity) ? analytics::event_id::dfu_retry
                                                            : analytics::event_id::dfu_start;
    };
    // A receiver's outcome is told with the description taken when its update started.
    const bool updatingReceiver = m_state == AppStateUpdatingReceiver;
    switch (status) {
    case DFU_UPDATE_SUCCEEDED:
    case DFU_UPDATE_FAILED:
        // Overall success or failure is reported only while a receiver updates. During a keyboard
        // update these statuses send nothing and return false.
        if (!updatingReceiver) {
            return false;
        }
        // Sends the description stored in m_analyticsDeviceInfo, not the one just read from the
        // device.
        m_analytics->dispatch_dfu_event(status == DFU_UPDATE_SUCCEEDED ? analytics::event_id::dfu_success
                                                                       : analytics::event_id::dfu_error,
                                        analytics::dfu_entity::main_app, m_analyticsDeviceInfo);
        return true;
    case DFU_UPDATE_SOFTDEVICE_STARTED:
        m_analytics->dispatch_dfu_event(startOf(Entity::SoftDevice), analytics::dfu_entity::soft_device,
                                        description);
        return true;
    case DFU_UPDATE_MAINAPP_STARTED:
        m_analytics->dispatch_dfu_event(startOf(Entity::MainApp), analytics::dfu_entity::main_app, description);
        return true;
    case DFU_UPDATE_SOFTDEVICE_SUCCEEDED:
        m_analytics->dispatch_dfu_event(analytics::event_id::dfu_success, analytics::dfu_entity::soft_device,
                                        description);
        return true;
    case DFU_UPDATE_MAINAPP_SUCCEEDED:
        m_analytics->dispatch_dfu_event(analytics::event_id::dfu_success, analytics::dfu_entity::main_app,
                                        description);
        return true;
    // Accepted statuses without a case here, such as the main-app error, send nothing from this
    // path and return false.
    default:
        return false;
    }
}

void MainWidget::dispatchDfuAnalyticErrorEvent(const DFU_DEVICE& device, int status, DFU_ERROR_INFO errorInfo) {
    if (!isAnalyticDfuParam(status)) {
        return;
    }
    analytics::device_info description = getDeviceInfoForAnalytics(device);
    // An error type of 0 leaves the error text empty.
    if (errorInfo.errorType != 0) {
        description.error_text = main_widget_analytics_detail::errorText(errorInfo);
    }
    // Of the accepted statuses, only the main-app and soft-device errors send an event. Success or
    // start statuses reaching here send nothing.
    if (status == DFU_UPDATE_MAINAPP_ERROR) {
        m_analytics->dispatch_dfu_event(analytics::event_id::dfu_error, analytics::dfu_entity::main_app, description);
    } else if (status == DFU_UPDATE_SOFTDEVICE_ERROR) {
        m_analytics->dispatch_dfu_event(analytics::event_id::dfu_error, analytics::dfu_entity::soft_device,
                                        description);
    }
}
