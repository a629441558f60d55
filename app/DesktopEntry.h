#pragma once

#include <filesystem>

// Gives the program at `executable` a desktop entry and an icon in the user's data folder
// ($XDG_DATA_HOME/applications and $XDG_DATA_HOME/icons/hicolor), so that the desktop's launcher
// finds it by its name. Each file is written beside its place and renamed into it; true when both
// are in place.
bool install_desktop_entry(const std::filesystem::path& executable);
