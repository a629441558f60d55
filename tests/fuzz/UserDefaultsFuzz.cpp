// A domain's user defaults file, read for one key in each of the kinds the program asks for.

#include <cstddef>
#include <cstdint>

#include "FuzzHome.h"
#include "platform/defaults/UserDefaults.h"

namespace {

constexpr const char* kDomain = "fuzz";
constexpr const char* kKey = "key";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::home();
    const platform::UserDefaults defaults(kDomain);
    fuzzsupport::write_file(defaults.path(), data, size);
    defaults.read_bool(kKey);
    defaults.read_integer(kKey);
    defaults.read_real(kKey);
    defaults.read_string(kKey);
    return 0;
}
