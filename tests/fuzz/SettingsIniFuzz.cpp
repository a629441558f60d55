// The "settings.ini" beside the executable, read for the host the updater belongs to.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzHome.h"
#include "app/ExecutableFolder.h"
#include "app/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // QSettings keeps a file it parsed while the file's size and time stay the same, so two inputs
    // written within one clock tick could read as one: every input has a folder of its own.
    static std::uint64_t inputs = 0;
    const auto folder = fuzzsupport::home().root() / "bin" / std::to_string(inputs++);
    fuzzsupport::write_file(folder / g_setting_config_file, data, size);
    ExecutableFolder::set(folder);
    Settings().getHost();
    std::filesystem::remove_all(folder);
    return 0;
}
