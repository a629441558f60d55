#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"

class MainWidget;

namespace testsupport {

// What the driver saw of a page it acted on.
struct SeenPage {
    AppState state = AppStateUnknown;
    QString header;
    QString body;
};

// The button text of a step that closes the window as its frame's close button does, rather than
// clicking a button of the page.
inline constexpr const char* kCloseTheWindow = "(close the window)";

// A page the driver waits for, and the button it looks for there.
// A page that may also pass by earlier counts only once the window's log names `after`.
struct WizardChoice {
    AppState page;
    QString button;
    std::optional<AppState> after;
};

// Plays the wizard from a thread of its own while the program's event loop runs on the main thread:
// it waits for a page, keeps its picture, and clicks one of its buttons by its text. Every look at the
// window and every click runs on the GUI thread, by a blocking queued call through a gate the main
// thread owns; once the program has ended, the gate answers "no window" (drain()).
class WizardDriver {
public:
    // A page may take long to come: an update crosses the simulated links under the sanitizers.
    static constexpr std::chrono::milliseconds kPageBound = std::chrono::seconds(60);

    // Made on the main thread, before the program starts. Pictures go to `pictures` (none: kept
    // nowhere) as "<row>-<nn>-<page>.png"; each page acted on is held `pace` first.
    WizardDriver(std::string row, std::optional<std::filesystem::path> pictures, std::chrono::milliseconds pace);

    // Driver thread: waits until the window shows the page of one of `choices` with a visible,
    // enabled button reading its text; the choice found, or nothing when none came within the bound.
    std::optional<std::size_t> waitFor(const std::vector<WizardChoice>& choices);
    // Driver thread: keeps the page's picture and texts, holds it for the pace, then clicks the button.
    bool act(const QString& button);
    // Driver thread: the program is asked to end (used when a row cannot go on).
    void quit();

    // Main thread, once the program has returned: answers the calls still waiting, until `done`.
    void drain(const std::atomic<bool>& done);
    // Main thread: the program has returned; no page comes any more.
    void programEnded() { m_ended = true; }

    // Every state the window switched to so far, in order, from its log.
    static std::vector<AppState> loggedStates();

    std::vector<SeenPage> seen() const { return m_seen; } // read once the driver thread has ended

private:
    template <typename Call>
    bool onGuiThread(Call&& call);
    // On the GUI thread.
    void keepPicture(MainWidget& window, AppState state);

    const std::string m_row;
    const std::optional<std::filesystem::path> m_pictures;
    const std::chrono::milliseconds m_pace;
    QObject m_gate; // lives on the main thread for the whole run
    std::atomic<bool> m_ended{false};
    std::vector<SeenPage> m_seen; // written on the GUI thread while the driver thread waits for it
};

} // namespace testsupport
