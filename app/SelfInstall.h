#pragma once

#include <filesystem>
#include <string>

// The application bundle: a folder "Quillmere" holding bin/kestrane_dfu.
extern const char* const kBundleFolderName;
extern const char* const kBundleExecutableFolder;
extern const char* const kBundleProgramName;

// The running bundle: the executable folder's parent when shaped as a bundle, else empty.
std::filesystem::path running_bundle();

// Copies the running bundle into the user's Applications folder, replacing an installed copy only
// once the new one is complete, and gives the installed copy its desktop entry. True when installed,
// or when running from the installed copy.
bool install();

// The installed copy's executable folder, or an empty string when there is none.
std::wstring get_installed_app_location();

// UTF-8 text as 32-bit characters, no byte-order mark.
std::wstring to_wstring(const std::string& text);
