// Runs a fuzz target outside libFuzzer: every file named on the command line, and every regular
// file inside a folder named there, goes through LLVMFuzzerTestOneInput once, in name order. A
// crash, a sanitizer report or a leak fails the run; an empty or missing corpus folder is an error
// so that a renamed folder is not replayed as nothing. So does an input whose threads outlive it
// (in a fuzzing run of thousands of inputs they would pile up).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "InputThreads.h"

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
    // Threads that live as long as the process (a shared job queue, say) start with the first input:
    // the count it leaves is the one every later input returns to. A target whose later inputs can
    // grow such a queue starts its threads in LLVMFuzzerInitialize.
    std::optional<std::size_t> threads;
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
            if (threads && !fuzzsupport::threads_end(*threads)) {
                std::fprintf(stderr, "%zu threads still run %lld s after %s, %zu after the first input\n",
                             fuzzsupport::thread_count(),
                             static_cast<long long>(fuzzsupport::kThreadsEndBound.count()), file.c_str(), *threads);
                return 1;
            }
            if (!threads) {
                threads = fuzzsupport::thread_count();
            }
            ++replayed;
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", replayed);
    return replayed > 0 ? 0 : 1;
}
