#pragma once

#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <memory>

class QWidget;

// The system's requests to quit (SIGTERM, SIGINT, SIGHUP) take the window's own close path on the
// GUI thread: refused while firmware is being written, a clean quit otherwise. The handler only
// writes the signal's number into a pipe that the event loop watches. While it lives it holds the
// three signals; the previous handlers come back when it ends. One at a time in a process.
class QuitSignals {
public:
    explicit QuitSignals(QWidget* window);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

    void handlePending();

    QWidget* m_window; // not owned: lives longer
    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::array<struct sigaction, kSignals.size()> m_previous{};
};
