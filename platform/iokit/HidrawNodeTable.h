#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iokit/HidrawEntry.h"
#include "platform/iokit/HidrawOpener.h"

namespace platform::iokit {

// The registry of one sysfs and dev root, shared by every HID manager of a layer. It shares facts,
// never state: each instance of a node has one entry (its service number and sysfs facts) for as long
// as any manager's handle of it lives, whichever manager looked first; the handles, with what they
// open, stay each manager's own. A node replaced under its name is a new instance with a new entry.
class HidrawNodeTable {
public:
    HidrawNodeTable(std::string sysfs_root, std::string dev_root, std::shared_ptr<IHidrawOpener> opener);

    const std::string& dev_root() const { return m_dev_root; }
    const std::shared_ptr<IHidrawOpener>& opener() const { return m_opener; }
    // The hidraw entries of the sysfs folder in name order, for a listing; `error` says why it could
    // not be read (a folder that does not exist is no error).
    std::vector<std::string> node_names(std::string& error) const;
    // The entry of the instance under the name now, or nothing when there is none that is ours to
    // show (gone, behind a receiver, a placeholder).
    std::shared_ptr<const HidrawEntry> present(const std::string& name);
    kern_return_t registry_path(io_service_t service, char* path);
    // Whether a node of the vendor is present that this user may not open, as a node without the
    // maker's udev rule is. Each node is opened through the opener and closed at once.
    bool refuses_node_of(std::uint32_t vendor);

    // For tests: called by every listing between its reading of the folder and its look at the names.
    void set_folder_read_seam(std::function<void()> seam);

private:
    std::vector<std::string> read_names(std::string& error) const;
    std::shared_ptr<const HidrawEntry> live_locked(const HidrawInstance& instance) const;

    const std::string m_sysfs_root;
    const std::string m_dev_root;
    const std::shared_ptr<IHidrawOpener> m_opener;

    mutable std::mutex m_mutex;                                        // guards everything below
    std::map<io_service_t, std::weak_ptr<const HidrawEntry>> m_entries; // every entry still held
    io_service_t m_next_service = 1;
    std::function<void()> m_folder_read_seam;
};

} // namespace platform::iokit
