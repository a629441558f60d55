// What the window tells the usage analytics about a device.

#include <array>

#include "app/MainWidget.h"
#include "app/MainWidgetRecords.h"

using namespace main_widget_records;

namespace {

// Connection types by transport; any other value is "UNKNOWN".
constexpr std::array<const char*, 5> kConnectionTypes{"UNKNOWN", "BLUETOOTH", "BLE", "OMBRIX", "USB"};

std::string connectionType(std::uint32_t transport) {
    return transport < kConnectionTypes.size() ? kConnectionTypes[transport] : kConnectionTypes[0];
}

} // namespace

analytics::device_info MainWidget::getDeviceInfoForAnalytics(const DFU_DEVICE& device) {
    analytics::device_info description(0, 0, "", "", "", false);
    if (!device) {
        return description;
    }
    DFU_DEVICEINFO info;
    const bool readable = readDeviceInfo(device, info);
    if (readable) {
        description.serial = info.unitId;
        description.in_bootloader = info.isBootloader;
        description.connection_type = connectionType(info.transport);
        description.from_version = fieldText(info.fwVersion).toStdString();
        description.pid = info.modelId;
    }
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
            m_receiverInfoIndex %= rows.size();
        }
        const ReceiverInfo& row = rows[readable ? m_receiverInfoIndex : 0];
        description.pid = row.pid;
        description.to_version = get_hex_fw_version(row.fw);
    } else if (!readable) {
        DFU_TRACE(kTag, kError,
                  "Unable to get device info for device: %p and hence populating analytic_device_info with empty "
                  "values\n",
                  handle(device));
    }
    return description;
}
