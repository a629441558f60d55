/*
 * Turns one hidraw node's sysfs folder into the properties a HID manager shows, and decides which
 * nodes are listed at all. read_hidraw_node resolves the node's device link and refuses nodes
 * whose parent folder is itself a HID device or that carry a placeholder product id. It gathers
 * the uevent, the report descriptor and the USB product and bcdDevice files into HidrawSysfsFacts
 * and hands them to hidraw_properties, which parses HID_ID, HID_NAME and HID_UNIQ and summarises
 * the descriptor. matches_any then tests the resulting map against a manager's rules. The detail
 * helpers give nothing on unreadable or malformed text.
 */
#include "platform/iokit/HidrawNode.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/iokit/HidReportDescriptor.h"
#include "platform/iokit/IOKitTrace.h"

namespace platform::iokit {

namespace hidraw_node_detail {

namespace fs = std::filesystem;

// Bus numbers as they appear in the first field of HID_ID; transport_name shows any other bus as
// its decimal digits.
constexpr long kBusUsb = 3;
constexpr long kBusBluetooth = 5;
// Fragments looked for anywhere in a canonical device path: the first marks a node made through
// uhid, the second a virtual device whose registry path is kept whole.
constexpr const char* kUhidFolder = "/devices/virtual/misc/uhid/";
constexpr const char* kVirtualFolder = "/devices/virtual/";
// A Bluetooth address has six bytes, which bluetooth_address expects written as 17 characters.
constexpr std::size_t kAddressBytes = 6;

// Splits each line at its first '=', so a value may contain more of them; lines without '=' are
// skipped and a repeated key keeps its last value. For example, "HID_NAME=a=b" gives HID_NAME the
// value "a=b".
std::map<std::string, std::string> parse_uevent(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// Accepts one to eight hex digits in either case; empty, longer or non-hex text gives nothing. For
// example, "046d" gives 0x46D, which is 1133.
std::optional<long> hex_number(const std::string& text) {
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    long value = 0;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // Each digit is converted on its own and shifted in by multiplying the running value by
        // 16.
        value = value * 16 + std::stol(std::string(1, c), nullptr, 16);
    }
    return value;
}

struct HidId {
    long bus = 0;
    long vendor = 0;
    long product = 0;
};

// HID_ID=BBBB:VVVVVVVV:PPPPPPPP
std::optional<HidId> parse_hid_id(const std::string& text) {
    // Two colons are required: when the first is missing, second is npos too. The third field runs
    // to the end of the text, so any extra colon makes hex_number reject it. For example,
    // "0003:0000046D:00000001" gives bus 3, vendor 0x46D and product 1.
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    const auto bus = hex_number(text.substr(0, first));
    const auto vendor = hex_number(text.substr(first + 1, second - first - 1));
    const auto product = hex_number(text.substr(second + 1));
    if (!bus || !vendor || !product) {
        return std::nullopt;
    }
    return HidId{*bus, *vendor, *product};
}

// Six hex pairs, written lower case with dashes as the system writes Bluetooth addresses.
std::optional<std::string> bluetooth_address(const std::string& uniq) {
    // kLength is 17: six pairs plus five separators. Indices 2, 5, 8 and so on must be ':' or '-'
    // and are written as '-'; the other characters must be hex and are lowered, so
    // "AA:BB:CC:DD:EE:FF" becomes "aa-bb-cc-dd-ee-ff".
    constexpr std::size_t kLength = kAddressBytes * 3 - 1;
    if (uniq.size() != kLength) {
        return std::nullopt;
    }
    std::string address;
    for (std::size_t i = 0; i < kLength; ++i) {
        const char c = uniq[i];
        if (i % 3 == 2) {
            if (c != ':' && c != '-') {
                return std::nullopt;
            }
            address += '-';
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            address += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            return std::nullopt;
        }
    }
    return address;
}

// Bluetooth nodes made through uhid are reported as the LE transport, and all other Bluetooth
// nodes as classic Bluetooth.
std::string transport_name(long bus, bool under_uhid) {
    if (bus == kBusUsb) {
        return kTransportUsb;
    }
    if (bus == kBusBluetooth) {
        return under_uhid ? kTransportBluetoothLowEnergy : kTransportBluetooth;
    }
    return std::to_string(bus);
}

// Strips only trailing newlines, carriage returns and spaces; leading whitespace and tabs stay.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Reads the file in binary so the descriptor's bytes arrive unchanged. A file that cannot be
// opened gives nothing, while an empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> read_trimmed(const fs::path& path) {
    auto text = read_file(path);
    if (text) {
        *text = trimmed(std::move(*text));
    }
    return text;
}

} // namespace hidraw_node_detail

