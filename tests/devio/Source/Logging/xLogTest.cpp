// The trace calls of the device library's instance as a caller sees them: settings, the tag
// filter in front of the direct outputs, direct lines, assertions.

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "LogLines.h"
#include "devio/Source/Logging/TagExchange.h"
#include "devio/Source/Logging/XLogPlatformSpecific.h"
#include "devio/Source/Logging/xLogInstance.h"
#include "platform/syslog/SystemLog.h"

namespace devio {
namespace xlog_trace_test {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A compiler-style signature, so that traced lines show the trimmed name "Device::open".
constexpr const char* kFunction = "void Device::open()";

using xlogtest::integer;

// Switches the instance on with output 2 (system log only) and these extra preference-file keys,
// and lets a trace call too verbose for any output initialise it (its header goes out then).
void start_on_system_log(Entries entries) {
    // The output key goes after the caller's entries; only file-level keys can be added this way.
    entries.emplace_back("com.kestrane.devio.loggingOutput", integer(XLOG_OUTPUT_CONSOLE));
    xlogtest::write_plist(xlogtest::xlog_plist(), entries);
    EnableLogging(true);
    // The capture lives only for this statement, so the header lines written during initialisation
    // are swallowed and do not reach the captures that tests open later.
    platform::SystemLogCapture header;
    // Level 99 is above every output's level, so the call initialises the instance without
    // printing its own line.
    xTrace2a(nullptr, 99, "initialise", "x");
}

// Lines must match whole: direct trace lines carry their trailing newline, while some lines, such
// as "getLogPath failed", have none.
bool printed(const platform::SystemLogCapture& capture, const std::string& line) {
    for (const std::string& seen : capture.lines()) {
        if (seen == line) {
            return true;
        }
    }
    return false;
}

struct FilterCase {
    const char* name;
    const char* tags; // the "logTags" preference; null: absent
    const char* tag;  // null: untagged
    const char* format;
    unsigned level;
    const char* line; // the direct line, or null when filtered out
};

const FilterCase kFilterCases[] = {
    // No tag list: above the tracing level (1) only untagged messages pass; level 4 never does.
    {"NoListLevel0", nullptr, "Device", "m", 0, "ERROR - Device::open m\n"},
    {"NoListLevel1", nullptr, "Device", "m", 1, "WARNING - Device::open m\n"},
    {"NoListLevel2", nullptr, "Device", "m", 2, nullptr},
    {"NoListLevel3", nullptr, "Device", "m", 3, nullptr},
    {"NoListUntaggedLevel3", nullptr, nullptr, "m", 3, "DEBUG - Device::open m\n"},
    {"NoListUntaggedLevel4", nullptr, nullptr, "m", 4, nullptr},
    {"NoListPrefixLevel3", nullptr, "Device", "-api- m", 3, nullptr},
    // "+api": the list switches include-only off; the prefix is shown.
    {"PlusApiPrefix", "+api", "Device", "-api- x", 3, "DEBUG - Device::open -api- x\n"},
    {"PlusApiOtherTag", "+api", "Device", "x", 3, "DEBUG - Device::open x\n"},
    // "-* +api +hid": only those two above the tracing level.
    {"OnlyApiHidApi", "-* +api +hid", "api", "x", 3, "DEBUG - Device::open x\n"},
    {"OnlyApiHidHidPrefix", "-* +api +hid", "Device", "-hid- x", 3, "DEBUG - Device::open -hid- x\n"},
    {"OnlyApiHidOther", "-* +api +hid", "Device", "x", 3, nullptr},
    {"OnlyApiHidOtherLevel1", "-* +api +hid", "Device", "x", 1, "WARNING - Device::open x\n"},
    // "+api -hid": everything but hid.
    {"ExceptHidHid", "+api -hid", "hid", "x", 3, nullptr},
    {"ExceptHidOther", "+api -hid", "Device", "x", 3, "DEBUG - Device::open x\n"},
    // A later item overrides an earlier one.
    {"LaterItemWins", "-hid +hid", "hid", "x", 3, "DEBUG - Device::open x\n"},
    {"AllOffClearsEarlier", "+api -*", "api", "x", 3, nullptr},
    // An empty list yields no items: include-only stays on.
    {"EmptyList", "", "Device", "x", 3, nullptr},
};

void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << c.name;
}

class TagFilterMatrix : public testing::TestWithParam<FilterCase> {};

TEST_P(TagFilterMatrix, DecidesTheDirectLine) {
    const FilterCase& c = GetParam();
    Entries entries;
    if (c.tags) {
        entries.emplace_back("com.kestrane.devio.logTags", std::string("<string>") + c.tags + "</string>");
    }
    start_on_system_log(entries);
    platform::SystemLogCapture capture;
    // The trace call returns true whether or not a line gets through, so the result alone never
    // tells the filter's decision; the extra 0 goes with the format.
    EXPECT_TRUE(xTrace2a(c.tag, c.level, kFunction, c.format, 0));
    auto lines = capture.lines();
    if (c.line) {
        EXPECT_TRUE(printed(capture, c.line)) << "expected " << c.line;
    } else {
        // When filtered, other lines may still appear, so only the absence of the function's name
        // is checked.
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("Device::open"), std::string::npos) << line;
        }
    }
}

