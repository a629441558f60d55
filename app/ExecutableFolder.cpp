/*
 * Provides the folder that holds the executable. A folder set under the mutex takes precedence,
 * and otherwise the running executable's own folder is returned.
 */
#include "app/ExecutableFolder.h"

#include <mutex>

#include "kestr/util/src/process.h"

namespace executable_folder_detail {

std::mutex g_mutex;             // guards g_folder
std::filesystem::path g_folder; // empty: the running executable's

} // namespace executable_folder_detail

std::filesystem::path ExecutableFolder::get() {
    {
        std::lock_guard lock(executable_folder_detail::g_mutex);
        if (!executable_folder_detail::g_folder.empty()) {
            return executable_folder_detail::g_folder;
        }
    }
    // This runs outside the lock and only when no folder has been set.
    return kestr::util::process::executable_directory().string();
}

void ExecutableFolder::set(const std::filesystem::path& folder) {
    std::lock_guard lock(executable_folder_detail::g_mutex);
    executable_folder_detail::g_folder = folder;
}
