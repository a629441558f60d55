// A preference or host settings plist on disk, read whole and looked up as the settings do.

#include <cstddef>
#include <cstdint>

#include "FuzzHome.h"
#include "platform/defaults/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzzsupport::home().config() / "fuzz.plist";
    fuzzsupport::write_file(file, data, size);
    if (const auto root = platform::read_plist_dictionary(file)) {
        for (const auto& [key, value] : *root) {
            platform::plist_lookup(*root, {key, key});
            if (const auto* inner = value.dictionary()) {
                for (const auto& [innerKey, innerValue] : *inner) {
                    platform::plist_lookup(*root, {key, innerKey});
                }
            }
        }
    }
    return 0;
}
