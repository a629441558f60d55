// The end-to-end harness: the whole program, on the simulated devices and the real clock, played by
// a driver thread that clicks through its pages. One row per process:
//   app_end_to_end <row> [--pace SECONDS] [--pictures FOLDER]
// Exits 0 when the program ended by itself with status 0 and every check of the row held.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "devio/Source/Logging/LogLines.h"
#include "platform/folders/UserFolders.h"
#include "platform/power/PowerAssertions.h"
#include "support/EndToEndRow.h"
#include "support/GlDrivers.h"
#include "support/HeldDevices.h"
#include "support/ProcessThreads.h"
#include "support/RunGuardFolders.h"
#include "support/TemporaryHome.h"

namespace testsupport {

void RowChecks::expect(bool holds, const std::string& what) {
    if (!holds) {
        ++m_failures;
        std::fprintf(stderr, "end to end: check failed: %s\n", what.c_str());
    }
}

} // namespace testsupport

namespace {

using namespace testsupport;

constexpr int kRowFailed = 1;
constexpr int kUsage = 2;
constexpr const char* kProgramName = "kestrane_dfu";
// At a person's pace the devices answer in a real device's time for each packet of an update, so
// that each update page stays up for some seconds: the USB device takes its image in small packets,
// the older receiver's bootloader in fewer, slower writes.
constexpr EndToEndAnswerTimes kPacedAnswerTimes{std::chrono::milliseconds(5), std::chrono::milliseconds(20)};

struct Options {
    std::string row;
    std::chrono::milliseconds pace{0};
    std::optional<std::filesystem::path> pictures;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.row = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pace") {
            options.pace = std::chrono::milliseconds(static_cast<long>(std::atof(argv[i + 1]) * 1000));
        } else if (option == "--pictures") {
            options.pictures = std::filesystem::path(argv[i + 1]);
        } else {
            return std::nullopt;
        }
    }
    if ((argc - 2) % 2 != 0) {
        return std::nullopt;
    }
    return options;
}

const EndToEndRow* findRow(const std::string& name) {
    for (const EndToEndRow& row : endToEndRows()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Driver thread: each step in turn; false when a page did not come or a click did not go through.
bool play(WizardDriver& driver, const std::vector<WizardStep>& steps, const EndToEndWorld& world) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const WizardStep& step = steps[i];
        std::vector<WizardChoice> choices;
        for (AppState page : step.pages) {
            choices.push_back({page, QString::fromUtf8(step.button), step.after});
        }
        const std::size_t own = choices.size();
        if (step.repeated && i + 1 < steps.size()) {
            for (AppState page : steps[i + 1].pages) {
                choices.push_back({page, QString::fromUtf8(steps[i + 1].button), steps[i + 1].after});
            }
        }
        for (;;) {
            const auto chosen = driver.waitFor(choices);
            if (!chosen) {
                std::fprintf(stderr, "end to end: step %zu: no page with its button \"%s\" came\n", i + 1,
                             step.button);
                return false;
            }
            if (*chosen >= own) {
                break; // the next step's page: this repeated step is over
            }
            if (step.beforeTheClick) {
                step.beforeTheClick(world);
            }
            if (!driver.act(choices[*chosen].button)) {
                std::fprintf(stderr, "end to end: step %zu: \"%s\" could not be clicked\n", i + 1, step.button);
                return false;
            }
            if (!step.repeated) {
                break;
            }
        }
    }
    return true;
}

// A fresh temporary folder for the program, inside the temporary home.
void freshTmpdir(const TemporaryHome& home) {
    const auto tmp = home.root() / "tmp";
    std::filesystem::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
}

