#pragma once

// Shared by the files that make up devio::Device; not part of its interface.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "devio/Source/Hex.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Types.h"

namespace devio::device_internal {

inline constexpr const char* kTag = "Device";
inline constexpr const char* kTimeoutTag = "Timeout";
inline constexpr unsigned kWarning = 1;
inline constexpr unsigned kInfo = 2;
inline constexpr unsigned kDebug = 3;
inline constexpr unsigned kVerbose = 4;

// What the Connect subscribers were told last.
inline constexpr int kReportedNothing = 0;
inline constexpr int kReportedDisconnected = 1;
inline constexpr int kReportedConnected = 2;

inline constexpr unsigned int kDefaultCommandTimeoutMs = 3000;
inline constexpr unsigned int kRaisedCommandTimeoutMs = 6000;

// Software ids are a nibble: one use stamp for each of 0 to 15.
inline constexpr std::size_t kSwidCount = std::size_t{hidpp::kSwidMask} + 1;

// Input reports are read as if at least a long report: shorter ones are padded with zeros.
inline constexpr std::size_t kPaddedReportSize = hidpp::kLongReportSize;

// Thread-local state that one file of the Device sets and another reads, on the same thread.

// Set on a write thread once the Device it served was destroyed on it: the thread must then touch
// nothing of that Device (Device.cpp sets it).
bool write_thread_was_detached();
// The write being made on this thread is a sensitive request's (DeviceCommandAttempt.cpp sets it).
// The input path reads it in onWrite, which transports raise on the writing thread.
bool sensitive_write_in_progress();

inline bool is_feature_based(FeatureProtocol protocol) {
    return protocol == FeatureProtocol::Hpp20 || protocol == FeatureProtocol::Verpp;
}

inline std::vector<Byte> padded_report(std::vector<Byte> report) {
    if (report.size() < kPaddedReportSize) {
        report.resize(kPaddedReportSize, Byte{0});
    }
    return report;
}

// The bytes of a report that a trace or a monitor copy may show: a sensitive one shows only its
// header.
inline std::vector<Byte> shown_bytes(const std::vector<Byte>& bytes, bool sensitive) {
    if (!sensitive) {
        return bytes;
    }
    return {bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), hidpp::kHeaderSize))};
}

inline std::string shown_hex(const std::vector<Byte>& bytes, bool sensitive) {
    const auto shown = shown_bytes(bytes, sensitive);
    return hex_bytes_lowercase(shown.data(), shown.size());
}

} // namespace devio::device_internal
