// The Ostra host's settings file, read as the window reads it for its look and its language while
// the program runs from inside that host's installation.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "FuzzHome.h"
#include "app/CustomUISetting.h"
#include "app/ExecutableFolder.h"
#include "app/OstraHost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool inside = [] {
        fuzzsupport::home();
        const std::string installation = OstraHost::installationPath();
        if (!installation.empty()) {
            ExecutableFolder::set(std::filesystem::path(installation) / "Contents/MacOS");
        }
        return !installation.empty();
    }();
    const std::string settings = OstraHost::settingsFilePath();
    if (!inside || settings.empty()) {
        return 0;
    }
    fuzzsupport::write_file(settings, data, size);
    CustomUISetting look;
    look.getAsOstraHost();
    look.getOstraHostLanguage();
    return 0;
}
