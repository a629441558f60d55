/*
 * Keeps one table of hidraw entries keyed by service number, holding each only weakly so that it
 * lives as long as some manager's handle does. present builds an entry by reading the instance,
 * then its facts, then the instance again, and reuses any live entry of the same instance.
 * registry_path looks entries up by service number, while node_names and refuses_node_of walk the
 * sysfs folder. m_mutex guards the entries, the service counter and the seam, and the shown code
 * never holds it while reading sysfs.
 */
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

// A missing folder (ENOENT) leaves error untouched and gives no names; any other opendir failure
// sets error. is_hidraw_name also drops "." and "..".
std::vector<std::string> HidrawNodeTable::read_names(std::string& error) const {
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
    // Names are sorted as strings, so "hidraw10" comes before "hidraw2".
    std::sort(names.begin(), names.end()); // listings and scans go in name order
    return names;
}

std::vector<std::string> HidrawNodeTable::node_names(std::string& error) const {
    auto names = read_names(error);
    // The seam is copied under the lock and called after releasing it, so a seam that takes the
    // table's lock does not deadlock.
    std::function<void()> seam;
    {
        std::lock_guard lock(m_mutex);
        seam = m_folder_read_seam;
    }
    if (seam) {
        seam();
    }
    return names;
}

void HidrawNodeTable::set_folder_read_seam(std::function<void()> seam) {
    std::lock_guard lock(m_mutex);
    m_folder_read_seam = std::move(seam);
}

// The node's facts are read between two looks at its instance, so that a node replaced meanwhile never
// gives one device's facts to the other; the instance there then is looked at again, a few times at
// most. An entry some handle still holds is found again, never made twice.
std::shared_ptr<const HidrawEntry> HidrawNodeTable::present(const std::string& name) {
    // A retry happens only when the instance vanished or changed between the two looks; after
    // three such tries present gives nothing.
    constexpr int kReadAttempts = 3;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const auto before = HidrawInstance::read(m_sysfs_root, m_dev_root, name);
        if (!before) {
            return nullptr;
        }
        {
            std::lock_guard lock(m_mutex);
            // A live entry of the same instance is returned before any facts are read, so every
            // manager sees one service number for it.
            if (auto live = live_locked(*before)) {
                return live;
            }
        }
        auto node = read_hidraw_node(m_sysfs_root, name);
        const auto after = HidrawInstance::read(m_sysfs_root, m_dev_root, name);
        if (!after || *after != *before) {
            continue;
        }
        // A node refused by read_hidraw_node gives nothing only once the instance is known to be
        // stable, so the refusal belongs to this instance.
        if (!node) {
            return nullptr;
        }
        std::lock_guard lock(m_mutex);
        if (auto live = live_locked(*before)) {
            return live; // made by another look meanwhile
        }
        // Expired entries are pruned only when a new one is made, so the map may briefly hold
        // entries dropped since then.
        std::erase_if(m_entries, [](const auto& entry) { return entry.second.expired(); });
        // Service numbers start at 1, only grow and are never reused.
        const io_service_t service = m_next_service++;
        auto entry = std::make_shared<const HidrawEntry>(
            HidrawEntry{service, std::move(*node), m_dev_root + "/" + name, *before});
        // The table keeps only a weak reference, so the returned pointer is the sole owner until a
        // handle holds it.
        m_entries[service] = entry;
        return entry;
    }
    return nullptr;
}

std::shared_ptr<const HidrawEntry> HidrawNodeTable::live_locked(const HidrawInstance& instance) const {
    for (const auto& [service, weak] : m_entries) {
        auto entry = weak.lock();
        if (entry && entry->instance == instance) {
            return entry;
        }
    }
    return nullptr;
}

// An unknown or expired service gives KERN_INVALID_ARGUMENT; the path is copied after unlocking,
// from the locally held entry.
kern_return_t HidrawNodeTable::registry_path(io_service_t service, char* path) {
    std::shared_ptr<const HidrawEntry> entry;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(service);
        if (it != m_entries.end()) {
            entry = it->second.lock();
        }
    }
    return entry ? copy_registry_path(entry->node.registry_path, path) : KERN_INVALID_ARGUMENT;
}

// Lists the folder afresh and ignores its error. Placeholder and receiver-bound nodes are skipped
// because read_hidraw_node refuses them. A node of the vendor that opens is closed and the search
// goes on; only -EACCES or -EPERM counts as refused, and other failures are passed over.
bool HidrawNodeTable::refuses_node_of(std::uint32_t vendor) {
    std::string ignored;
    for (const auto& name : read_names(ignored)) {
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

} // namespace platform::iokit
