#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace devio {

// The bus's product-id cache: Bluetooth address to product id, kept in memory and, once a folder is
// given, in that folder's ble_pids.xml (a property-list dictionary of integers). Entries are only
// added or changed, never removed.
//
// The caches given one folder share that file's entries for the whole process: the bus stack is
// rebuilt at each change of a bus switch (several times over at start-up), and each new bus's cache
// is given the folder again. So no cache writes its entries over another's, what the file cannot
// take stays in memory for the next bus, and a failed write is told once until a write of that file
// succeeds.
//
// Thread-safe: devices that open on their own threads store entries while the bus looks them up.
class BluetoothPidCache {
public:
    static constexpr const char* kFileName = "ble_pids.xml";

    BluetoothPidCache();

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
    class Entries;

    // Guards m_entries and is held over every call, so that no entry is stored into the entries a
    // new folder is leaving behind.
    std::mutex m_mutex;
    std::shared_ptr<Entries> m_entries; // the folder's shared entries, or this cache's own without one
};

} // namespace devio
