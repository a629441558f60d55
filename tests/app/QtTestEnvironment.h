#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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
class QtTestEnvironment : public OwnTmpdir {
public:
    QtTestEnvironment() : m_application(std::make_unique<QApplication>(m_argc, m_argv)) {}

private:
    int m_argc = 1;
    char m_name[16] = "kestrane_dfu";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};

} // namespace testsupport
