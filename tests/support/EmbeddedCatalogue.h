#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/update/FirmwareCatalogue.h"

// The catalogue's rows, and its images as the build wrote them, for tests that compare what a device
// took with what the catalogue holds. The including target defines DFU_EMBEDDED_FIRMWARE_DIR.
namespace testsupport {

// A file of the embedded tree by its resource path (":/firmware/...").
template <typename Byte = std::uint8_t>
std::vector<Byte> embeddedFirmware(const std::string& resource) {
    std::ifstream file(std::string(DFU_EMBEDDED_FIRMWARE_DIR) + "/" + resource.substr(2), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return std::vector<Byte>(bytes.begin(), bytes.end());
}

// The completed catalogue row of a device's product id; an empty row when there is none.
inline DeviceInfo catalogueDeviceRow(std::uint32_t pid) {
    for (const auto& row : completed_device_rows(g_productionDevices)) {
        if (row.pid == pid) {
            return row;
        }
    }
    return {};
}

} // namespace testsupport
