/*
 * Holds the static device and receiver tables and turns each row's firmware records into resource
 * paths of embedded images. Rows pass through add_devices with an update function that fills only
 * the empty path fields of a copy. A path is the firmware folder, "devices/" or "receivers/", the
 * product id in hex, an image name built from prefix and numbers, and an extension chosen by
 * package type and by whether a signature is wanted. An empty record yields an empty path.
 */
#include "app/update/FirmwareCatalogue.h"

#include <algorithm>
#include <cstdio>

namespace {

// No real firmware ships: every product id below is a placeholder in the range kept for tests,
// which the platform's HID layer never reports, so these rows only ever meet simulated devices.
// The receiver ids and bootloader ids are rows of the library's receiver table marked as the
// catalogue's.
constexpr unsigned kKeyboard = 2;
constexpr unsigned kMouse = 3;
// The bootloader version the simulated receivers and their bootloaders report.
constexpr unsigned kSimulatedBootloaderVersion = 0x01;

FWInfo main_fw(const char* prefix, unsigned major, unsigned minor, unsigned build) {
    return {prefix, major, minor, build};
}
// A soft device has only a build number. Its empty prefix and zero major and minor give names such
// as "00.00_B009F", and the nonzero build keeps the record from counting as empty.
FWInfo soft_device(unsigned build) {
    return {"", 0, 0, build};
}
// The bootloader record puts its version in the minor field under the prefix "BL".
FWInfo bootloader(unsigned minor) {
    return {"BL", 0, minor, 0};
}

// A soft device given as {} is empty and gets no path. The row with pid 0 is known only by its
// second pid, which then names its folder, here "FF75".
std::vector<DeviceInfo> device_rows() {
    // pid, second pid, match second pid, kind, main firmware, soft device
    return {
        {0xFF60, 0, false, kMouse, main_fw("MPM", 0x12, 0x03, 0x0021), {}, {}, {}},
        {0xFF61, 0, false, kMouse, main_fw("MPM", 0x01, 0x05, 0x0000), {}, {}, {}},
        {0xFF62, 0, false, kKeyboard, main_fw("MPK", 0x10, 0x01, 0x0042), {}, {}, {}},
        {0xFF63, 0xFF73, true, kMouse, main_fw("MPM", 0x15, 0x00, 0x0110), soft_device(0x9F), {}, {}},
        {0xFF64, 0xFF74, true, kKeyboard, main_fw("MPK", 0x14, 0x02, 0x0007), soft_device(0xA3), {}, {}},
        {0, 0xFF75, true, kMouse, main_fw("MPM", 0x16, 0x01, 0x0015), soft_device(0x9F), {}, {}},
        {0xFF66, 0, false, kKeyboard, main_fw("MPK", 0x11, 0x00, 0x0123), {}, {}, {}},
        {0xFF67, 0, false, kMouse, main_fw("MPM", 0x13, 0x10, 0x0009), {}, {}, {}},
        {0xFF68, 0, false, kKeyboard, main_fw("MPK", 0x12, 0x05, 0x0031), {}, {}, {}},
        {0xFF69, 0xFF79, true, kKeyboard, main_fw("MPK", 0x17, 0x00, 0x0002), soft_device(0x0B2), {}, {}},
        {0xFF6A, 0, false, kMouse, main_fw("RBM", 0x05, 0x01, 0x0064), {}, {}, {}},
        {0xFF6B, 0, false, kMouse, main_fw("RBM", 0x06, 0x00, 0x0012), {}, {}, {}},
        {0xFF6C, 0, false, kKeyboard, main_fw("RBK", 0x03, 0x02, 0x0045), {}, {}, {}},
        {0xFF6D, 0xFF7D, true, kMouse, main_fw("MPM", 0x123, 0x04, 0x0100), soft_device(0xC1), {}, {}},
        {0xFF6E, 0, false, kKeyboard, main_fw("MPK", 0x09, 0x09, 0x0099), {}, {}, {}},
    };
}

std::vector<ReceiverInfo> receiver_rows() {
    // Each receiver row gets no soft device and empty paths. Rows naming the same pid and
    // firmware, such as two of 0xFF49's, end with the same paths.
    const auto row = [](unsigned pid, unsigned bootloaderPid, unsigned blVersion, FWInfo fw, PackageType type) {
        return ReceiverInfo{pid, bootloaderPid, bootloader(blVersion), std::move(fw), {}, type, {}, {}, {}};
    };
    const unsigned sim = kSimulatedBootloaderVersion;
    return {
        row(0xFF49, 0xFFB0, sim, main_fw("RQR", 0x12, 0x0A, 0x002B), PACKAGE_SIGNED_HEX),
        row(0xFF49, 0xFFB0, 0x02, main_fw("RQR", 0x12, 0x0B, 0x0031), PACKAGE_SIGNED_HEX),
        row(0xFF49, 0xFFB1, 0x03, main_fw("RQR", 0x12, 0x0B, 0x0031), PACKAGE_SIGNED_HEX),
        row(0xFF4A, 0xFFB1, sim, main_fw("RQR", 0x24, 0x01, 0x0010), PACKAGE_HEX),
        row(0xFF4A, 0xFFB1, 0x04, main_fw("RQR", 0x24, 0x02, 0x0011), PACKAGE_HEX),
        row(0xFF4B, 0xFFB2, sim, main_fw("RQR", 0x39, 0x00, 0x0004), PACKAGE_SIGNED_HEX),
        row(0xFF4B, 0xFFB2, 0x05, main_fw("RQR", 0x39, 0x01, 0x0008), PACKAGE_SIGNED_HEX),
        row(0xFF4C, 0xFFB3, sim, main_fw("RQR", 0x40, 0x02, 0x0020), PACKAGE_HEX),
        row(0xFF4C, 0xFFB3, 0x06, main_fw("RQR", 0x40, 0x03, 0x0021), PACKAGE_HEX),
        row(0xFF4C, 0xFFB4, 0x07, main_fw("RQR", 0x40, 0x03, 0x0021), PACKAGE_SIGNED_HEX),
        row(0xFF4D, 0xFFB4, sim, main_fw("RQR", 0x41, 0x00, 0x0050), PACKAGE_SIGNED_HEX),
        row(0xFF4D, 0xFFB4, 0x02, main_fw("RQR", 0x41, 0x01, 0x0051), PACKAGE_SIGNED_HEX),
        row(0xFF4E, 0xFFB5, sim, main_fw("RQR", 0x42, 0x05, 0x0003), PACKAGE_HEX),
        row(0xFF4E, 0xFFB5, 0x03, main_fw("RQR", 0x42, 0x06, 0x0004), PACKAGE_HEX),
        row(0xFF4F, 0xFFB6, sim, main_fw("RQR", 0x43, 0x00, 0x0100), PACKAGE_SIGNED_HEX),
        row(0xFF4F, 0xFFB6, 0x02, main_fw("RQR", 0x43, 0x01, 0x0101), PACKAGE_SIGNED_HEX),
        row(0xFF4F, 0xFFB6, 0x04, main_fw("RQR", 0x43, 0x02, 0x0102), PACKAGE_SIGNED_HEX),
    };
}

// The image's name in its product folder: prefix, major ".", minor, "_B", build, extension.
std::string firmware_name(const FWInfo& fw) {
    char numbers[64];
    // Major and minor print as at least two uppercase hex digits and build as at least four, so
    // "MPM", 0x12, 0x03, 0x0021 gives "MPM12.03_B0021". A wider value, such as major 0x123, prints
    // in full.
    std::snprintf(numbers, sizeof numbers, "%02X.%02X_B%04X", fw.major, fw.minor, fw.build);
    return fw.prefix + numbers;
}

std::string pid_folder(unsigned pid) {
    char text[16];
    // Uppercase hex with no padding, so 0xFF60 gives "FF60".
    std::snprintf(text, sizeof text, "%X", pid);
    return text;
}

const char* receiver_extension(PackageType type, bool signature) {
    switch (type) {
    case PACKAGE_HEX:
        return ".hex";
    case PACKAGE_SIGNED_HEX:
        return signature ? ".pkcs1" : ".hex";
    case PACKAGE_DFU:
        return ".dfu";
    }
    // Reached only by a value outside the three enumerators; the path then ends without an
    // extension.
    return "";
}

} // namespace

