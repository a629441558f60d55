#pragma once

#include <filesystem>
#include <string>

#include "platform/folders/FileDescriptor.h"

namespace platform {

// A folder only this user can reach, held open: later files are opened relative to the descriptor,
// so the folder cannot be swapped after it was checked.
struct PrivateFolder {
    std::filesystem::path path;
    FileDescriptor descriptor; // not valid when the folder was refused
    std::string refusal;       // why it was refused; empty when it is open

    bool isOpen() const { return descriptor.valid(); }
};

// `folder` when it is a real folder (no symbolic link) owned by this user and closed to the group
// and others. With `make`, a missing folder is made first (missing parents too, mode 0700). An empty
// path is refused, never taken for the working folder.
PrivateFolder open_private_folder(const std::filesystem::path& folder, bool make);

// The user's folder for files that matter only while a program runs: $XDG_RUNTIME_DIR when it is set
// to an absolute path of a private folder, else the fixed folder /tmp/<name>-<uid>, made when
// missing. Never under $TMPDIR, so every copy of a program of this user finds the same folder.
PrivateFolder runtime_folder(const std::string& name);

} // namespace platform
