// The version answers of a receiver's HID bootloader as the older engine reads them: the bootloader
// version (0x90) read when the bootloader arrives, and the firmware version text of the 0x50 and
// 0xA0 answers, of which the engine takes the 28 data bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/legacy/DFUPureHid.h"
#include "app/legacy/HidDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    legacy::FirmwareVersion bootloader;
    if (legacy::ParseBootloaderVersion(data, size, bootloader)) {
        bootloader.BootloaderText();
    }
    char text[legacy::HidDFUCommand::kDataSize + 1] = {};
    std::memcpy(text, data, std::min(size, legacy::HidDFUCommand::kDataSize));
    legacy::CDFUPureHid engine(0);
    legacy::FirmwareVersion firmware;
    engine.ParseFWString(text, &firmware);
    firmware.Text();
    return 0;
}
