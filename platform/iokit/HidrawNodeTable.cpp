#include "platform/iokit/HidrawNodeTable.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace platform::iokit {

HidrawNodeTable::HidrawNodeTable(std::string sysfs_root, std::string dev_root,
                                 std::shared_ptr<IHidrawOpener> opener)
    : m_sysfs_root(std::move(sysfs_root)), m_dev_root(std::move(dev_root)), m_opener(std::move(opener)) {}

std::vector<std::string> HidrawNodeTable::node_names(std::string& error) const {
    std::vector<std::string> names;
    DIR* folder = ::opendir(m_sysfs_root.c_str());
    if (folder == nullptr) {
        if (errno != ENOENT) {
            error = "cannot read " + m_sysfs_root + ": " + std::strerror(errno);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (is_hidraw_name(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    return names;
}

HidrawNodeTable::Listing HidrawNodeTable::list() {
    Listing listing;
    const std::vector<std::string> names = node_names(listing.error);
    std::lock_guard lock(m_mutex);
    for (const auto& name : names) {
        if (auto handle = handle_locked(name)) {
            listing.devices.push_back(std::move(handle));
        }
    }
    return listing;
}

std::shared_ptr<HidrawDevice> HidrawNodeTable::arrived(const std::string& name) {
    std::lock_guard lock(m_mutex);
    return handle_locked(name);
}

void HidrawNodeTable::forget(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const auto it = m_nodes.find(name);
    if (it != m_nodes.end()) {
        m_paths.erase(it->second->service());
        m_nodes.erase(it);
    }
}

kern_return_t HidrawNodeTable::registry_path(io_service_t service, char* path) {
    std::lock_guard lock(m_mutex);
    const auto it = m_paths.find(service);
    return it == m_paths.end() ? KERN_INVALID_ARGUMENT : copy_registry_path(it->second, path);
}

bool HidrawNodeTable::refuses_node_of(std::uint32_t vendor) {
    std::string ignored;
    for (const auto& name : node_names(ignored)) {
        const auto node = read_hidraw_node(m_sysfs_root, name);
        if (!node) {
            continue;
        }
        const auto found = node->properties.find(kIOHIDVendorIDKey);
        const long* id = found == node->properties.end() ? nullptr : std::get_if<long>(&found->second);
        if (id == nullptr || *id != static_cast<long>(vendor)) {
            continue;
        }
        const int fd = m_opener->open_node(m_dev_root + "/" + name);
        if (fd >= 0) {
            ::close(fd);
        } else if (fd == -EACCES || fd == -EPERM) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<HidrawDevice> HidrawNodeTable::handle_locked(const std::string& name) {
    const std::string node_path = m_dev_root + "/" + name;
    struct stat status {};
    if (::stat(node_path.c_str(), &status) != 0) {
        return nullptr;
    }
    const auto it = m_nodes.find(name);
    if (it != m_nodes.end()) {
        return it->second;
    }
    auto node = read_hidraw_node(m_sysfs_root, name);
    if (!node) {
        return nullptr;
    }
    const io_service_t service = m_next_service++;
    m_paths[service] = node->registry_path;
    auto handle = std::make_shared<HidrawDevice>(std::move(*node), node_path, m_opener, service);
    m_nodes[name] = handle;
    return handle;
}

} // namespace platform::iokit
