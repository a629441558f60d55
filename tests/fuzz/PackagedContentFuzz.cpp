// Packaged content as the older engine's repository deciphers it. The first byte chooses: even, the
// rest is a file as it lies on disk; odd, the rest is plain content that is packaged and then has
// one byte changed (the next two bytes say where, the third how; 0 changes nothing, and then the
// content must come back whole), so that the deciphering is reached past the tag, length and check.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "app/legacy/PackagingUtils.h"

namespace {

constexpr const char* kKey = "fuzzing key";
constexpr std::uint64_t kInitialisationVector = 0x0123456789ABCDEFull;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::FuzzInput input(data, size);
    const legacy::CPackagingUtils packaging(kKey, kInitialisationVector);
    unsigned plainLength = 0;
    if ((input.byte() & 1) == 0) {
        const auto file = input.rest();
        packaging.DecryptContent(file.data(), static_cast<unsigned>(file.size()), &plainLength);
        return 0;
    }
    const std::size_t low = input.byte();
    const std::size_t at = low | std::size_t{input.byte()} << 8;
    const std::uint8_t change = input.byte();
    const auto plain = input.rest();
    unsigned packagedLength = 0;
    const auto packaged =
        packaging.EncryptContent(plain.data(), static_cast<unsigned>(plain.size()), &packagedLength);
    if (!packaged) {
        __builtin_trap();
    }
    packaged[at % packagedLength] ^= change;
    const auto back = packaging.DecryptContent(packaged.get(), packagedLength, &plainLength);
    if (change == 0 &&
        (!back || plainLength != plain.size() || !std::equal(plain.begin(), plain.end(), back.get()))) {
        __builtin_trap();
    }
    return 0;
}
