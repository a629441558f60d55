/*
 * Tests the crash-reporting wrapper against a recording kit and a scripted sampling roll. Each
 * fixture test creates the feature-flag and sentry singletons, drives consent changes, breadcrumbs
 * and events, and then checks which kit calls were made and with which arguments. Crumbs and
 * events raised before start are queued and replayed once consent starts the kit. Events are
 * sampled by level against a threshold, so tests script the draws and count how many were taken.
 */
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestr/configuration/src/dfu/paths.h"
#include "kestr/sentry/src/sampling_roll.h"
#include "kestr/sentry/src/sentry.h"
#include "kestr/util/src/feature_flags.h"
#include "kestr/util/src/platform.h"
#include "kestr/util/src/process.h"
#include "platform/crashkit/DatabaseCrashKit.h"
#include "platform/crashkit/RecordingCrashKit.h"
#include "platform/logger/LogCapture.h"

namespace sentry_test {

using kestr::crash_reporting::sampling_roll;
using kestr::crash_reporting::sentry;
using kestr::util::feature_flags::features;
using platform::CrashValue;
using platform::RecordingCrashKit;

constexpr const char* kDsn = "https://0123456789abcdef0123456789abcdef@ingest.example/1234567";
// This is 0.1 rounded to float and then widened, so the boundary cases below sit on that exact
// value rather than on the double 0.1.
const double kThreshold = static_cast<double>(0.1f);

// Draws given by the test; counts how many were taken.
class ScriptedRoll : public sampling_roll {
public:
    // Counts reseeds; the start test expects exactly one.
    void reseed() override { ++reseeds; }
    double draw() override {
        ++draws;
        // Once the script is used up, each draw returns 0.0, which the at-threshold case shows is
        // low enough to be sent.
        double value = script.empty() ? 0.0 : script.front();
        if (!script.empty()) {
            script.pop_front();
        }
        return value;
    }
    std::deque<double> script;
    int draws = 0;
    int reseeds = 0;
};

// Keeps the text before the first space of each recorded call; a call with no space is kept whole,
// since find returns npos.
std::vector<std::string> names_of(const std::vector<std::string>& calls) {
    std::vector<std::string> names;
    for (const std::string& call : calls) {
        names.push_back(call.substr(0, call.find(' ')));
    }
    return names;
}

// The kit calls of one start, up to the "Sentry started" breadcrumb.
const std::vector<std::string> kStartCalls = {"options_set_dsn",
                                              "options_set_database_path",
                                              "options_set_handler_path",
                                              "options_set_debug",
                                              "options_set_environment",
                                              "options_set_release",
                                              "init",
                                              "set_user",
                                              "set_context"};

class SentryTest : public testing::Test {
protected:
    // The feature-flag singleton exists before any test body runs, so tests can add definitions
    // before create().
    void SetUp() override { features::create_singleton(); }
    void TearDown() override {
        // The sentry is destroyed before the feature flags, in reverse order of creation.
        sentry::destroy_singleton();
        features::destroy_singleton();
    }

    void create(const std::string& dsn = kDsn) {
        // The observer lambda captures this, so the sentry must be gone before the fixture is,
        // which TearDown ensures.
        sentry::create_singleton(
            dsn, [this](const char* json) { observed.emplace_back(json); }, kit, roll);
    }
    sentry& wrapper() { return *sentry::instance(); }

