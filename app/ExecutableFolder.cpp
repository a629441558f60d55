#include "app/ExecutableFolder.h"

#include <mutex>

#include "kestr/util/src/process.h"

namespace {

std::mutex g_mutex;             // guards g_folder
std::filesystem::path g_folder; // empty: the running executable's

} // namespace

std::filesystem::path ExecutableFolder::get() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_folder.empty()) {
            return g_folder;
        }
    }
    return kestr::util::process::executable_directory().string();
}

void ExecutableFolder::set(const std::filesystem::path& folder) {
    std::lock_guard lock(g_mutex);
    g_folder = folder;
}
