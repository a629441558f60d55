// The pairing filter's "paired.xml": parsed, and the entries it accepts written back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "devio/Source/PairedDeviceCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cache = devio::paired_device_cache;
    if (const auto entries = cache::parse(std::string(reinterpret_cast<const char*>(data), size))) {
        cache::parse(cache::document(*entries));
    }
    return 0;
}