// A folder counts as a HID device when its uevent can be read and has an HID_ID line, whatever
// that line's value.
bool is_hid_device_folder(const hidraw_node_detail::fs::path& folder) {
    const auto uevent = hidraw_node_detail::read_file(folder / "uevent");
    return uevent && hidraw_node_detail::parse_uevent(*uevent).count("HID_ID") != 0;
}

// At least one digit must follow "hidraw", so "hidraw", "hidraw1a" and "hidraw-1" are all refused.
bool is_hidraw_name(const std::string& name) {
    constexpr std::string_view kPrefix = "hidraw";
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    for (std::size_t i = kPrefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

// Each key is set only when its source is present, so every property is optional to consumers. The
// product name prefers the USB product file on USB, and falls back to HID_NAME on other buses or
// when that file is missing or empty.
HidPropertyMap hidraw_properties(const HidrawSysfsFacts& facts, bool* uses_report_ids) {
    HidPropertyMap properties;
    const auto uevent = hidraw_node_detail::parse_uevent(facts.uevent);
    const auto value = [&uevent](const char* key) {
        const auto it = uevent.find(key);
        return it == uevent.end() ? std::string() : it->second;
    };
    const auto id = hidraw_node_detail::parse_hid_id(value("HID_ID"));
    if (id) {
        properties[kIOHIDVendorIDKey] = id->vendor;
        properties[kIOHIDProductIDKey] = id->product;
        properties[kIOHIDTransportKey] = hidraw_node_detail::transport_name(id->bus, facts.under_uhid);
    }
    // usb is false when HID_ID cannot be parsed, which also keeps the version and the serial
    // unset.
    const bool usb = id && id->bus == hidraw_node_detail::kBusUsb;
    if (usb && facts.usb_product && !facts.usb_product->empty()) {
        properties[kIOHIDProductKey] = hidraw_node_detail::trimmed(*facts.usb_product);
    } else if (!value("HID_NAME").empty()) {
        properties[kIOHIDProductKey] = value("HID_NAME");
    }
    // bcdDevice is read as hex, so "0112" becomes 0x112, which is 274.
    if (usb && facts.usb_bcd) {
        if (const auto version =
                hidraw_node_detail::hex_number(hidraw_node_detail::trimmed(*facts.usb_bcd))) {
            properties[kIOHIDVersionNumberKey] = *version;
        }
    }
    // HID_UNIQ becomes the serial number on USB and, on Bluetooth, an address only if
    // bluetooth_address accepts it; on any other bus it is dropped.
    const std::string uniq = value("HID_UNIQ");
    if (usb && !uniq.empty()) {
        properties[kIOHIDSerialNumberKey] = uniq;
    } else if (id && id->bus == hidraw_node_detail::kBusBluetooth && !uniq.empty()) {
        if (const auto address = hidraw_node_detail::bluetooth_address(uniq)) {
            properties[kIOHIDDeviceAddressKey] = *address;
        } else {
            trace(2, "hidraw: Bluetooth device without a readable address: " + uniq);
        }
    }
    // When the descriptor cannot be parsed, uses_report_ids keeps the caller's value;
    // read_hidraw_node starts it at false.
    if (const auto summary = parse_report_descriptor(facts.descriptor)) {
        properties[kIOHIDDeviceUsagePairsKey] = summary->application_pairs;
        properties[kIOHIDMaxInputReportSizeKey] = summary->max_input_size;
        properties[kIOHIDMaxOutputReportSizeKey] = summary->max_output_size;
        properties[kIOHIDMaxFeatureReportSizeKey] = summary->max_feature_size;
        if (uses_report_ids != nullptr) {
            *uses_report_ids = summary->uses_report_ids;
        }
    } else {
        trace(1, "hidraw: malformed report descriptor of " + value("HID_NAME"));
    }
    return properties;
}

// Cuts at the last '.' of the final path component, so ".../0003:046D:ABCD.0005" gives
// ".../0003:046D:ABCD". A path whose last component has no dot, or any path containing the virtual
// folder, is returned whole.
std::string hidraw_registry_path(const std::string& real_device_path) {
    if (real_device_path.find(hidraw_node_detail::kVirtualFolder) != std::string::npos) {
        return real_device_path;
    }
    const auto slash = real_device_path.rfind('/');
    const auto dot = real_device_path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return real_device_path;
    }
    return real_device_path.substr(0, dot);
}

// The device link is resolved through its symlinks. The HID device's own files are read from
// there, and its grandparent is taken as the USB device; on other buses those files are usually
// absent, which leaves the USB facts empty.
std::optional<HidrawNode> read_hidraw_node(const std::string& sysfs_root, const std::string& name) {
    if (!is_hidraw_name(name)) {
        return std::nullopt;
    }
    std::error_code error;
    const hidraw_node_detail::fs::path device =
        hidraw_node_detail::fs::canonical(hidraw_node_detail::fs::path(sysfs_root) / name / "device", error);
    if (error) {
        trace(1, "hidraw: " + name + " has no readable device: " + error.message());
        return std::nullopt;
    }
    // When the parent is itself a HID device, this node hangs off that device's driver, and only
    // the parent's node is listed.
    if (is_hid_device_folder(device.parent_path())) {
        trace(2, "hidraw: " + name + " belongs to a device behind a receiver, which lists it");
        return std::nullopt;
    }
    HidrawSysfsFacts facts;
    const auto uevent = hidraw_node_detail::read_file(device / "uevent");
    const auto descriptor = hidraw_node_detail::read_file(device / "report_descriptor");
    // The uevent and the descriptor are required; the USB files read below are optional.
    if (!uevent || !descriptor) {
        trace(1, "hidraw: " + name + " cannot be read");
        return std::nullopt;
    }
    facts.uevent = *uevent;
    facts.descriptor.assign(descriptor->begin(), descriptor->end());
    facts.under_uhid = device.string().find(hidraw_node_detail::kUhidFolder) != std::string::npos;
    const hidraw_node_detail::fs::path usb_device = device.parent_path().parent_path();
    facts.usb_product = hidraw_node_detail::read_trimmed(usb_device / "product");
    facts.usb_bcd = hidraw_node_detail::read_trimmed(usb_device / "bcdDevice");

    // Properties are filled in after construction so that hidraw_properties can write
    // uses_report_ids straight into the node.
    HidrawNode node{name, hidraw_registry_path(device.string()), {}, false};
    node.properties = hidraw_properties(facts, &node.uses_report_ids);
    // Gives -1 for a property that is missing or not a long, so a node without ids never falls in
    // the placeholder range.
    const auto number = [&node](const char* key) {
        const auto it = node.properties.find(key);
        const long* value = it == node.properties.end() ? nullptr : std::get_if<long>(&it->second);
        return value == nullptr ? -1L : *value;
    };
    const long product = number(kIOHIDProductIDKey);
    // Skips a node whose vendor is kMakerVendorId and whose product lies in the inclusive
    // placeholder range.
    if (number(kIOHIDVendorIDKey) == static_cast<long>(kMakerVendorId) &&
        product >= kPlaceholderProductFirst && product <= kPlaceholderProductLast) {
        trace(2, "hidraw: " + name + " carries a placeholder product id, skipped");
        return std::nullopt;
    }
    return node;
}

} // namespace platform::iokit