// The states the failed run went through, and its logs kept beside the pictures.
void tellFailedRun(const EndToEndRow& row, const std::vector<AppState>& states, const Options& options) {
    std::fprintf(stderr, "end to end: states:");
    for (AppState state : states) {
        std::fprintf(stderr, " %d", static_cast<int>(state));
    }
    std::fprintf(stderr, "\n");
    if (!options.pictures) {
        return;
    }
    // Both trace logs and the older engine's own log.
    const auto kept = *options.pictures / (row.name + "-logs");
    std::error_code error;
    std::filesystem::remove_all(kept, error);
    std::filesystem::copy(platform::user_folder(platform::UserFolder::Logs), kept,
                          std::filesystem::copy_options::recursive, error);
    std::fprintf(stderr, "end to end: logs kept in %s\n", kept.c_str());
}

int runRow(const EndToEndRow& row, const Options& options) {
    TemporaryHome home;
    freshTmpdir(home);
    useTestRunGuardFolders();
    const auto power = std::make_shared<CountingPowerAssertions>();
    platform::power::set_power_assertions(power);
    if (options.pictures) {
        std::filesystem::create_directories(*options.pictures);
    }

    EndToEndWorld world(options.pace.count() > 0 ? kPacedAnswerTimes : EndToEndAnswerTimes{});
    row.plug(world);
    WizardDriver driver(row.name, options.pictures, options.pace);
    std::atomic<bool> driven{false};
    std::atomic<bool> played{false};
    std::thread driverThread([&] {
        played = play(driver, row.steps, world);
        if (!played) {
            driver.quit();
        }
        driven = true;
    });
    std::vector<std::string> words = {kProgramName, "--log"};
    words.insert(words.end(), row.arguments.begin(), row.arguments.end());
    std::vector<char*> arguments;
    for (std::string& word : words) {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    const int status = app_main(static_cast<int>(words.size()), arguments.data());
    driver.programEnded();
    driver.drain(driven);
    driverThread.join();

    RowChecks checks;
    checks.expect(played, "the driver played every step");
    checks.expect(status == 0, "the program's exit status is 0, not " + std::to_string(status));
    checks.expect(power->names().size() == power->released().size(),
                  "every power assertion taken was released");
    const std::vector<AppState> states = WizardDriver::loggedStates();
    row.check(EndToEndRun{world, driver.seen(), states, *power}, checks);
    platform::power::set_power_assertions(nullptr);
    if (!checks.passed()) {
        tellFailedRun(row, states, options);
        return kRowFailed;
    }
    return 0;
}

} // namespace

// The sanitizers read the suppressions of tests/ before the environment's options.
extern "C" const char* __lsan_default_options() {
    return "suppressions=" DFU_TEST_LSAN_SUPPRESSIONS;
}
// Undefined behaviour traps in the AddressSanitizer build: reported with its stack.
extern "C" const char* __asan_default_options() {
    return "handle_sigill=1";
}

int main(int argc, char** argv) {
    testsupport::run_without_gl_integration();
    const auto options = parseOptions(argc, argv);
    const EndToEndRow* row = options ? findRow(options->row) : nullptr;
    if (row == nullptr) {
        std::fprintf(stderr, "usage: %s <row> [--pace SECONDS] [--pictures FOLDER]; rows:", argv[0]);
        for (const EndToEndRow& each : endToEndRows()) {
            std::fprintf(stderr, " %s", each.name.c_str());
        }
        std::fprintf(stderr, "\n");
        return kUsage;
    }
    int status = runRow(*row, *options);
    // The program and the simulated world have both ended: a thread still running now, or a device
    // still held by something of the program, would meet the process's exit.
    std::string left;
    if (!run_left_no_thread(left)) {
        std::fprintf(stderr, "end to end: threads outlive the run:%s\n", left.c_str());
        status = kRowFailed;
    }
    if (const std::string held = held_devices_report(InMemoryHidLayer::installed()); !held.empty()) {
        std::fprintf(stderr, "end to end: %s\n", held.c_str());
        status = kRowFailed;
    }
    if (status == kRowFailed) {
        return status;
    }
    if (const std::string report = gl_drivers_report(); !report.empty()) {
        std::fprintf(stderr, "end to end: %s\n", report.c_str());
        return kRowFailed;
    }
    return status;
}
