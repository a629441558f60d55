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

// Where every copy of a program of one user meets, named from the user alone and never from the
// environment: a copy started in the desktop's terminal, one over ssh and one from `su -` agree on it,
// whatever their XDG_RUNTIME_DIR or TMPDIR.
struct RuntimeFolders {
    std::filesystem::path session; // /run/user/<uid>: taken while it exists and is private, never made
    std::filesystem::path fixed;   // /tmp/<name>-<uid>: always taken, made when missing
};

RuntimeFolders runtime_folders(const std::string& name);

} // namespace platform
