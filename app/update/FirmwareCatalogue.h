#pragma once

// The catalogue of the devices and receivers the tool can update: its records, its two static
// tables and the resource paths of the embedded images.

#include <cstdint>
#include <string>
#include <vector>

struct FWInfo {
    std::string prefix;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;

    bool empty() const { return prefix.empty() && major == 0 && minor == 0 && build == 0; }
};

struct DeviceInfo {
    std::uint32_t pid = 0; // 0: known only by secondPid
    std::uint32_t secondPid = 0;
    bool matchSecondPid = false;
    std::uint32_t deviceType = 0;
    FWInfo mainFw;
    FWInfo softDeviceFw;
    std::string mainFwPath;
    std::string softDeviceFwPath;
};

enum PackageType { PACKAGE_HEX = 0, PACKAGE_SIGNED_HEX = 1, PACKAGE_DFU = 2 };

struct ReceiverInfo {
    std::uint32_t pid = 0;
    std::uint32_t bootloaderPid = 0;
    FWInfo bootloaderFw;
    FWInfo fw;
    FWInfo softDeviceFw;
    PackageType packageType = PACKAGE_HEX;
    std::string fwPath;
    std::string signaturePath;
    std::string softDeviceFwPath;
};

// The maker's catalogue, filled by static initialisation.
extern const std::vector<DeviceInfo> g_productionDevices;
extern const std::vector<ReceiverInfo> g_productionReceivers;

// ":/firmware/" followed by "prod/"; every caller asks for the production tree.
std::string get_firmware_directory(bool production = true);
std::string construct_device_firmware_path(const FWInfo& fw, unsigned pid, bool production = true);
std::string construct_receiver_firmware_path(const FWInfo& fw, unsigned pid, PackageType type, bool signature,
                                             bool production = true);

template <bool Production>
DeviceInfo update_device_firmware_path(const DeviceInfo& row);
template <bool Production>
ReceiverInfo update_receiver_firmware_path(const ReceiverInfo& row);

template <typename Row, typename Iterator, typename Transform>
void add_devices(std::vector<Row>& rows, Iterator first, Iterator last, Transform transform) {
    for (; first != last; ++first) {
        rows.push_back(transform(*first));
    }
}

// The rows with their empty paths completed, in order.
std::vector<DeviceInfo> completed_device_rows(const std::vector<DeviceInfo>& rows);
std::vector<ReceiverInfo> completed_receiver_rows(const std::vector<ReceiverInfo>& rows);

// The receivers the provider leaves to the older engine: the catalogue's receiver product ids.
bool is_catalogue_receiver_pid(unsigned pid);
