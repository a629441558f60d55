// Runs a fuzz target outside libFuzzer: every file named on the command line, and every regular
// file inside a folder named there, goes through LLVMFuzzerTestOneInput once, in name order. A
// crash, a sanitizer report or a leak fails the run; an empty or missing corpus folder is an error
// so that a renamed folder is not replayed as nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

// Leak reports use the project's suppressions, as the other tests do.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" DFU_TEST_LSAN_SUPPRESSIONS;
}
// Undefined behaviour traps in the AddressSanitizer build: reported with its stack.
extern "C" const char* __asan_default_options() {
    return "handle_sigill=1";
}

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const fs::path& argument) {
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_directory(argument, error)) {
        for (const auto& entry : fs::directory_iterator(argument, error)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(argument, error)) {
        files.push_back(argument);
    }
    return files;
}

std::vector<std::uint8_t> content_of(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const auto files = inputs_of(argv[i]);
        if (files.empty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const auto& file : files) {
            std::fprintf(stderr, "replaying %s\n", file.c_str());
            const auto bytes = content_of(file);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
