#include "support/WizardDriver.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/MainWidget.h"
#include "devio/Source/Logging/LogLines.h"
#include "support/Eventually.h"

// The window's state and texts as the driver reads them, on the GUI thread.
class MainWidgetProbe {
public:
    static AppState state(const MainWidget& window) { return static_cast<AppState>(window.m_state.load()); }
    static QString header(const MainWidget& window) { return window.m_headerLabel->text(); }
    static QString body(const MainWidget& window) { return window.m_bodyLabel->text(); }
};

namespace testsupport {

namespace {

// The window's line for each state it switches to.
constexpr const char* kStateLine = "Switching to '";

// GUI thread: the wizard's window while the program runs.
MainWidget* wizardWindow() {
    if (QCoreApplication::instance() == nullptr) {
        return nullptr;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWidget*>(widget)) {
            return window;
        }
    }
    return nullptr;
}

// GUI thread: the button of the window that reads `text` and can be clicked now.
QPushButton* clickableButton(MainWidget& window, const QString& text) {
    if (!window.isVisible() || !window.isEnabled() || text == QLatin1String(kCloseTheWindow)) {
        return nullptr;
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible() && button->isEnabled()) {
            return button;
        }
    }
    return nullptr;
}

// Whether the window offers what `text` names now: that button, or its own close.
bool offers(MainWidget& window, const QString& text) {
    if (text == QLatin1String(kCloseTheWindow)) {
        return window.isVisible();
    }
    return clickableButton(window, text) != nullptr;
}

} // namespace

WizardDriver::WizardDriver(std::string row, std::optional<std::filesystem::path> pictures,
                           std::chrono::milliseconds pace)
    : m_row(std::move(row)), m_pictures(std::move(pictures)), m_pace(pace) {}

template <typename Call>
bool WizardDriver::onGuiThread(Call&& call) {
    if (m_ended) {
        return false;
    }
    bool ran = false;
    QMetaObject::invokeMethod(
        &m_gate, [&] { ran = call(); }, Qt::BlockingQueuedConnection);
    return ran;
}

std::optional<std::size_t> WizardDriver::waitFor(const std::vector<WizardChoice>& choices) {
    std::optional<std::size_t> found;
    const auto shown = [&] {
        return onGuiThread([&] {
            MainWidget* window = wizardWindow();
            if (window == nullptr) {
                return false;
            }
            const AppState state = MainWidgetProbe::state(*window);
            for (std::size_t i = 0; i < choices.size(); ++i) {
                if (choices[i].page == state && offers(*window, choices[i].button)) {
                    found = i;
                    return true;
                }
            }
            return false;
        });
    };
    // The window logs a state before it takes it: a page shown after its `after` was logged came
    // after it. The log is read first, so that both readings speak of the same moment or a later page.
    const auto inTurn = [&] {
        const auto states = loggedStates();
        if (!shown()) {
            return false;
        }
        const auto& after = choices[*found].after;
        return !after || std::find(states.begin(), states.end(), *after) != states.end();
    };
    if (!eventually([&] { return inTurn() || m_ended; }, kPageBound) || m_ended) {
        return std::nullopt;
    }
    return found;
}

bool WizardDriver::act(const QString& button) {
    if (m_pace.count() > 0) {
        // For a person watching: the page stays a while before the click.
        std::this_thread::sleep_for(m_pace);
    }
    // The page read, kept and clicked in one go on the GUI thread: the page recorded is the one
    // clicked, even when the window moves on right after.
    SeenPage page;
    const bool clicked = onGuiThread([&] {
        MainWidget* window = wizardWindow();
        if (window == nullptr || !offers(*window, button)) {
            return false;
        }
        page = {MainWidgetProbe::state(*window), MainWidgetProbe::header(*window), MainWidgetProbe::body(*window)};
        m_seen.push_back(page);
        keepPicture(*window, page.state);
        if (button == QLatin1String(kCloseTheWindow)) {
            window->close();
        } else {
            QTest::mouseClick(clickableButton(*window, button), Qt::LeftButton);
        }
        return true;
    });
    return clicked;
}

std::vector<AppState> WizardDriver::loggedStates() {
    std::vector<AppState> states;
    for (const auto& file : xlogtest::log_files("dfu")) {
        for (const auto& line : xlogtest::read_lines(file)) {
            const auto at = line.text.find(kStateLine);
            if (at == std::string::npos) {
                continue;
            }
            const std::string rest = line.text.substr(at + std::strlen(kStateLine));
            const std::string display = rest.substr(0, rest.find('\''));
            for (std::size_t state = 0; state < kAppStateNames.size(); ++state) {
                if (display == kAppStateNames[state].display) {
                    states.push_back(static_cast<AppState>(state));
                }
            }
        }
    }
    return states;
}

void WizardDriver::keepPicture(MainWidget& window, AppState state) {
    if (!m_pictures) {
        return;
    }
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", m_seen.size());
    const std::filesystem::path file =
        *m_pictures / (m_row + "-" + number + "-" + MainWidget::getPageNameFromState(state) + ".png");
    window.grab().save(QString::fromStdString(file.string()));
}

void WizardDriver::quit() {
    onGuiThread([] {
        QCoreApplication::quit();
        return true;
    });
}

void WizardDriver::drain(const std::atomic<bool>& done) {
    // Without the program's loop, a waiting call is dropped unrun, which frees its caller.
    eventually([&] {
        QCoreApplication::sendPostedEvents(&m_gate);
        return done.load();
    });
}

} // namespace testsupport
