#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AppState.h"
#include "support/CountingPowerAssertions.h"
#include "support/EndToEndWorld.h"
#include "support/WizardDriver.h"

namespace testsupport {

// One thing the driver does: on one of `pages`, click the button that reads `button` (its English
// text). A repeated step clicks on each of its pages that comes until the next step's page does. A
// page that may also pass by earlier counts only once the window has been in `after`. The click waits
// for `beforeTheClick`, when given, to return: a row holds its click until the world is at a moment.
struct WizardStep {
    WizardStep(std::vector<AppState> pages, const char* button, bool repeated = false,
               std::optional<AppState> after = std::nullopt,
               std::function<void(const EndToEndWorld&)> beforeTheClick = {})
        : pages(std::move(pages)), button(button), repeated(repeated), after(after),
          beforeTheClick(std::move(beforeTheClick)) {}

    std::vector<AppState> pages;
    const char* button;
    bool repeated;
    std::optional<AppState> after;
    std::function<void(const EndToEndWorld&)> beforeTheClick;
};

// What a row's checks look at once the program has ended.
struct EndToEndRun {
    const EndToEndWorld& world;
    std::vector<SeenPage> seen;   // the pages acted on, in order
    std::vector<AppState> states; // every state the window's log names, in order
    const CountingPowerAssertions& power;
};

// Failed checks are told on standard error; the row passes when none failed.
class RowChecks {
public:
    void expect(bool holds, const std::string& what);
    bool passed() const { return m_failures == 0; }

private:
    int m_failures = 0;
};

// One end-to-end row: the devices plugged before the program starts, the clicks, and the checks.
struct EndToEndRow {
    std::string name;
    std::function<void(EndToEndWorld&)> plug;
    std::vector<WizardStep> steps;
    std::function<void(const EndToEndRun&, RowChecks&)> check;
    // Given to the program after "--log".
    std::vector<std::string> arguments = {};
};

// The rows, defined by the program that links the harness.
const std::vector<EndToEndRow>& endToEndRows();

} // namespace testsupport
