#include "platform/iokit/HidrawNodeTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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
        if (auto handle = present_locked(name)) {
            listing.devices.push_back(std::move(handle));
        }
    }
    if (listing.error.empty()) {
        // The nodes no longer listed are gone for good.
        std::erase_if(m_present, [&names](const auto& entry) {
            return std::find(names.begin(), names.end(), entry.first) == names.end();
        });
    }
    return listing;
}

std::shared_ptr<HidrawDevice> HidrawNodeTable::present(const std::string& name) {
    std::lock_guard lock(m_mutex);
    return present_locked(name);
}

kern_return_t HidrawNodeTable::registry_path(io_service_t service, char* path) {
    std::shared_ptr<HidrawDevice> handle;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_services.find(service);
        if (it != m_services.end()) {
            handle = it->second.lock();
        }
    }
    return handle ? copy_registry_path(handle->node().registry_path, path) : KERN_INVALID_ARGUMENT;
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

std::shared_ptr<HidrawDevice> HidrawNodeTable::present_locked(const std::string& name) {
    const auto instance = HidrawInstance::read(m_sysfs_root, m_dev_root, name);
    const auto it = m_present.find(name);
    if (it != m_present.end()) {
        if (instance && it->second->instance() == *instance) {
            return it->second;
        }
        m_present.erase(it);
    }
    if (!instance) {
        return nullptr;
    }
    auto handle = make_handle_locked(name);
    if (handle) {
        m_present[name] = handle;
    }
    return handle;
}

// The node's facts are read between two looks at its instance, so that a node replaced meanwhile never
// gives one device's facts to the other; it is read again, a few times at most.
std::shared_ptr<HidrawDevice> HidrawNodeTable::make_handle_locked(const std::string& name) {
    constexpr int kReadAttempts = 3;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const auto before = HidrawInstance::read(m_sysfs_root, m_dev_root, name);
        if (!before) {
            return nullptr;
        }
        auto node = read_hidraw_node(m_sysfs_root, name);
        const auto after = HidrawInstance::read(m_sysfs_root, m_dev_root, name);
        if (!after || *after != *before) {
            continue;
        }
        if (!node) {
            return nullptr;
        }
        std::erase_if(m_services, [](const auto& entry) { return entry.second.expired(); });
        const io_service_t service = m_next_service++;
        auto handle = std::make_shared<HidrawDevice>(std::move(*node), m_dev_root + "/" + name, m_opener,
                                                     service, *before);
        m_services[service] = handle;
        return handle;
    }
    return nullptr;
}

} // namespace platform::iokit
