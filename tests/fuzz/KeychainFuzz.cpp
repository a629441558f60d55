// The analytics store's password item in the keychain, read back through the secure storage: the
// item file is whatever lies on disk. The item is made once by the store itself, so its place is
// the store's own; every input then replaces its bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "AnalyticsSupport.h"
#include "FuzzHome.h"
#include "vorlat/encryption/vorlat_encryption_password.h"

namespace {

std::filesystem::path find_item() {
    const auto root = fuzzsupport::home().root();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "secure_storage") {
            return entry.path();
        }
    }
    return {};
}

const std::filesystem::path& item() {
    static const std::filesystem::path path = [] {
        kestr::vorlat::encryption::vorlat_encryption_password made(true);
        auto found = find_item();
        if (found.empty()) {
            std::abort(); // the store has no item to fuzz
        }
        return found;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silence_analytics_log();
    item();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::write_file(item(), data, size);
    kestr::vorlat::encryption::vorlat_encryption_password password(false);
    password.retrieve_password();
    return 0;
}
