#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace legacy {

// Engine-wide tuning values; each gives way to a nonzero field of the image's record.
inline constexpr unsigned DefaultMaxUSBEnumerationTimeInMS = 60000;
inline constexpr unsigned DefaultMaxDFUAckTimeInMS = 20000;
inline constexpr unsigned DefaultMaxTimeRequiredForCRCInMS = 5000;
inline constexpr unsigned DefaultTotalAcceptableDelayInMS = 5000;
inline constexpr unsigned DefaultPingDelayInMS = 500;
inline constexpr unsigned DefaultMaxRestarts = 5;
inline constexpr unsigned DefaultMaxSinglePacketAttempts = 0; // no limit

// The image's own value when it has one, else the default.
inline unsigned TuningValue(std::uint32_t imageValue, unsigned defaultValue) {
    return imageValue != 0 ? imageValue : defaultValue;
}

// Protocol flags of a protocol-table row.
inline constexpr std::uint32_t kProtocolLite1 = 0x01;
inline constexpr std::uint32_t kProtocolNone = 0x02;
inline constexpr std::uint32_t kProtocolPureHid = 0x04;
inline constexpr std::uint32_t kProtocolSorvikHid = 0x08;
inline constexpr std::uint32_t kProtocolPikraMerrow = 0x10;

// One row of the protocol table.
struct DFUInfo {
    std::uint32_t kind = 0;
    std::uint32_t key = 0;
    std::uint32_t host = 0; // 1: the family can update devices through the receiver
    std::uint32_t protocolFlags = 0;
    bool operator==(const DFUInfo&) const = default;
};

// The protocol table as a lookup by device key: a firmware family (major << 16) or a bootloader's
// USB ids ((vendor << 16) | product).
class CDFUConfiguration {
public:
    // The row for the key; a key without a row gets (and keeps) a row of zeros: no engine.
    static DFUInfo GetDeviceDFUInfo(std::uint32_t key);
    // Rows in the lookup, for checking how it grows.
    static std::size_t LookupSize();

    // Update attempts of this process, counted and logged by the engines.
    static std::atomic<int> g_DFUAttempt;

private:
    static std::mutex s_lock; // guards g_devDFUInfo
    // Filled from the protocol table on the first lookup.
    static std::map<std::uint32_t, DFUInfo> g_devDFUInfo;
};

} // namespace legacy