const std::vector<DeviceInfo> g_productionDevices = device_rows();
const std::vector<ReceiverInfo> g_productionReceivers = receiver_rows();

// The flag is ignored, so every call answers the production tree.
std::string get_firmware_directory(bool) {
    return ":/firmware/prod/";
}

std::string construct_device_firmware_path(const FWInfo& fw, unsigned pid, bool production) {
    if (fw.empty()) {
        return {};
    }
    return get_firmware_directory(production) + "devices/" + pid_folder(pid) + "/" + firmware_name(fw) + ".dfu";
}

std::string construct_receiver_firmware_path(const FWInfo& fw, unsigned pid, PackageType type, bool signature,
                                             bool production) {
    // Only a signed HEX package has a signature path. Asking for one of any other type answers
    // empty, as does an empty record.
    if (fw.empty() || (signature && type != PACKAGE_SIGNED_HEX)) {
        return {};
    }
    // For the first receiver row this gives ".../receivers/FF49/RQR12.0A_B002B.hex", and with
    // signature the same name ending in ".pkcs1".
    return get_firmware_directory(production) + "receivers/" + pid_folder(pid) + "/" + firmware_name(fw) +
           receiver_extension(type, signature);
}

template <>
DeviceInfo update_device_firmware_path<true>(const DeviceInfo& row) {
    DeviceInfo copy = row;
    const unsigned pid = copy.pid != 0 ? copy.pid : copy.secondPid;
    // Only empty paths are filled, so a path the row already carries is kept.
    if (copy.mainFwPath.empty()) {
        copy.mainFwPath = construct_device_firmware_path(copy.mainFw, pid, true);
    }
    if (copy.softDeviceFwPath.empty()) {
        copy.softDeviceFwPath = construct_device_firmware_path(copy.softDeviceFw, pid, true);
    }
    return copy;
}

