// The system's requests to quit, on the window.

#include <QApplication>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

#include "app/QuitSignals.h"
#include "support/Eventually.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/WizardFixture.h"

namespace quit_signals_test {

using testsupport::WizardTest;

class QuitSignalsTest : public WizardTest {
protected:
    QuitSignalsTest() { testsupport::traceToFile(); }
};

// The signal reaches this process and is handled by the event loop: the window closes as its
// close button would close it, and stays open while firmware is being written.
TEST_F(QuitSignalsTest, EachQuitSignalClosesTheWindowUnlessFirmwareIsBeingWritten) {
    struct Row {
        AppState state;
        bool closes;
    };
    const Row rows[] = {
        {AppStateWelcome, true},
        {AppStateTurnDeviceOnOff, true},
        {AppStateUpdatingKeyboard, false},
        {AppStateUpdatingReceiver, false},
    };
    int refusals = 0;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << "signal " << signal << " in " << MainWidget::StateToStr(row.state));
            auto window = makeWindow();
            window->show();
            window->setState(row.state);
            const QuitSignals quitSignals(window.get());
            ASSERT_EQ(::raise(signal), 0);
            if (row.closes) {
                EXPECT_TRUE(testsupport::eventually([&] {
                    QApplication::processEvents();
                    return !window->isVisible();
                }));
            } else {
                ++refusals;
                ASSERT_TRUE(testsupport::eventually([&] {
                    QApplication::processEvents();
                    return testsupport::dfuTraced("Quit refused: firmware is being written.") == refusals;
                }));
                EXPECT_TRUE(window->isVisible());
            }
        }
    }
}

} // namespace quit_signals_test