    std::shared_ptr<RecordingCrashKit> kit = std::make_shared<RecordingCrashKit>();
    std::shared_ptr<ScriptedRoll> roll = std::make_shared<ScriptedRoll>();
    std::vector<std::string> observed;
    // Captures log output for the test's lifetime, so log checks see only this test's messages.
    thekogans::util::ScopedLogCapture log;
};

// The opt-in state machine, driven by page changes ("crumb") and consent changes.
struct OptInCase {
    const char* name;
    bool disabled;
    std::vector<std::string> steps;
    std::vector<std::string> expected_calls;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kStartedCrumb = {"add_breadcrumb"};

// With consent true, the two queued crumbs replay after the start calls, then the started crumb
// and the live crumb follow, and the second "true" adds nothing. In, out, in: the crumb sent while
// stopped is queued and replays after the second start, before its started crumb. The disabled
// case makes no kit calls at all.
const OptInCase kOptInCases[] = {
    {"ConsentFalseStartsNothing", false, {"crumb", "false", "crumb"}, {}},
    {"ConsentTrueStartsOnceAndReplaysQueuedCrumbs",
     false,
     {"crumb", "crumb", "true", "true", "crumb"},
     kStartCalls + std::vector<std::string>{"add_breadcrumb", "add_breadcrumb"} + kStartedCrumb +
         std::vector<std::string>{"add_breadcrumb"}},
    {"DisableSwitchOnlyLogs", true, {"crumb", "true", "false"}, {}},
    {"InOutInStartsStopsAndStarts",
     false,
     {"true", "false", "crumb", "true"},
     kStartCalls + kStartedCrumb + std::vector<std::string>{"shutdown"} + kStartCalls +
         std::vector<std::string>{"add_breadcrumb"} + kStartedCrumb},
};

void PrintTo(const OptInCase& c, std::ostream* os) {
    *os << c.name;
}

class SentryOptInTest : public SentryTest, public testing::WithParamInterface<OptInCase> {};

TEST_P(SentryOptInTest, KitCallsFollowConsent) {
    const OptInCase& c = GetParam();
    features::instance()->add_feature_definition("sentry_disabled", c.disabled);
    create();
    for (const std::string& step : c.steps) {
        // Every crumb is the same page change, since only call names are compared here.
        if (step == "crumb") {
            sentry::breadcrumb(0, "Quillmere", "State Transition: %s -> %s", "Welcome", "Detecting devices");
        } else {
            wrapper().on_opt_in_changed(step == "true");
        }
    }
    EXPECT_EQ(names_of(kit->calls()), c.expected_calls);
    // The ignore message must appear exactly in the disabled case and in no other.
    EXPECT_EQ(log.sink().contains("Sentry disabled through feature flag, ignoring opt-in change.\n"),
              c.disabled);
}

INSTANTIATE_TEST_SUITE_P(StateMachine, SentryOptInTest, testing::ValuesIn(kOptInCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SentryTest, StartSetsUpTheKitThenReplaysCrumbsInArrivalOrder) {
    create();
    sentry::breadcrumb(0, "Quillmere", "State Transition: %s -> %s", "App is starting", "Welcome");
    sentry::breadcrumb(1, "Quillmere", "second %d", 2);
    wrapper().on_opt_in_changed(true);

    platform::CrashKitOptions options = kit->started_options();
    EXPECT_EQ(options.dsn, kDsn);
    // The database folder is the user's storage folder plus "sentry_db_" and the process name, and
    // the next line requires that start has created it.
    EXPECT_EQ(options.database_path, (kestr::configuration::paths::current_user_storage_directory() /
                                      ("sentry_db_" + kestr::util::process::process_name()))
                                         .string());
    EXPECT_TRUE(std::filesystem::is_directory(options.database_path));
    EXPECT_EQ(std::filesystem::path(options.handler_path).filename(), "kestr_crashpad_handler");
    EXPECT_EQ(options.debug, 0);
    EXPECT_EQ(options.environment, "Production");
    EXPECT_EQ(options.release, "3.2.276959");
    // Starting reseeds the roll once.
    EXPECT_EQ(roll->reseeds, 1);

    std::vector<std::string> crumbs = kit->arguments_of("add_breadcrumb");
    // The two replayed crumbs plus the started crumb.
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(CrashValue::parse(crumbs[0]),
              (CrashValue{{"type", "default"},
                          {"message", "State Transition: App is starting -> Welcome"},
                          {"category", "Quillmere"},
                          {"level", "info"}}));
    // A crumb at level 1 is recorded as a warning, while level 0 gives info.
    EXPECT_EQ(CrashValue::parse(crumbs[1])["level"], "warning");
    EXPECT_EQ(CrashValue::parse(crumbs[2]), (CrashValue{{"type", "default"},
                                                        {"message", "Sentry started"},
                                                        {"category", "sentry_singleton"},
                                                        {"level", "info"}}));

    EXPECT_EQ(CrashValue::parse(kit->arguments_of("set_user").at(0)),
              (CrashValue{{"id", kestr::util::platform::get_machine_uuid()}, {"username", ""}}));
    // The first three characters of the argument are skipped, and the rest parses as the OS
    // context.
    CrashValue os = CrashValue::parse(kit->arguments_of("set_context").at(0).substr(3));
    EXPECT_EQ(os["name"], "Linux");
    EXPECT_FALSE(os["version"].get<std::string>().empty());
    EXPECT_TRUE(log.sink().contains("Sentry initialized.\n"));
}

// Removes an environment variable for its lifetime.
class ScopedUnset {
public:
    explicit ScopedUnset(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) {
            m_value = value;
            ::unsetenv(name);
        }
    }
    ~ScopedUnset() {
        if (m_value) {
            ::setenv(m_name, m_value->c_str(), 1);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_value;
};

// With neither XDG_DATA_HOME nor HOME, the kit gets an empty database path and the failure is
// logged; the loop checks that no sentry_db_ folder was made in the working folder instead.
TEST_F(SentryTest, WithoutAStorageFolderNoDatabaseFolderIsMade) {
    ScopedUnset data("XDG_DATA_HOME");
    // The unsets are undone in reverse order when the test ends.
    ScopedUnset home("HOME");
    auto before = std::filesystem::current_path();
    create();
    wrapper().on_opt_in_changed(true);
    EXPECT_EQ(kit->started_options().database_path, "");
    EXPECT_TRUE(log.sink().contains("Failed to create directory ''"));
    for (const auto& entry : std::filesystem::directory_iterator(before)) {
        EXPECT_EQ(entry.path().filename().string().rfind("sentry_db_", 0), std::string::npos) << entry.path();
    }
}

// An event that passes sampling gets its stack recorded; none is ever captured.
std::vector<std::string> sampled_in(const RecordingCrashKit& kit) {
    EXPECT_TRUE(kit.arguments_of("capture_event").empty());
    return kit.arguments_of("event_value_add_stacktrace");
}

TEST_F(SentryTest, QueueKeepsTheTenNewestEventsUntilStart) {
    create();
    // Eleven events are queued before start; the oldest is dropped, so the ten sampled are events
    // 2 to 11 in order.
    for (int i = 1; i <= 11; ++i) {
        sentry::simple_event(3, "Quillmere", "event %d", i);
    }
    // Nothing reaches the kit before consent.
    EXPECT_TRUE(kit->calls().empty());
    wrapper().on_opt_in_changed(true);

    std::vector<std::string> events = sampled_in(*kit);
    ASSERT_EQ(events.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(CrashValue::parse(events[i])["message"]["formatted"], "event " + std::to_string(i + 2));
    }
    // Of everything sent, the observer saw only the started breadcrumb, not the queued events.
    EXPECT_TRUE(observed.size() == 1 && observed[0].find("Sentry started") != std::string::npos)
        << "the observer sees breadcrumbs only";
}

TEST_F(SentryTest, EmptyDsnDropsEvents) {
    create("");
    sentry::simple_event(3, "Quillmere", "before start");
    wrapper().on_opt_in_changed(true);
    sentry::exception_event(3, "module", "type", "after start");
    // With an empty DSN, neither the queued event nor the one after start reaches the kit.
    EXPECT_TRUE(sampled_in(*kit).empty());
}

TEST_F(SentryTest, OnlyMessagesAreScrubbed) {
    create();
    wrapper().on_opt_in_changed(true);
    sentry::breadcrumb(0, "token category", "login password=hunter2 done");
    sentry::exception_event(3, "module token", "type password", "value token=abc");

    CrashValue crumb = CrashValue::parse(kit->arguments_of("add_breadcrumb").back());
    // Only message and value fields are scrubbed; category, type and module keep their telltale
    // words.
    EXPECT_EQ(crumb["message"], "login [line clipped after 'password']");
    EXPECT_EQ(crumb["category"], "token category");
    CrashValue exception = CrashValue::parse(sampled_in(*kit).at(0))["exception"];
    EXPECT_EQ(exception, (CrashValue{{"type", "type password"},
                                     {"value", "value [line clipped after 'token']"},
                                     {"module", "module token"}}));
}

TEST_F(SentryTest, CallsWithoutAnInstanceDoNothing) {
    // There is no instance yet, so this crumb is dropped rather than queued.
    sentry::breadcrumb(0, "Quillmere", "before %s", "create");
    create();
    wrapper().on_opt_in_changed(true);
    sentry::destroy_singleton();
    // The running instance's records are cleared, so the checks below see only what happens after
    // destroy.
    kit->clear();
    log.sink().clear();

    sentry::breadcrumb(0, "Quillmere", "after %s", "destroy");
    sentry::simple_event(3, "Quillmere", "after destroy");
    EXPECT_TRUE(kit->calls().empty());
    EXPECT_TRUE(log.sink().messages().empty());
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_NE(observed[0].find("Sentry started"), std::string::npos)
        << "the crumb before create was never queued";
}

TEST_F(SentryTest, DestroyingARunningInstanceShutsTheKitDownOnce) {
    create();
    wrapper().on_opt_in_changed(true);
    sentry::destroy_singleton();
    EXPECT_EQ(kit->arguments_of("shutdown").size(), 1u);
}

TEST_F(SentryTest, StartupAloneNeverStartsTheKit) {
    create();
    wrapper().startup();
    EXPECT_TRUE(kit->calls().empty());
}

TEST_F(SentryTest, ManualReportStartsTheKitAndItsEndAppliesTheDecision) {
    create();
    // Beginning a manual report starts the kit without consent and returns an empty string here,
    // and ending it with false shuts the kit down again.
    EXPECT_TRUE(wrapper().manual_event_begin().empty());
    EXPECT_EQ(kit->arguments_of("init").size(), 1u);
    wrapper().manual_event_end(false);
    EXPECT_EQ(kit->arguments_of("shutdown").size(), 1u);
}

struct SamplingCase {
    const char* name;
    int level;
    std::deque<double> draws;
    bool sent;
    int draws_taken;
};

// Level 3 is sent without a draw. Levels 1 and 2 are sent when the draw is at most the threshold,
// and level 0 against a tenth of it. Level -1 and unknown levels are never sent and take no draw.
const SamplingCase kSamplingCases[] = {
    {"FatalWithoutADraw", 3, {}, true, 0},
    {"WarningAtTheThreshold", 1, {kThreshold}, true, 1},
    {"WarningJustAboveTheThreshold", 1, {std::nextafter(kThreshold, 1.0)}, false, 1},
    {"ErrorAboveTheThreshold", 2, {0.5}, false, 1},
    {"InfoAtATenthOfTheThreshold", 0, {0.01}, true, 1},
    {"InfoAboveATenthOfTheThreshold", 0, {0.0100001}, false, 1},
    {"DebugWithoutADraw", -1, {}, false, 0},
    {"UnknownLevelWithoutADraw", 7, {}, false, 0},
};

void PrintTo(const SamplingCase& c, std::ostream* os) {
    *os << c.name;
}

class SentrySamplingTest : public SentryTest, public testing::WithParamInterface<SamplingCase> {};

TEST_P(SentrySamplingTest, SamplesByLevel) {
    const SamplingCase& c = GetParam();
    create();
    wrapper().on_opt_in_changed(true);
    // The script is set after start, so only the event's own draws use it.
    roll->script = c.draws;
    sentry::simple_event(c.level, "Quillmere", "event");
    EXPECT_EQ(sampled_in(*kit).size(), c.sent ? 1u : 0u);
    EXPECT_EQ(roll->draws, c.draws_taken);
    if (!c.sent && c.draws_taken == 0) {
        // Levels dropped without a draw log a roll of 1.000 against the 0.100 threshold.
        EXPECT_TRUE(log.sink().contains("Sentry roll 1.000 > 0.100 - not sending.\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SentrySamplingTest, testing::ValuesIn(kSamplingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the default kit and roll, then reads back the state file written in the database folder;
// the two breadcrumbs are the page change and the started crumb.
TEST(SentryDefaultKit, StartedKitKeepsItsStateInTheDatabaseFolder) {
    features::create_singleton();
    sentry::create_singleton(kDsn);
    sentry::breadcrumb(0, "Quillmere", "State Transition: %s -> %s", "Welcome", "Detecting devices");
    sentry::instance()->on_opt_in_changed(true);
    sentry::destroy_singleton();
    features::destroy_singleton();

    auto file = kestr::configuration::paths::current_user_storage_directory() /
                ("sentry_db_" + kestr::util::process::process_name()) /
                platform::DatabaseCrashKit::kStateFileName;
    std::ifstream stream(file.string());
    CrashValue state = CrashValue::parse(stream, nullptr, false);
    ASSERT_EQ(state["breadcrumbs"].size(), 2u);
    EXPECT_EQ(state["breadcrumbs"][0]["message"], "State Transition: Welcome -> Detecting devices");
    EXPECT_EQ(state["user"]["username"], "");
}

TEST(SentrySampling, DefaultDrawsComeFromTheStandardMersenneTwister) {
    // mt19937 with its default seed begins 3499211612, 581869302; one draw takes both.
    const double expected = (3499211612.0 + 581869302.0 * 4294967296.0) / 18446744073709551616.0;
    kestr::crash_reporting::mt19937_roll roll;
    EXPECT_DOUBLE_EQ(roll.draw(), expected);
}

} // namespace sentry_test
