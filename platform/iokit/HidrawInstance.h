#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::iokit {

// One instance of a hidraw node. The kernel hands the lowest free number to the next device, so a
// receiver plugged again or a Bluetooth device reconnecting takes the name of one that has gone. Two
// facts tell the two apart:
// - the device node's file. devtmpfs makes every node it creates a new file with an inode number of
//   its own, and that is what the layer relies on; the birth time is kept as well but tells nothing
//   within one clock tick, so a /dev that handed a freed inode number straight to the next node would
//   leave two instances under an unchanged HID folder alike;
// - the HID device's folder, as the kernel numbers each HID device it makes.
class HidrawInstance {
public:
    // The instance under <sysfs root>/<name> and <dev root>/<name> now; nothing when either is missing.
    static std::optional<HidrawInstance> read(const std::string& sysfs_root, const std::string& dev_root,
                                              const std::string& name);

    // Whether the node under this instance's name is still this instance.
    bool present() const;

    // The real path of the HID device's sysfs folder.
    const std::string& hid_folder() const { return m_hid_folder; }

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
