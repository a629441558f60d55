#pragma once

#include <optional>
#include <string>
#include <vector>

namespace devio {

// The paired-device cache file "paired.xml" of the pairing filter: one "device" element per
// remembered Bluetooth device under the root "devices".
namespace paired_device_cache {

constexpr const char* kFileName = "paired.xml";
constexpr const char* kInterfaceBluetooth = "bluetooth";
constexpr const char* kInterfaceBlepp = "blepp";
constexpr const char* kInterfaceBleHidpp = "blehidpp";

struct Entry {
    std::string path;
    int pid = 0;
    std::string name;
    std::string radio;
    std::string interface;
};

// The file's text for these entries, in their order.
std::string document(const std::vector<Entry>& entries);

// The complete entries of a file's text, in file order (an entry missing an attribute is left out).
// None when the text is damaged: not well-formed, or a pid that is not a hexadecimal number of at
// most 64 bits. Every entry is checked before any is handed out.
std::optional<std::vector<Entry>> parse(std::string text);

} // namespace paired_device_cache
} // namespace devio
