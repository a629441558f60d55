#pragma once

#include <filesystem>

// The folder of the running executable, which holds "settings.ini" and, in a bundle, is its bin
// folder. Tests point it at a copied bundle.
class ExecutableFolder {
public:
    // The folder set last, else the one of /proc/self/exe (empty when it cannot be read).
    static std::filesystem::path get();
    // An empty path goes back to the running executable's folder.
    static void set(const std::filesystem::path& folder);
};
