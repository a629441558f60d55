/*
 * Builds, under a fresh mkdtemp root, a hidraw class folder whose hidrawN/device links point into
 * HID device folders, plus a dev folder of empty node files. add_sysfs places each HID folder
 * under a USB interface, under uhid, or inside a parent node's HID folder. remove takes away the
 * dev node, then the class entry, then the HID folder with everything nested in it. The destructor
 * closes the files kept open for removed nodes, restores owner rights on the class folder and
 * deletes the root.
 */
#include "support/TemporarySysfsTree.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string hex(unsigned value, int width) {
    char text[16];
    // Zero-padded uppercase hex of the given width: hex(3, 4) is "0003"; a wider value prints in
    // full.
    std::snprintf(text, sizeof text, "%0*X", width, value);
    return text;
}

} // namespace

std::vector<std::uint8_t> TemporarySysfsTree::hidpp_descriptor() {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x10, 0x75, 0x08, 0x95, 0x06, 0x09, 0x01,
            0x81, 0x00, 0x09, 0x01, 0x91, 0x00, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85,
            0x11, 0x75, 0x08, 0x95, 0x13, 0x09, 0x02, 0x81, 0x00, 0x09, 0x02, 0x91, 0x00, 0xC0};
}

TemporarySysfsTree::TemporarySysfsTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sysfs-tree-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_root = pattern;
    fs::create_directories(sysfs_root());
    fs::create_directories(dev_root());
}

TemporarySysfsTree::~TemporarySysfsTree() {
    for (const int file : m_removed_nodes) {
        ::close(file);
    }
    std::error_code ignored;
    // Owner rights are added back so remove_all can enter the class folder even after its mode was
    // changed.
    fs::permissions(sysfs_root(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_root, ignored);
}

std::string TemporarySysfsTree::hid_folder(int number) const {
    // canonical follows the device link to the HID folder, and throws if that node has no entry.
    return fs::canonical(fs::path(sysfs_root()) / ("hidraw" + std::to_string(number)) / "device").string();
}

void TemporarySysfsTree::add_sysfs(const Node& node) {
    // The counter gives each HID folder a new suffix: the first default USB node is
    // "0003:046D:C52B.0001".
    const std::string hid_name = hex(static_cast<unsigned>(node.bus), 4) + ":" + hex(node.vendor, 4) + ":" +
                                 hex(node.product, 4) + "." + hex(++m_devices_made, 4);
    fs::path folder;
    // A child's folder sits inside its parent's HID folder, so removing the parent removes the
    // child too.
    if (node.parent_node >= 0) {
        folder = fs::path(hid_folder(node.parent_node)) / hid_name;
    } else if (node.uhid) {
        folder = fs::path(m_root) / "sys/devices/virtual/misc/uhid" / hid_name;
    } else {
        // The USB device is named after the node number, and its product and bcdDevice files sit
        // two folders above the HID folder.
        const fs::path usb =
            fs::path(m_root) / "sys/devices/pci0000:00/usb1" / ("1-" + std::to_string(node.number));
        fs::create_directories(usb);
        write_file(usb / "product", node.name + "\n");
        write_file(usb / "bcdDevice", "1211\n");
        folder = usb / ("1-" + std::to_string(node.number) + ":1.0") / hid_name;
    }
    fs::create_directories(folder);
    // HID_ID uses eight-digit vendor and product numbers, so the default node gives
    // 0003:0000046D:0000C52B.
    write_file(folder / "uevent", "HID_ID=" + hex(static_cast<unsigned>(node.bus), 4) + ":" +
                                      hex(node.vendor, 8) + ":" + hex(node.product, 8) +
                                      "\nHID_NAME=" + node.name + "\nHID_UNIQ=" + node.uniq + "\n");
    // A node with no descriptor of its own gets the HID++ one.
    const auto& descriptor = node.descriptor.empty() ? hidpp_descriptor() : node.descriptor;
    write_file(folder / "report_descriptor", std::string(descriptor.begin(), descriptor.end()));
    const fs::path entry = fs::path(sysfs_root()) / ("hidraw" + std::to_string(node.number));
    fs::create_directories(entry);
    fs::create_directory_symlink(folder, entry / "device");
}

void TemporarySysfsTree::add_dev_node(int number) {
    write_file(dev_node(number), "");
}

// The file stays open until the tree goes, so that the file system cannot give its inode number to
// the next node made: devtmpfs numbers every node it makes anew, and a node made again under the same
// name is told apart from the one before by its file.
void TemporarySysfsTree::remove_dev_node(int number) {
    // Opened before removal; if the open fails, the node is only removed.
    const int file = ::open(dev_node(number).c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        m_removed_nodes.push_back(file);
    }
    fs::remove(dev_node(number));
}

void TemporarySysfsTree::remove(int number) {
    remove_dev_node(number);
    const fs::path entry = fs::path(sysfs_root()) / ("hidraw" + std::to_string(number));
    std::error_code error;
    // The link is resolved before the entry holding it is removed, and the error-code form keeps a
    // missing link from throwing.
    const fs::path folder = fs::canonical(entry / "device", error);
    fs::remove_all(entry);
    if (!error) {
        fs::remove_all(folder); // the HID device goes, with the devices behind it
    }
}

// chmod to 0600 leaves the contents alone but updates the node's status change time.
void TemporarySysfsTree::touch_dev_node(int number) {
    ::chmod(dev_node(number).c_str(), 0600);
}

} // namespace testsupport
