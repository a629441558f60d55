#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/iokit/IOKitTypes.h"

namespace platform::iokit {

// The facts sysfs gives about one hidraw node's HID device.
struct HidrawSysfsFacts {
    std::string uevent;                     // the HID device's uevent file
    std::optional<std::string> usb_product; // the USB device's product file, on USB
    std::optional<std::string> usb_bcd;     // the USB device's bcdDevice file, on USB
    bool under_uhid = false;                // made by a user-space driver (the Bluetooth daemon for LE)
    std::vector<std::uint8_t> descriptor;   // the report descriptor
};

using HidPropertyMap = std::map<std::string, HidProperty>;

// The HID manager's properties of a node: vendor, product, transport, names, serial or address, usage
// pairs and report sizes. A malformed descriptor gives no pairs and no sizes.
// uses_report_ids, when given, learns whether the reports carry an id byte.
HidPropertyMap hidraw_properties(const HidrawSysfsFacts& facts, bool* uses_report_ids = nullptr);

// The stable path of a node from the real path of its HID device: the instance number goes, so a
// device plugged again into the same port keeps its path; a user-space device keeps it whole.
std::string hidraw_registry_path(const std::string& real_device_path);

// One node as the layer lists it.
struct HidrawNode {
    std::string name; // hidrawN
    std::string registry_path;
    HidPropertyMap properties;
    bool uses_report_ids = false;
};

inline constexpr std::uint32_t kMakerVendorId = 0x046D;
// The maker's product ids kept for tests and placeholder rows; real devices never carry them.
inline constexpr long kPlaceholderProductFirst = 0xFF00;
inline constexpr long kPlaceholderProductLast = 0xFFFE;

// Reads <sysfs root>/<name>. Nothing (traced) for a node that is not a hidraw entry, cannot be read,
// belongs to a device behind a receiver's driver, or carries a placeholder product id.
std::optional<HidrawNode> read_hidraw_node(const std::string& sysfs_root, const std::string& name);

// hidraw followed by digits only.
bool is_hidraw_name(const std::string& name);

// A folder whose uevent names a HID device.
bool is_hid_device_folder(const std::filesystem::path& folder);

// After lost events: the known nodes no longer present go, then the present ones not known come.
template <typename Known, typename Remove, typename Arrive>
void reconcile_nodes(const Known& known, const std::set<std::string>& present, Remove&& remove, Arrive&& arrive) {
    std::vector<std::string> gone;
    for (const auto& entry : known) {
        if (present.count(entry.first) == 0) {
            gone.push_back(entry.first);
        }
    }
    for (const auto& name : gone) {
        remove(name);
    }
    for (const auto& name : present) {
        if (known.count(name) == 0) {
            arrive(name);
        }
    }
}

} // namespace platform::iokit

namespace platform::iokit {

// A device matches a rule with its vendor and one usage pair in common (a rule's pair without usage
// takes any usage of its page). No rules match every device.
bool matches_any(const std::vector<HidMatching>& rules, const HidPropertyMap& properties);

} // namespace platform::iokit
