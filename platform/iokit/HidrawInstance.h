#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::iokit {

// One instance of a hidraw node. The kernel hands the lowest free number to the next device, so a
// receiver plugged again or a Bluetooth device reconnecting takes the name of one that has gone; what
// tells the two apart is the device node's file (made anew for each device) and the HID device's
// folder (the kernel numbers each device it makes).
class HidrawInstance {
public:
    // The instance under <sysfs root>/<name> and <dev root>/<name> now; nothing when either is missing.
    static std::optional<HidrawInstance> read(const std::string& sysfs_root, const std::string& dev_root,
                                              const std::string& name);

    // Whether the node under this instance's name is still this instance.
    bool present() const;

    bool operator==(const HidrawInstance& other) const;
    bool operator!=(const HidrawInstance& other) const { return !(*this == other); }

private:
    HidrawInstance() = default;

    std::string m_sysfs_root;
    std::string m_dev_root;
    std::string m_name;
    // The device node's file: its file system, inode and birth (0 where the file system keeps none),
    // which an inode number reused for a new file does not share.
    std::uint64_t m_file_system = 0;
    std::uint64_t m_inode = 0;
    std::int64_t m_born_seconds = 0;
    std::uint32_t m_born_nanoseconds = 0;
    std::string m_hid_folder; // the real path of the HID device's folder
};

} // namespace platform::iokit
