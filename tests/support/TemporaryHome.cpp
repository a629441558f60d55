/*
 * Creates a private folder with mkdtemp and saves the seven variables before pointing them at
 * folders inside it; the destructor restores or unsets each variable and then removes the folder.
 */
#include "support/TemporaryHome.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                      "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TEST_TMPDIR"};
// Keeps the list in step with the size of m_saved.
static_assert(std::size(kVariables) == TemporaryHome::kVariableCount);
constexpr std::filesystem::perms kRuntimeMode = std::filesystem::perms::owner_all;

std::filesystem::path make_private_folder() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; otherwise /tmp is used.
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/dfu-test-home-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return pattern;
}

} // namespace

TemporaryHome::TemporaryHome() : m_root(make_private_folder()) {
    for (size_t i = 0; i < std::size(kVariables); ++i) {
        const char* old = std::getenv(kVariables[i]);
        // Saved before any setenv below, so the destructor restores the values from before the
        // object.
        m_saved[i] = Saved{kVariables[i], old != nullptr, old ? old : ""};
    }
    std::filesystem::create_directories(home());
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    setenv("XDG_STATE_HOME", state().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    std::filesystem::create_directories(runtime());
    // Set explicitly to 0700, whatever the process umask gave the new folder.
    std::filesystem::permissions(runtime(), kRuntimeMode);
    setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    std::filesystem::create_directories(scratch());
    setenv("TEST_TMPDIR", scratch().c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    for (const Saved& saved : m_saved) {
        if (saved.present) {
            setenv(saved.name.c_str(), saved.value.c_str(), 1);
        } else {
            unsetenv(saved.name.c_str());
        }
    }
    std::error_code ignored;
    // Errors are ignored, so a destructor never throws.
    std::filesystem::remove_all(m_root, ignored);
}

} // namespace testsupport
