// The "settings.ini" beside the executable, read for the host the updater belongs to.

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzHome.h"
#include "app/ExecutableFolder.h"
#include "app/Settings.h"
#include "devio/Source/Logging/NoDestructor.h"

// A serialised value may name a GUI type (a picture, a font), which Qt makes only inside a GUI
// application, as the program has one: without it Qt aborts. Its arguments are its own, so that
// Qt takes none of the fuzzer's. It lives until the process ends: the offscreen platform never
// deletes its screen, which would leak were the application destroyed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_settings_ini";
    static char* argv[] = {name, nullptr};
    static xlog_support::NoDestructor<QGuiApplication> application(argc, argv);
    return 0;
}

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