// Test names come from the case names, which must therefore be unique identifiers; PrintTo shows
// the same name in failure messages.
INSTANTIATE_TEST_SUITE_P(Cases, TagFilterMatrix, testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Once unbuffered, the tag list no longer filters: "Device" at level 3 passes although "-* +api"
// excludes it, and includeOnlyTags changes nothing.
TEST(TraceCalls, ReleasedFilterLetsEveryTagThroughUpToTheTagLevel) {
    start_on_system_log({{"com.kestrane.devio.logTags", "<string>-* +api</string>"}});
    xTrace2a("xlog", 0, kFunction, "initialise");
    XLogUnbuffer();
    std::vector<std::string> tags{"api"};
    includeOnlyTags(tags); // ignored once unbuffered
    platform::SystemLogCapture capture;
    xTrace2a("Device", 3, kFunction, "passes");
    xTrace2a("Device", 4, kFunction, "above the tag level");
    EXPECT_TRUE(printed(capture, "DEBUG - Device::open passes\n"));
    // Exactly one line proves the level-4 message was dropped by the tag level.
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(TraceCalls, LevelsAboveFourPrintAsVerbose) {
    // A tag level of 9 lets the level-7 message through; its signature does not end with ')', so
    // it shows as "const".
    start_on_system_log({{"com.kestrane.devio.logTagLevel", integer(9)}});
    platform::SystemLogCapture capture;
    xTrace2a(nullptr, 7, "bool MainWidget::isSimilarUpdatedDevice(DFU_DEVICE) const", "x");
    EXPECT_TRUE(printed(capture, "VERBOSE - const x\n"));
}

TEST(TraceCalls, AssertionTracesOnlyItsFailure) {
    start_on_system_log({});
    platform::SystemLogCapture capture;
    // DEVIO_XASSERT gives false when the expression holds and then traces nothing.
    EXPECT_FALSE(DEVIO_XASSERT(1 + 1 == 2));
    EXPECT_TRUE(capture.lines().empty());
    // xAssert returns true for a failed expression and prints one ERROR line with file(line) and
    // the expression, ending in an empty line.
    EXPECT_TRUE(xAssert(false, "m_semid != -1", "/src/NamedMutex.cpp", 255));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0],
              "ERROR - xAssert /src/NamedMutex.cpp(255): ASSERT FAILURE! Expression: m_semid != -1\n\n");
}

// EnableLogging is never called here, so the instance stays off: the trace call still returns
// true, but nothing is printed and the log folder is not created.
TEST(TraceCalls, DisabledLogWritesNothingAndNeedsNoSettings) {
    platform::SystemLogCapture capture;
    EXPECT_FALSE(GetLoggingEnabled());
    EXPECT_TRUE(xTrace2a("Device", 0, kFunction, "x"));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(xlogtest::log_folder()));
}

// level, output and enabled are the values after the call, starting from 1, 4 and true.
struct SettingCase {
    const char* name;
    Entries ownDefaults; // the process's standard user defaults
    Entries file;        // com.kestrane.xlog.plist
    unsigned level;      // tracing level after getLogSettings with a default of 1
    unsigned output;     // output mode after getLogSettings with a default of 4
    bool enabled;        // with a default of true
};

