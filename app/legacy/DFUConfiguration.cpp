/*
 * Builds the key-to-row lookup from the receiver table on first use and answers row and size
 * queries under one mutex.
 */
#include "app/legacy/DFUConfiguration.h"

#include "devio/Source/ReceiverTable.h"

namespace legacy {

std::atomic<int> CDFUConfiguration::g_DFUAttempt{0};
std::mutex CDFUConfiguration::s_lock;
std::map<std::uint32_t, DFUInfo> CDFUConfiguration::g_devDFUInfo;

DFUInfo CDFUConfiguration::GetDeviceDFUInfo(std::uint32_t key) {
    std::lock_guard lock(s_lock);
    if (g_devDFUInfo.empty()) {
        // A later row replaces an earlier one of the same key.
        for (const auto& row : devio::ReceiverTable::dfu_rows()) {
            g_devDFUInfo[row.key] = {row.kind, row.key, row.host, row.protocolFlags};
        }
    }
    // operator[] stores a zero row for an unknown key, so each distinct missing key asked raises
    // LookupSize by one.
    return g_devDFUInfo[key];
}

std::size_t CDFUConfiguration::LookupSize() {
    std::lock_guard lock(s_lock);
    return g_devDFUInfo.size();
}

} // namespace legacy
