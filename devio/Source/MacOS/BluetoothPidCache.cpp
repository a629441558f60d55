#include "devio/Source/MacOS/BluetoothPidCache.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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

std::string BluetoothPidCache::path() const {
    return (std::filesystem::path(m_folder) / kFileName).string();
}

void BluetoothPidCache::setFolder(std::string folder) {
    std::lock_guard lock(m_mutex);
    m_folder = std::move(folder);
    m_failureTold = false;
    if (m_folder.empty()) {
        return;
    }
    const std::string file = path();
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache path: %s",
                bluetooth_pid_cache_detail::redacted(file).c_str());
    const auto read = bluetooth_pid_cache_detail::read_cache_file(file);
    // A path the system will not look up (a name too long, a loop of links, a folder the user cannot
    // enter) counts as no file here; the write below fails on it and says why.
    std::error_code unseen;
    const bool damaged = !read && std::filesystem::exists(file, unseen);
    for (const auto& [address, pid] : read.value_or(std::map<std::string, int>{})) {
        m_pids[address] = pid;
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache merge from file: %s 0x%04x",
                    bluetooth_pid_cache_detail::shown(address).c_str(), pid);
    }
    if (saveLocked() && damaged) {
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kError, "MacOSBus cache file %s was damaged, rewrote it",
                    bluetooth_pid_cache_detail::redacted(file).c_str());
    }
}

bool BluetoothPidCache::lookup(const std::string& address, int& pid) {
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

void BluetoothPidCache::store(const std::string& address, int pid) {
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

void BluetoothPidCache::save() {
    std::lock_guard lock(m_mutex);
    saveLocked();
}

std::map<std::string, int> BluetoothPidCache::entries() {
    std::lock_guard lock(m_mutex);
    return m_pids;
}

// A failed write is told once, until a write succeeds again or another folder is given; the cache then
// lives in memory only.
bool BluetoothPidCache::saveLocked() {
    if (m_folder.empty()) {
        return false;
    }
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus::savePidCache");
    for (const auto& [address, pid] : m_pids) {
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache save to file: %s 0x%04x",
                    bluetooth_pid_cache_detail::shown(address).c_str(), pid);
    }
    const std::string file = path();
    DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kDebug, "MacOSBus cache path: %s",
                bluetooth_pid_cache_detail::redacted(file).c_str());
    std::error_code error;
    if (platform::write_plist_integers(file, m_pids, error)) {
        m_failureTold = false;
        return true;
    }
    if (!m_failureTold) {
        m_failureTold = true;
        DEVIO_TRACE(bluetooth_pid_cache_detail::kTag, kError,
                    "MacOSBus cache file %s cannot be written (%s), keeping the cache in memory",
                    bluetooth_pid_cache_detail::redacted(file).c_str(), error.message().c_str());
    }
    return false;
}

} // namespace devio
