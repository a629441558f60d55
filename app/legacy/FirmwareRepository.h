#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/legacy/FirmwareVersion.h"
#include "app/legacy/MLTypes.h"

namespace legacy {

// Three-part version (major, minor, build) of an engine or a firmware bound.
struct VersionTriple {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;

    bool IsZero() const { return major == 0 && minor == 0 && build == 0; }
    auto operator<=>(const VersionTriple&) const = default;
};

// One firmware file and its metadata. The tuning fields override the engine's defaults when
// nonzero (see TuningValue in DFUConfiguration.h).
struct SFirmware {
    static constexpr std::size_t kPathSize = 512;

    FirmwareVersion version;
    std::unique_ptr<std::uint8_t[]> data; // the file's bytes once loaded
    std::uint32_t size = 0;
    char file[kPathSize] = {};
    VersionTriple minEngineVersion;
    VersionTriple minFirmwareVersion;
    VersionTriple maxFirmwareVersion; // reset-to-oldest: the newest firmware it may replace
    std::uint32_t maxSinglePacketAttempts = 0;
    std::uint32_t maxCrcTimeMs = 0;
    std::uint32_t maxUsbEnumerationTimeMs = 0;
    std::uint32_t pingDelayMs = 0;
    std::uint32_t maxDfuAckTimeMs = 0;
    std::uint32_t totalAcceptableDelayMs = 0;
    std::uint32_t maxRestarts = 0;
};

// The question the worker asks the repository.
enum UpgradeType : int {
    UPGRADE_NORMAL = 0,
    UPGRADE_RESET_TO_OLDEST = 2,
};

// Where the worker gets firmware from.
class FirmwareRepository {
public:
    virtual ~FirmwareRepository() = default;
    // Nonzero when an image fits the question; it then fills out.
    virtual int IsFirmwareUpgradeAvailable(FirmwareVersion current, SFirmware* out, UpgradeType type) = 0;
    // Loads the record's file into data and size; ML_STATUS.
    virtual ML_STATUS GetFirmware(SFirmware* firmware) = 0;

    // The question's kind for the metadata check: 1 at start, 2 for reset to oldest.
    static std::atomic<std::uint32_t> g_UpgradeType;
};

} // namespace legacy
