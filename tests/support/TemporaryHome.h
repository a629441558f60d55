#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh private folder standing in for the user's home: HOME, the XDG base folders and the
// runtime folder (mode 0700, as the session makes it) point into it while the object lives, and it
// is removed with everything in it afterwards. The variables are restored to their previous values
// on destruction.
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

private:
    std::filesystem::path m_root;
    struct Saved {
        std::string name;
        bool present;
        std::string value;
    };
    Saved m_saved[6];
};

} // namespace testsupport