template <>
ReceiverInfo update_receiver_firmware_path<true>(const ReceiverInfo& row) {
    ReceiverInfo copy = row;
    if (copy.fwPath.empty()) {
        copy.fwPath = construct_receiver_firmware_path(copy.fw, copy.pid, copy.packageType, false, true);
    }
    // The signature path comes from the main firmware record. It stays empty unless the package is
    // signed HEX.
    if (copy.signaturePath.empty()) {
        copy.signaturePath = construct_receiver_firmware_path(copy.fw, copy.pid, copy.packageType, true, true);
    }
    // softDeviceFw is empty in every table row, which leaves this path empty for them.
    if (copy.softDeviceFwPath.empty()) {
        copy.softDeviceFwPath =
            construct_receiver_firmware_path(copy.softDeviceFw, copy.pid, copy.packageType, false, true);
    }
    return copy;
}

std::vector<DeviceInfo> completed_device_rows(const std::vector<DeviceInfo>& rows) {
    std::vector<DeviceInfo> completed;
    // Rows are copied one by one in their order, and the input is left as it is.
    add_devices(completed, rows.begin(), rows.end(), update_device_firmware_path<true>);
    return completed;
}

std::vector<ReceiverInfo> completed_receiver_rows(const std::vector<ReceiverInfo>& rows) {
    std::vector<ReceiverInfo> completed;
    add_devices(completed, rows.begin(), rows.end(), update_receiver_firmware_path<true>);
    return completed;
}

bool is_catalogue_receiver_pid(unsigned pid) {
    // A linear scan of the receiver table. A pid that occurs in several rows matches on the first.
    return std::any_of(g_productionReceivers.begin(), g_productionReceivers.end(),
                       [pid](const ReceiverInfo& row) { return row.pid == pid; });
}
