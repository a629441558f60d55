/*
 * Finds the per-user folder for the device library's persistent data under Application Support and
 * hands it to the library. When the folder cannot be found or made, it logs the failure and leaves
 * the library's setting untouched.
 */
#include "app/update/cDevioCache.h"

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>

#include "app/logging/xLog.h"
#include "app/update/UpdateTrace.h"
#include "devio/Source/cdevio_impl.h"
#include "kestr/util/src/platform.h"
#include "platform/folders/UserFolders.h"

namespace c_devio_cache_detail {

// The macOS search-path query for the user's Application Support folder.
constexpr unsigned long kApplicationSupportDirectory = 14;
constexpr unsigned long kUserDomain = 1;
constexpr const char* kMakerFolder = "Kestr";

} // namespace c_devio_cache_detail

std::string cDevioCache::app_name() {
    return "Quillmere";
}

std::string cDevioCache::devio_cache_name() {
    return "devio_cache";
}

// Joins base, maker folder, app name and cache name into one path, or returns empty when the
// directory query gives nothing, so callers must check for empty.
std::string cDevioCache::GetDevioCacheFolder() {
    const std::string base = kestr::util::platform::query_directory(
        c_devio_cache_detail::kApplicationSupportDirectory, c_devio_cache_detail::kUserDomain);
    if (base.empty()) {
        return {};
    }
    return (boost::filesystem::path(base) / c_devio_cache_detail::kMakerFolder / app_name() /
            devio_cache_name())
        .string();
}

// InitializeDevio calls this once per process, under m_devioMutex, before turning the library's
// switches on.
void cDevioCache::ConfigureDevioCache() {
    const std::string folder = GetDevioCacheFolder();
    // Never a folder relative to wherever the process happens to run; the user's data stays the user's.
    if (folder.empty() || !platform::create_folders(folder)) {
        // An empty path never reached create_folders, so ENOENT is reported; otherwise errno is
        // read right after the failed call, before logging can change it.
        const int error = folder.empty() ? ENOENT : errno;
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Failed to create devio persistent data folder, \"%s\". Error:%s\n", folder.c_str(),
                  std::strerror(error));
        return;
    }
    devio::cdevio.persistent_data_directory(folder);
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Devio persistent folder set to: %s\n",
              folder.c_str());
}
