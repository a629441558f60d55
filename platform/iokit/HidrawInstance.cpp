/*
 * Captures a hidraw instance from its /dev file and its sysfs HID folder. Comparing a fresh
 * capture with a stored one tells whether the same instance is still under the name.
 */
#include "platform/iokit/HidrawInstance.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <tuple>

namespace platform::iokit {

std::optional<HidrawInstance> HidrawInstance::read(const std::string& sysfs_root, const std::string& dev_root,
                                                   const std::string& name) {
    HidrawInstance instance;
    instance.m_sysfs_root = sysfs_root;
    instance.m_dev_root = dev_root;
    instance.m_name = name;
    const std::string dev_node = dev_root + "/" + name;
    struct statx file {};
    // Only the inode and birth time are requested; the flags of 0 follow symlinks.
    if (::statx(AT_FDCWD, dev_node.c_str(), 0, STATX_INO | STATX_BTIME, &file) != 0) {
        return std::nullopt;
    }
    // Major number in the high 32 bits, minor in the low.
    instance.m_file_system = (std::uint64_t{file.stx_dev_major} << 32) | file.stx_dev_minor;
    instance.m_inode = file.stx_ino;
    // Birth stays 0 when the file system does not report it.
    if ((file.stx_mask & STATX_BTIME) != 0) {
        instance.m_born_seconds = file.stx_btime.tv_sec;
        instance.m_born_nanoseconds = file.stx_btime.tv_nsec;
    }
    std::error_code error;
    // canonical resolves the device link to a real path and sets error if it is missing.
    instance.m_hid_folder =
        std::filesystem::canonical(std::filesystem::path(sysfs_root) / name / "device", error).string();
    if (error) {
        return std::nullopt;
    }
    return instance;
}

bool HidrawInstance::present() const {
    // Every call reads the node and the folder again: one statx and one path resolution.
    const auto now = read(m_sysfs_root, m_dev_root, m_name);
    return now && *now == *this;
}

bool HidrawInstance::operator==(const HidrawInstance& other) const {
    const auto fields = [](const HidrawInstance& instance) {
        return std::tie(instance.m_sysfs_root, instance.m_dev_root, instance.m_name, instance.m_file_system,
                        instance.m_inode, instance.m_born_seconds, instance.m_born_nanoseconds,
                        instance.m_hid_folder);
    };
    return fields(*this) == fields(other);
}

} // namespace platform::iokit
