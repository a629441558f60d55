#pragma once

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

namespace testsupport {

// Qt's xcb platform loads a GL driver at start for OpenGL, which the window never draws with, and
// unloads it at exit: the driver's once-only allocations are then unreachable and LeakSanitizer
// reports them. Test processes and the programs they start therefore run without Qt's GL
// integration, and a run that mapped a GL driver anyway fails, naming it.
inline constexpr const char* kGlIntegrationVariable = "QT_XCB_GL_INTEGRATION";
inline constexpr const char* kNoGlIntegration = "none";

// Call before the application object is built. A run that names an integration keeps it, so that
// the check below can be seen to fail.
inline void run_without_gl_integration() {
    ::setenv(kGlIntegrationVariable, kNoGlIntegration, 0);
}

// File names of GL's vendor side: drivers, their vendor libraries and the EGL loader. The dispatch
// libraries (libGL, libGLX, libGLdispatch) are not among them: Qt's GUI library links them, so
// every Qt process maps them.
inline constexpr std::string_view kGlDriverPrefixes[] = {"libGLX_", "libEGL", "libglapi", "libgallium"};
inline constexpr std::string_view kDriModuleSuffix = "_dri.so";

inline bool names_gl_driver(std::string_view file) {
    for (std::string_view prefix : kGlDriverPrefixes) {
        if (file.starts_with(prefix)) {
            return true;
        }
    }
    return file.find(kDriModuleSuffix) != std::string_view::npos;
}

// The GL drivers this process has mapped now, by file name, each once: empty when none. A driver
// Qt unloads at exit leaves its vendor library mapped, so this still tells after the run.
inline std::set<std::string> mapped_gl_drivers() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> drivers;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && names_gl_driver(std::string_view(line).substr(slash + 1))) {
            drivers.insert(line.substr(slash + 1));
        }
    }
    return drivers;
}

// Empty when the run mapped no GL driver; else what the run says before it fails.
inline std::string gl_drivers_report() {
    const std::set<std::string> drivers = mapped_gl_drivers();
    if (drivers.empty()) {
        return {};
    }
    std::string report = "GL drivers were loaded:";
    for (const std::string& driver : drivers) {
        report += " " + driver;
    }
    return report + " (tests run with " + kGlIntegrationVariable + "=" + kNoGlIntegration +
           ": a driver unloaded at exit leaves allocations that LeakSanitizer reports)";
}

} // namespace testsupport
