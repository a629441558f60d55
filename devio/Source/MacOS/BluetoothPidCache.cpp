#include "devio/Source/MacOS/BluetoothPidCache.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "devio/Source/Hex.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/TraceLevels.h"
#include "platform/defaults/PropertyList.h"

namespace devio {

using namespace trace_level;

namespace bluetooth_pid_cache_detail {

constexpr const char* kTag = "MacOSBus";

// Traces show the user's home folder as "~", not the user's name.
std::string redacted(const std::string& text) {
    const char* home = std::getenv("HOME");
    const std::string prefix = home != nullptr ? home : "";
    if (prefix.size() > 1 && text.compare(0, prefix.size(), prefix) == 0) {
        // Appended rather than "~" + substr: GCC 12 warns of an overlapping copy in the latter.
        return std::string("~").append(text, prefix.size());
    }
    return text;
}

// Only the last two bytes of an address reach a trace.
std::string shown(const std::string& address) {
    constexpr std::size_t kShown = 5;
    return redact(address, 0, address.size() > kShown ? address.size() - kShown : 0);
}

// Every value an integer in int range, or the whole file counts as damaged.
std::optional<std::map<std::string, int>> read_cache_file(const std::string& path) {
    const auto root = platform::read_plist_dictionary(path);
    if (!root) {
        return std::nullopt;
    }
    std::map<std::string, int> pids;
    for (const auto& [key, value] : *root) {
        const auto* number = value.integer();
        if (number == nullptr || *number < INT_MIN || *number > INT_MAX) {
            return std::nullopt;
        }
        pids[key] = static_cast<int>(*number);
    }
    return pids;
}

} // namespace bluetooth_pid_cache_detail

// One ble_pids.xml's entries and the state of its writes; without a file, entries in memory only.
class BluetoothPidCache::Entries {
public:
    // The entries of the folder's file, the same for every caller in the process; new ones of their
    // own for no folder.
    static std::shared_ptr<Entries> of(const std::string& folder);

    explicit Entries(std::string file) : m_file(std::move(file)) {}

    // Adds the entries it lacks, merges the file over them and writes the result back.
    void merge(const std::map<std::string, int>& pids);
    bool lookup(const std::string& address, int& pid);
    void store(const std::string& address, int pid);
    void save();
    std::map<std::string, int> copy();

private:
    // False when there is no file or the write failed.
    bool saveLocked();

    const std::string m_file; // empty: memory only
    // Guards the members below and the file: the lock is held over the file's write and rename, as
    // two writers of one temporary file would corrupt it.
    std::mutex m_mutex;
    std::map<std::string, int> m_pids;
    bool m_failureTold = false; // this outage of the file was traced; a write that works ends it
};

std::shared_ptr<BluetoothPidCache::Entries> BluetoothPidCache::Entries::of(const std::string& folder) {
    if (folder.empty()) {
        return std::make_shared<Entries>(std::string());
    }
    // Kept for the whole process, not only while a bus holds them: the device manager drops the old
    // bus before it makes the next, and the file's entries and its outage outlive that.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Entries>> shared; // guarded by mutex
    const std::string file = (std::filesystem::path(folder) / kFileName).string();
    std::lock_guard lock(mutex);
    auto& entries = shared[file];
    if (!entries) {
        entries = std::make_shared<Entries>(file);
    }
    return entries;
}

void BluetoothPidCache::Entries::merge(const std::map<std::string, int>& pids) {
    std::lock_guard lock(m_mutex);
    m_pids.insert(pids.begin(), pids.end());
    if (m_file.empty()) {
        return;
    }
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache path: %s",
                bluetooth_pid_cache_detail::redacted(m_file).c_str());
    const auto read = bluetooth_pid_cache_detail::read_cache_file(m_file);
    // A path the system will not look up (a name too long, a loop of links, a folder the user cannot
    // enter) counts as no file here; the write below fails on it and says why.
    std::error_code unseen;
    const bool damaged = !read && std::filesystem::exists(m_file, unseen);
    for (const auto& [address, pid] : read.value_or(std::map<std::string, int>{})) {
        m_pids[address] = pid;
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache merge from file: %s 0x%04x",
                    bluetooth_pid_cache_detail::shown(address).c_str(), pid);
    }
    if (saveLocked() && damaged) {
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kError,
                    "MacOSBus cache file %s was damaged, rewrote it",
                    bluetooth_pid_cache_detail::redacted(m_file).c_str());
    }
}

bool BluetoothPidCache::Entries::lookup(const std::string& address, int& pid) {
    std::lock_guard lock(m_mutex);
    const auto it = m_pids.find(address);
    const bool found = it != m_pids.end();
    if (found) {
        pid = it->second;
    }
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus::lookupPid %s 0x%04x returned %d",
                address.c_str(), pid, found ? 1 : 0);
    return found;
}

void BluetoothPidCache::Entries::store(const std::string& address, int pid) {
    std::lock_guard lock(m_mutex);
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus::cachePid %s 0x%04x", address.c_str(),
                pid);
    const auto it = m_pids.find(address);
    if (it != m_pids.end() && it->second == pid) {
        return;
    }
    m_pids[address] = pid;
    saveLocked();
}

void BluetoothPidCache::Entries::save() {
    std::lock_guard lock(m_mutex);
    saveLocked();
}

std::map<std::string, int> BluetoothPidCache::Entries::copy() {
    std::lock_guard lock(m_mutex);
    return m_pids;
}

// A failed write is told once per outage of the file, which only a write that succeeds ends; the
// entries then live in memory only.
bool BluetoothPidCache::Entries::saveLocked() {
    if (m_file.empty()) {
        return false;
    }
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus::savePidCache");
    for (const auto& [address, pid] : m_pids) {
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache save to file: %s 0x%04x",
                    bluetooth_pid_cache_detail::shown(address).c_str(), pid);
    }
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache path: %s",
                bluetooth_pid_cache_detail::redacted(m_file).c_str());
    std::error_code error;
    if (platform::write_plist_integers(m_file, m_pids, error)) {
        m_failureTold = false;
        return true;
    }
    if (!m_failureTold) {
        m_failureTold = true;
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kError,
                    "MacOSBus cache file %s cannot be written (%s), keeping the cache in memory",
                    bluetooth_pid_cache_detail::redacted(m_file).c_str(), error.message().c_str());
    }
    return false;
}

BluetoothPidCache::BluetoothPidCache() : m_entries(Entries::of({})) {}

// The entries this cache holds so far go along to the folder's, whose own values win.
void BluetoothPidCache::setFolder(std::string folder) {
    std::lock_guard lock(m_mutex);
    auto next = Entries::of(folder);
    next->merge(m_entries->copy());
    m_entries = std::move(next);
}

bool BluetoothPidCache::lookup(const std::string& address, int& pid) {
    std::lock_guard lock(m_mutex);
    return m_entries->lookup(address, pid);
}

void BluetoothPidCache::store(const std::string& address, int pid) {
    std::lock_guard lock(m_mutex);
    m_entries->store(address, pid);
}

void BluetoothPidCache::save() {
    std::lock_guard lock(m_mutex);
    m_entries->save();
}

std::map<std::string, int> BluetoothPidCache::entries() {
    std::lock_guard lock(m_mutex);
    return m_entries->copy();
}

} // namespace devio