// In IntegerIsKeptAs32Bits, 4294967298 is 2^32 + 2, so keeping the low 32 bits yields level 2.
const SettingCase kSettingCases[] = {
    {"NothingAnywhereKeepsDefaults", {}, {}, 1, 4, true},
    {"FileValues",
     {},
     {{"com.kestrane.devio.loggingLevel", "<integer>3</integer>"},
      {"com.kestrane.devio.loggingOutput", "<integer>8</integer>"}},
     3,
     8,
     true},
    {"UserDefaultBeatsFile",
     {{"com.kestrane.devio.loggingLevel", "<integer>3</integer>"}},
     {{"com.kestrane.devio.loggingLevel", "<integer>0</integer>"}},
     3,
     4,
     true},
    {"SecondFileKeyIsUsedAlone",
     {},
     {{"com.kestrane.devio.tracingOutput", "<integer>1</integer>"}},
     1,
     1,
     true},
    {"FirstFileKeyWins",
     {},
     {{"com.kestrane.devio.tracingOutput", "<integer>1</integer>"},
      {"com.kestrane.devio.loggingOutput", "<integer>2</integer>"}},
     1,
     2,
     true},
    {"OtherInstanceKeysAreIgnored",
     {},
     {{"com.kestrane.dfu.tracingOutput", "<integer>1</integer>"},
      {"com.kestrane.dfu.loggingLevel", "<integer>4</integer>"}},
     1,
     4,
     true},
    {"StringThatConverts", {}, {{"com.kestrane.devio.loggingLevel", "<string>2</string>"}}, 2, 4, true},
    {"StringThatDoesNotConvert",
     {},
     {{"com.kestrane.devio.loggingLevel", "<string>two</string>"}},
     1,
     4,
     true},
    {"UserDefaultSwitchesOff", {{"com.kestrane.devio.logging", "<false/>"}}, {}, 1, 4, false},
    {"EnableLoggingKeyOfTheFile", {}, {{"com.kestrane.devio.enableLogging", "<false/>"}}, 1, 4, false},
    {"IntegerIsKeptAs32Bits",
     {},
     {{"com.kestrane.devio.loggingLevel", "<integer>4294967298</integer>"}},
     2,
     4,
     true},
};

void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsPrecedence : public testing::TestWithParam<SettingCase> {};

TEST_P(SettingsPrecedence, UserDefaultsThenFileThenCurrentValue) {
    const SettingCase& c = GetParam();
    xlogtest::write_plist(xlogtest::own_defaults_plist(), c.ownDefaults);
    xlogtest::write_plist(xlogtest::xlog_plist(), c.file);
    platform::SystemLogCapture capture;
    // These seeds are the defaults that survive when no source has a value; getLogSettings
    // overwrites them only where it finds one.
    unsigned enabled = 1;
    unsigned level = 1;
    unsigned output = 4;
    XLogPlatformSpecific::getLogSettings(enabled, level, output);
    EXPECT_EQ(enabled != 0, c.enabled);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(output, c.output);
    // Every value found in the user defaults is reported.
    EXPECT_EQ(capture.lines().size(), c.ownDefaults.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsPrecedence, testing::ValuesIn(kSettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TraceSettings, UserDefaultHitIsReported) {
    xlogtest::write_plist(xlogtest::own_defaults_plist(), {{"com.kestrane.devio.loggingLevel", integer(3)}});
    platform::SystemLogCapture capture;
    // GetTracingLevel takes the default as argument and returns the user default's 3, reporting
    // the read without a trailing newline.
    EXPECT_EQ(GetTracingLevel(1), 3u);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "xLog: reading com.kestrane.devio.loggingLevel, value = 3");
}

// A user default of false beats EnableLogging(true): logging is off afterwards, and the trace
// neither prints nor creates the log folder.
TEST(TraceSettings, UserDefaultOffOverridesEnableLogging) {
    xlogtest::write_plist(xlogtest::own_defaults_plist(), {{"com.kestrane.devio.logging", "<false/>"}});
    EnableLogging(true);
    EXPECT_TRUE(xTrace2a("Device", 0, kFunction, "x"));
    EXPECT_FALSE(GetLoggingEnabled());
    EXPECT_FALSE(std::filesystem::exists(xlogtest::log_folder()));
}

// EnableLogging reads the preference file again, so switching the output to memory only silences
// the system log for the second message.
TEST(TraceSettings, EnableLoggingReadsTheSettingsAgain) {
    start_on_system_log({});
    {
        platform::SystemLogCapture capture;
        xTrace2a(nullptr, 0, kFunction, "first");
        EXPECT_TRUE(printed(capture, "ERROR - Device::open first\n"));
    }
    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.devio.loggingOutput", integer(XLOG_OUTPUT_MEMORY)}});
    EnableLogging(true);
    platform::SystemLogCapture capture;
    xTrace2a(nullptr, 0, kFunction, "second");
    EXPECT_TRUE(capture.lines().empty());
}

// A present but empty tag list still counts as found: initTags returns true and clears the tags to
// "", unlike an absent key.
TEST(TraceSettings, TagListPresentButEmpty) {
    xlogtest::write_plist(xlogtest::xlog_plist(), {{"com.kestrane.devio.logTags", "<string></string>"},
                                                   {"com.kestrane.devio.logTagLevel", integer(4)}});
    std::string tags = "unchanged";
    unsigned tagLevel = 3;
    EXPECT_TRUE(XLogPlatformSpecific::initTags(tags, tagLevel));
    EXPECT_EQ(tags, "");
    EXPECT_EQ(tagLevel, 4u);
}

TEST(TraceSettings, LogFolderNeedsAnAbsoluteHome) {
    struct Case {
        const char* home;
        const char* state;
    };
    // Unset, relative or empty values of both variables must all fail, each with exactly one
    // "getLogPath failed" line.
    const Case cases[] = {
        {nullptr, nullptr}, {"relative/home", nullptr}, {nullptr, "relative/state"}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home ? c.home : "(unset)") + " " + (c.state ? c.state : "(unset)"));
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        c.state ? setenv("XDG_STATE_HOME", c.state, 1) : unsetenv("XDG_STATE_HOME");
        platform::SystemLogCapture capture;
        char path[300];
        EXPECT_FALSE(XLogPlatformSpecific::getLogPath(path, sizeof path));
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0], "getLogPath failed");
    }
}

