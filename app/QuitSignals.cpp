/*
 * Turns SIGTERM, SIGINT and SIGHUP into window close requests through a pipe. The handler writes
 * one byte per signal into the non-blocking write end, a QSocketNotifier on the read end wakes the
 * event loop, and handlePending drains the bytes and calls close. The global write end is set only
 * once the pipe exists. The destructor restores the old handlers and clears it before closing both
 * ends, so a later signal finds -1.
 */
#include "app/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QWidget>
#include <atomic>
#include <cerrno>

#include "app/logging/xLog.h"

namespace quit_signals_detail {

constexpr const char* kTag = "main";
constexpr unsigned kInfo = 2;

// The pipe's writing end for the handler; -1 while no QuitSignals lives. Lock-free, so the
// handler may read it.
std::atomic<int> g_writeEnd{-1};

extern "C" void onQuitSignal(int signal) {
    // write may change errno; restoring it hides the handler from the interrupted code.
    const int savedErrno = errno;
    // The three signal numbers fit in one byte, so each request is a single byte.
    const auto number = static_cast<unsigned char>(signal);
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        // A full pipe already holds a request: this one may be lost.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace quit_signals_detail

QuitSignals::QuitSignals(QWidget* window) : m_window(window) {
    int ends[2];
    // O_NONBLOCK keeps the handler from blocking on a full pipe and lets handlePending's loop stop
    // once it is empty. On failure both ends stay -1 and the destructor does nothing.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        DFU_TRACE(quit_signals_detail::kTag, quit_signals_detail::kInfo,
                  "Cannot watch for quit signals: no pipe (errno %d).\n", errno);
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    quit_signals_detail::g_writeEnd = m_writeEnd;
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { handlePending(); });

    struct sigaction action {};
    action.sa_handler = &quit_signals_detail::onQuitSignal;
    // SA_RESTART resumes system calls the signal interrupts; the mask blocks all three signals
    // while the handler runs, so it does not nest.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
}

QuitSignals::~QuitSignals() {
    if (m_readEnd < 0) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    quit_signals_detail::g_writeEnd = -1;
    m_notifier.reset();
    ::close(m_readEnd);
    ::close(m_writeEnd);
}

// Each request closes the window as its own close button would.
void QuitSignals::handlePending() {
    unsigned char number = 0;
    // Reads until the non-blocking pipe is empty, so several queued signals are handled in one
    // activation.
    while (::read(m_readEnd, &number, 1) == 1) {
        DFU_TRACE(quit_signals_detail::kTag, quit_signals_detail::kInfo, "Quit requested by signal %d.\n",
                  static_cast<int>(number));
        // close returns false when the close event is refused; that request is then used up and
        // the program keeps running.
        if (!m_window->close()) {
            DFU_TRACE(quit_signals_detail::kTag, quit_signals_detail::kInfo,
                      "Quit refused: firmware is being written.\n");
        }
    }
}
