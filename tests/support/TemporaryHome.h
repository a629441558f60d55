#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh private folder standing in for the user's home: HOME, the XDG base folders, the runtime
// folder (mode 0700, as the session makes it) and GoogleTest's scratch folder (TEST_TMPDIR, which
// testing::TempDir() names) point into it while the object lives, and it is removed with everything
// in it afterwards. Test processes running side by side therefore never share a scratch file. The variables
// are restored to their previous values on destruction.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }
    std::filesystem::path config() const { return home() / ".config"; }
    std::filesystem::path data() const { return home() / ".local/share"; }
    std::filesystem::path state() const { return home() / ".local/state"; }
    std::filesystem::path cache() const { return home() / ".cache"; }
    std::filesystem::path runtime() const { return m_root / "runtime"; }
    std::filesystem::path scratch() const { return m_root / "tmp"; }

    // The environment variables pointed into the folder.
    static constexpr size_t kVariableCount = 7;

private:
    std::filesystem::path m_root;
    struct Saved {
        std::string name;
        bool present;
        std::string value;
    };
    Saved m_saved[kVariableCount];
};

} // namespace testsupport
