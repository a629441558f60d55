#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A throw-away sysfs class folder and dev folder with hidraw nodes, as the hidraw layer reads them:
// <root>/sys/class/hidraw/hidrawN/device -> the HID device's folder (uevent, report_descriptor), its
// USB device two folders up (product, bcdDevice), and <root>/dev/hidrawN.
class TemporarySysfsTree {
public:
    struct Node {
        int number = 0;
        int bus = 3; // 3 USB, 5 Bluetooth
        unsigned vendor = 0x046D;
        unsigned product = 0xC52B;
        std::string name = "Maker Receiver";
        std::string uniq;
        bool uhid = false;
        int parent_node = -1; // a receiver's node this device's HID folder sits in
        std::vector<std::uint8_t> descriptor;
    };

    // The maker's short and long HID++ collections with report ids 0x10 and 0x11.
    static std::vector<std::uint8_t> hidpp_descriptor();

    TemporarySysfsTree();
    ~TemporarySysfsTree();
    TemporarySysfsTree(const TemporarySysfsTree&) = delete;
    TemporarySysfsTree& operator=(const TemporarySysfsTree&) = delete;

    std::string sysfs_root() const { return m_root + "/sys/class/hidraw"; }
    std::string dev_root() const { return m_root + "/dev"; }
    std::string dev_node(int number) const { return dev_root() + "/hidraw" + std::to_string(number); }

    // The sysfs side only, then the device node (as udev makes them, in that order).
    void add_sysfs(const Node& node);
    void add_dev_node(int number);
    void add(const Node& node) {
        add_sysfs(node);
        add_dev_node(node.number);
    }
    void remove_dev_node(int number);
    // The device node, then the sysfs entry and the HID device's folder, as a device that was unplugged.
    void remove(int number);
    void touch_dev_node(int number); // an attribute change
    std::string hid_folder(int number) const;

private:
    std::string m_root;
    unsigned m_devices_made = 0;    // numbers each HID device's folder, as the kernel does
    std::vector<int> m_removed_nodes; // the files of the device nodes removed, kept open
};

} // namespace testsupport
