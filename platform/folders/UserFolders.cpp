/*
 * Maps each user folder onto its XDG variable, or onto a fallback below HOME, reading the
 * environment on every call; it also makes folder chains for callers.
 */
#include "platform/folders/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace platform {

namespace {

struct Mapping {
    UserFolder folder;
    const char* variable; // XDG base variable, or null
    const char* fallback; // below HOME
};

constexpr Mapping kMappings[] = {
    {UserFolder::Logs, "XDG_STATE_HOME", ".local/state"},
    {UserFolder::ApplicationSupport, "XDG_DATA_HOME", ".local/share"},
    {UserFolder::Caches, "XDG_CACHE_HOME", ".cache"},
    {UserFolder::Preferences, "XDG_CONFIG_HOME", ".config"},
    {UserFolder::Applications, nullptr, ".local/opt"},
};

std::filesystem::path absolute_variable(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    // A relative or empty value is ignored, as is a null name, which the Applications entry uses
    // to go straight to HOME.
    if (!value || value[0] != '/') {
        return {};
    }
    return value;
}

} // namespace

std::filesystem::path home_folder() {
    return absolute_variable("HOME");
}

std::filesystem::path user_folder(UserFolder folder) {
    for (const Mapping& mapping : kMappings) {
        if (mapping.folder != folder) {
            continue;
        }
        if (auto base = absolute_variable(mapping.variable); !base.empty()) {
            return base;
        }
        auto home = home_folder();
        return home.empty() ? home : home / mapping.fallback;
    }
    // A folder missing from the table has no path.
    return {};
}

bool create_folders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) {
        return false;
    }
    std::filesystem::path partial;
    // Each prefix is made in turn: "/a/b" tries "/", then "/a", then "/a/b", and an existing one
    // is passed over.
    for (const auto& element : folder) {
        partial /= element;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    // The final stat follows links, so a link to a folder counts as the folder existing.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace platform