namespace platform::iokit {

// Empty rules match everything; otherwise a device without a numeric vendor or usage pairs matches
// nothing. A rule matches on an equal vendor plus either no pairs, or a pair whose page equals one
// of the device's pages and whose usage is unset or equal. For example, the rule {vendor V, page
// 1} matches a device of vendor V with pairs {(1,6)}, but {vendor V, page 1 usage 2} does not.
bool matches_any(const std::vector<HidMatching>& rules, const HidPropertyMap& properties) {
    if (rules.empty()) {
        return true;
    }
    const auto vendor_it = properties.find(kIOHIDVendorIDKey);
    const auto pairs_it = properties.find(kIOHIDDeviceUsagePairsKey);
    const long* vendor = vendor_it == properties.end() ? nullptr : std::get_if<long>(&vendor_it->second);
    const HidUsagePairs* pairs =
        pairs_it == properties.end() ? nullptr : std::get_if<HidUsagePairs>(&pairs_it->second);
    if (vendor == nullptr || pairs == nullptr) {
        return false;
    }
    for (const auto& rule : rules) {
        if (rule.vendor != *vendor) {
            continue;
        }
        if (rule.pairs.empty()) {
            return true;
        }
        for (const auto& wanted : rule.pairs) {
            for (const auto& pair : *pairs) {
                if (wanted.page == pair.page && (!wanted.usage || wanted.usage == pair.usage)) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace platform::iokit
