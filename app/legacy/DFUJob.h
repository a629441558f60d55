#pragma once

#include <cstdint>
#include <memory>

#include "app/legacy/DFUProtocol.h"
#include "app/legacy/FirmwareRepository.h"
#include "app/legacy/MLTypes.h"

namespace legacy {

enum DFUOperations : int {
    DFUOP_WIRELESS_DFU = 0,
    DFUOP_RECEIVER_DFU = 1,
    DFUOP_RECEIVER_RECOVERY = 2,
    DFUOP_PAIRED_RECOVERY = 3,
    DFUOP_UNPAIRED_RECOVERY = 4,
    DFUOP_FORCED_WIRELESS_DFU = 5,
    DFUOP_FORCED_RECEIVER_DFU = 6,
    DFUOP_RESET_TO_OLDEST_DFU = 7,
};

// The record of one update operation, kept until the next one starts. Its protocol engine and the
// loaded image bytes go with it.
struct DFUJob {
    static constexpr std::size_t kPathSize = SFirmware::kPathSize;

    DFUOperations operation = DFUOP_WIRELESS_DFU;
    SFirmware firmware;
    SFirmware signature;
    ML_HANDLE handle = 0;
    ML_DEVICEINFO deviceInfo{};
    std::unique_ptr<DFUProtocol> protocol;
    std::uint32_t silent = 0;
    char firmwarePath[kPathSize] = {};
    char signaturePath[kPathSize] = {};
    std::uint32_t hasSignature = 0;
};

} // namespace legacy
