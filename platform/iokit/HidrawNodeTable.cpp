#include "platform/iokit/HidrawNodeTable.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace platform::iokit {

HidrawNodeTable::HidrawNodeTable(std::string sysfs_root, std::string dev_root,
                                 std::shared_ptr<IHidrawOpener> opener)
    : m_sysfs_root(std::move(sysfs_root)), m_dev_root(std::move(dev_root)), m_opener(std::move(opener)) {}

HidrawNodeTable::Listing HidrawNodeTable::list() {
    Listing listing;
    DIR* folder = ::opendir(m_sysfs_root.c_str());
    if (folder == nullptr) {
        if (errno != ENOENT) {
            listing.error = "cannot read " + m_sysfs_root + ": " + std::strerror(errno);
        }
        return listing;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        if (is_hidraw_name(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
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
