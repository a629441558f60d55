#pragma once

#include <map>
#include <mutex>
#include <string>

namespace devio {

// The bus's product-id cache: Bluetooth address to product id, kept in memory and, once a folder is
// given, in that folder's ble_pids.xml (a property-list dictionary of integers). Entries are only
// added or changed, never removed.
//
// Thread-safe: devices that open on their own threads store entries while the bus looks them up, and
// the lock is held over the file's write and rename, as two writers of one temporary file would
// corrupt it.
class BluetoothPidCache {
public:
    static constexpr const char* kFileName = "ble_pids.xml";

    // Merges the folder's file over memory (file values win) and writes the result back; an empty
    // folder keeps the cache in memory only from now on. A damaged file reads as empty. Never throws:
    // a folder that cannot be looked into or written leaves one error line and the cache in memory.
    void setFolder(std::string folder);
    bool lookup(const std::string& address, int& pid);
    // Saves when the entry is new or changed.
    void store(const std::string& address, int pid);
    void save();

    std::map<std::string, int> entries();

private:
    std::string path() const;
    // False when there is no folder or the write failed.
    bool saveLocked();

    std::mutex m_mutex; // guards every member and the file
    std::map<std::string, int> m_pids;
    std::string m_folder;
    bool m_failureTold = false; // a failed write of this folder's file was traced
};

} // namespace devio
