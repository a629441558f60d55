#pragma once

#include <string>

// The folder in which the device library keeps its files: the user's Application Support folder,
// then "Kestr", the application's name and the cache's name.
class cDevioCache {
public:
    // Creates the folder with its parents and hands it to the device library; a folder that cannot
    // be made is traced and not handed on.
    static void ConfigureDevioCache();
    // Empty when the user's base folder is unknown.
    static std::string GetDevioCacheFolder();
    static std::string app_name();
    static std::string devio_cache_name();
};
