#pragma once

#include <cstdint>
#include <vector>

#include "app/legacy/FirmwareRepository.h"
#include "app/legacy/PackagingUtils.h"

namespace legacy {

// The repository on the file system, rooted at the worker's firmware folder. It offers no upgrade
// of its own: the caller names the files to load.
class FSRepository : public FirmwareRepository {
public:
    static constexpr std::size_t kPathSize = SFirmware::kPathSize;

    explicit FSRepository(const char* path);

    int IsFirmwareUpgradeAvailable(FirmwareVersion current, SFirmware* out, UpgradeType type) override;
    ML_STATUS GetFirmware(SFirmware* firmware) override;

    // Reads the whole of the record's file into data and size; false when it cannot be opened or
    // read whole.
    bool ReadFirmwareData(SFirmware* firmware);
    void GetAllPackages(FirmwareVersion current, std::vector<SFirmware>& packages);
    // Whether the image may be installed over the current firmware.
    bool RunMetadataCheck(SFirmware& image, FirmwareVersion& current, const char* unused);
    int ReadIniContent(SFirmware& image, const char* text);
    // "NAME_major_minor_build" (hexadecimal) into out's version; 1, or 0 when a piece is missing.
    int ParseIniFileName(char* fileName, SFirmware& out);
    // Creates a fresh private temporary file (kPathSize room in out); 1, or 0.
    int GetTemporaryFile(char* out);
    // Unpacks a packaged-content file into a fresh temporary file whose path goes to outPath
    // (kPathSize room); false when the file is missing, empty or damaged.
    bool DecipherFile(const CPackagingUtils& packaging, const char* path, char* outPath);

    const char* Path() const { return m_path; }

private:
    char m_path[kPathSize] = {};
};

} // namespace legacy
