#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/iokit/HidrawDevice.h"
#include "platform/iokit/HidrawOpener.h"

namespace platform::iokit {

// The hidraw nodes of one sysfs and dev root, shared by every HID manager of a layer: one handle per
// instance of a node for the whole layer, whichever manager or listing sees it first. A node replaced
// under the same name is a new instance with a new handle; the old handle lives on with whoever holds
// it, its registry path and properties with it, and the table forgets it once nobody does.
class HidrawNodeTable {
public:
    struct Listing {
        std::vector<std::shared_ptr<HidrawDevice>> devices;
        std::string error; // empty when the folder was read (or does not exist)
    };

    HidrawNodeTable(std::string sysfs_root, std::string dev_root, std::shared_ptr<IHidrawOpener> opener);

    const std::string& dev_root() const { return m_dev_root; }
    // Every node present now: listed in sysfs, with its device node.
    Listing list();
    // The handle of the instance under the name now, or nothing when there is none that is ours to
    // show. The instance the table held under the name before, if another, is gone.
    std::shared_ptr<HidrawDevice> present(const std::string& name);
    kern_return_t registry_path(io_service_t service, char* path);
    // Whether a node of the vendor is present that this user may not open, as a node without the
    // maker's udev rule is. Each node is opened through the opener and closed at once.
    bool refuses_node_of(std::uint32_t vendor);

private:
    // The hidraw entries of the sysfs folder; `error` says why it could not be read.
    std::vector<std::string> node_names(std::string& error) const;
    std::shared_ptr<HidrawDevice> present_locked(const std::string& name);
    std::shared_ptr<HidrawDevice> make_handle_locked(const std::string& name);

    const std::string m_sysfs_root;
    const std::string m_dev_root;
    const std::shared_ptr<IHidrawOpener> m_opener;

    std::mutex m_mutex;                                             // guards the maps and the counter
    std::map<std::string, std::shared_ptr<HidrawDevice>> m_present; // by name, as last seen
    std::map<io_service_t, std::weak_ptr<HidrawDevice>> m_services; // every handle still held
    io_service_t m_next_service = 1;
};

} // namespace platform::iokit
