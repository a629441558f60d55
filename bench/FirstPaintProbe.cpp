// Built into both programs the window benchmark starts: the updater (the benchmark's build of it) and
// the bare window. When the benchmark hands the program a pipe as file descriptor 3, the probe writes
// there, once, the monotonic time in nanoseconds at which the first window shown had been painted:
// the first paint event of a widget in a visible window, reported from the next pass of the event
// loop, once the frame is on its way to the screen. Without that descriptor it writes nothing.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kReportDescriptor = 3;
constexpr long long kNanosecondsPerSecond = 1000000000LL;

class FirstPaintProbe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window()->isVisible()) {
                m_seen = true;
                QTimer::singleShot(0, this, &FirstPaintProbe::report);
            }
        }
        return false;
    }

private:
    void report() const {
        if (::fcntl(kReportDescriptor, F_GETFD) == -1) {
            return;
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        ::dprintf(kReportDescriptor, "%lld\n", now.tv_sec * kNanosecondsPerSecond + now.tv_nsec);
        ::close(kReportDescriptor);
    }

    bool m_seen = false;
};

std::unique_ptr<FirstPaintProbe>& probe() {
    static std::unique_ptr<FirstPaintProbe> installed;
    return installed;
}

// Runs when the program makes its application object.
void install_probe() {
    probe() = std::make_unique<FirstPaintProbe>();
    QCoreApplication::instance()->installEventFilter(probe().get());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