// The path ends in "/xlog_kestrane/" with its slash; the parent made on the way gets 0700 and the
// log folder 0755, both reduced by the umask.
TEST(TraceSettings, LogFolderIsCreatedWithItsParents) {
    const std::filesystem::path state = std::filesystem::path(getenv("HOME")) / "deep/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    char path[300];
    ASSERT_TRUE(XLogPlatformSpecific::getLogPath(path, sizeof path));
    EXPECT_EQ(std::string(path), state.string() + "/xlog_kestrane/");
    // umask can only be read by setting it, so it is set to 0 and then restored at once.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat((state / "xlog_kestrane").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u & ~mask);
    ASSERT_EQ(stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u & ~mask);
}

TEST(TraceSettings, UnsetHomeMeansNoFileButOtherOutputsWork) {
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    // With HOME unset, the preference file is written by an explicit path under XDG_CONFIG_HOME.
    xlogtest::write_plist(
        std::filesystem::path(getenv("XDG_CONFIG_HOME")) / "com.kestrane.xlog.plist",
        {{"com.kestrane.devio.loggingOutput", integer(XLOG_OUTPUT_FILE | XLOG_OUTPUT_CONSOLE)}});
    EnableLogging(true);
    platform::SystemLogCapture capture;
    // The file output fails to find a path and reports it, yet the call succeeds and the system
    // log still gets the message.
    EXPECT_TRUE(xTrace2a(nullptr, 0, kFunction, "still here"));
    EXPECT_TRUE(printed(capture, "getLogPath failed"));
    EXPECT_TRUE(printed(capture, "ERROR - open_logfile Could not get path for log files\n"));
    EXPECT_TRUE(printed(capture, "ERROR - Device::open still here\n"));
}

TEST(TagExchange, NotificationListsKnownAndIncludedTags) {
    // Before any tag has been seen there is nothing to notify.
    EXPECT_FALSE(notifyLogTags()); // no tag seen yet
    start_on_system_log({{"com.kestrane.devio.logTags", "<string>+hid</string>"}});
    xTrace2a("Device", 3, kFunction, "x");
    xTrace2a("Device", 3, kFunction, "-api- x");
    auto info = notifyLogTags();
    ASSERT_TRUE(info);
    EXPECT_EQ(std::get<std::string>(info->at("Command")), "NotifyTags");
    EXPECT_EQ(std::get<std::string>(info->at("NotifyTagsApplicationName")), "devio");
    // "api" comes from the message's prefix and "xlog" from the instance's own header; tags are
    // numbered tag0, tag1 and so on.
    EXPECT_EQ(std::get<TagList>(info->at("NotifyTagsList")),
              (TagList{{"tag0", "Device"}, {"tag1", "api"}, {"tag2", "xlog"}}));
    EXPECT_EQ(std::get<TagList>(info->at("IncludedTagsList")), (TagList{{"filteredTag0", "hid"}}));
}

TEST(TagExchange, RequestSwitchesToTheTagsMeantForThisInstance) {
    start_on_system_log({});
    // Only entries meant for devio count: "a" names devio, "c" names no instance, "b" names dfu
    // and is ignored, and "d" has no tag name and is ignored.
    processIncludeLogTagsOSX({{"RequestTagsList",
                               {{"a", {{"ApplicationName", "devio"}, {"TagName", "api"}}},
                                {"b", {{"ApplicationName", "dfu"}, {"TagName", "Device"}}},
                                {"c", {{"TagName", "hid"}}},
                                {"d", {{"ApplicationName", "devio"}}}}}});
    auto info = notifyLogTags();
    ASSERT_TRUE(info);
    EXPECT_EQ(std::get<TagList>(info->at("IncludedTagsList")),
              (TagList{{"filteredTag0", "api"}, {"filteredTag1", "hid"}}));
    platform::SystemLogCapture capture;
    xTrace2a("Device", 3, kFunction, "filtered");
    xTrace2a("hid", 3, kFunction, "shown");
    // After the request only the requested tags get through, so "Device" at level 3 is filtered
    // out while "hid" is shown.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"DEBUG - Device::open shown\n"});
}

} // namespace xlog_trace_test
} // namespace devio
