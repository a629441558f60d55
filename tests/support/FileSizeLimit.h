#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

// While it lives, no file of the process grows past `bytes`: a write that would fails part-way with
// EFBIG, as one on a full disk fails with ENOSPC, whoever runs the test. It holds for every file the
// process writes meanwhile, captured output and trace logs included.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_previousHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        m_active = m_active && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (m_active) {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        }
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (a hard limit below it).
    bool active() const { return m_active; }

private:
    void (*m_previousHandler)(int);
    rlimit m_saved{};
    bool m_active = false;
};

} // namespace testsupport
