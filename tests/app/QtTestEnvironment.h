#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// LeakSanitizer's, when the process has it.
extern "C" void __lsan_ignore_object(const void* object) __attribute__((weak));

namespace testsupport {

// The test's own TMPDIR, inside its temporary home.
class OwnTmpdir {
public:
    OwnTmpdir() : m_tmp(std::filesystem::path(std::getenv("HOME")) / "tmp") {
        std::filesystem::create_directories(m_tmp);
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
    }

    const std::filesystem::path& tmp() const { return m_tmp; }

private:
    std::filesystem::path m_tmp;
};

// What every Qt test of the shell starts with: its own TMPDIR and an application object.
//
// Qt's offscreen platform never deletes its screens (tests/lsan.supp). The leak check suppresses
// them, but matching a suppression starts the symbolizer, a quarter to a half of a short Qt test's
// time under AddressSanitizer: the screens are marked instead as meant to live until the process
// ends, with all they hold.
class QtTestEnvironment : public OwnTmpdir {
public:
    QtTestEnvironment() : m_application(std::make_unique<QApplication>(m_argc, m_argv)) {
        if (__lsan_ignore_object != nullptr) {
            for (const QScreen* screen : QGuiApplication::screens()) {
                __lsan_ignore_object(screen);
            }
        }
    }

private:
    int m_argc = 1;
    char m_name[16] = "kestrane_dfu";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

} // namespace testsupport
