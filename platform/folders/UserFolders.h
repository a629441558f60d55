#pragma once

#include <filesystem>
#include <sys/types.h>

namespace platform {

// The user's folders as this system knows them from macOS, mapped onto their Linux places.
enum class UserFolder {
    Logs,               // ~/Library/Logs                 -> ${XDG_STATE_HOME:-~/.local/state}
    ApplicationSupport, // ~/Library/Application Support  -> ${XDG_DATA_HOME:-~/.local/share}
    Caches,             // ~/Library/Caches               -> ${XDG_CACHE_HOME:-~/.cache}
    Preferences,        // ~/Library/Preferences          -> ${XDG_CONFIG_HOME:-~/.config}
    Applications,       // /Applications, ~/Applications  -> ~/.local/opt
};

// The folder's path, read from the environment on every call. An XDG variable that is unset, empty
// or relative is ignored; without an absolute HOME the result is empty: an empty path means
// "no folder", never the working folder.
std::filesystem::path user_folder(UserFolder folder);

// The user's home folder: HOME when it is absolute, else empty.
std::filesystem::path home_folder();

// Creates the folder and any missing parents; newly made folders get the mode (less the umask).
// An empty path fails. Returns true when the folder exists afterwards.
bool create_folders(const std::filesystem::path& folder, mode_t mode = 0700);

} // namespace platform
