#pragma once

#include <string>
#include <vector>

#include "app/update/FirmwareCatalogue.h"

// The catalogue the wizard owns: the rows of the static tables with the resource path of every
// image, and the checksum report of the embedded firmware.
class SupportedDevices {
public:
    SupportedDevices();
    // Rows of the caller's choosing, their empty paths completed as the tables' are.
    SupportedDevices(const std::vector<DeviceInfo>& devices, const std::vector<ReceiverInfo>& receivers);
    virtual ~SupportedDevices() = default;

    std::vector<DeviceInfo> getSupportedDevices() const { return m_devices; }
    std::vector<ReceiverInfo> getSupportedReceivers() const { return m_receivers; }

    // Writes the checksum report of every image the catalogue names; true when each could be read.
    bool verifyResources(const std::string& appVersion, const std::string& checksumFile) const;

private:
    std::vector<DeviceInfo> m_devices;
    std::vector<ReceiverInfo> m_receivers;
};
