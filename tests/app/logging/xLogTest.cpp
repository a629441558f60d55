// The application's trace-log instance (dfu) beside the device library's (devio): same design,
// separate switches, settings keys, files and names.

#include <gtest/gtest.h>

#include "app/logging/xLog.h"
#include "devio/Source/Logging/LogLines.h"
#include "devio/Source/Logging/xLog.h"
#include "platform/syslog/SystemLog.h"

namespace {

TEST(ApplicationTraceLog, WritesItsOwnFileWhileTheOtherInstanceStaysOff) {
    // Only the application's instance is switched on and unbuffered, so its file can be read back
    // straight after the trace, while the library's trace call below writes nothing and leaves no
    // file.
    dfu::EnableLogging(true);
    dfu::XLogUnbuffer();
    EXPECT_TRUE(dfu::GetLoggingEnabled());
    EXPECT_FALSE(devio::GetLoggingEnabled());
    // The function signature given is shortened to its class and method, then the formatted
    // message follows: "void dfu::Logging::enable(bool)" with "switched %s" and "on" reads as
    // "Logging::enable switched on".
    EXPECT_TRUE(dfu::xTrace2a("Logging", 2, "void dfu::Logging::enable(bool)", "switched %s", "on"));
    DEVIO_TRACE("Device", 0, "not written");

    EXPECT_TRUE(xlogtest::log_files("devio").empty());
    auto lines = xlogtest::instance_lines("dfu");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "Logging::enable switched on");
    // The text after the last dot of the origin is the process name that the instance's opening
    // xlog_info line also carries.
    EXPECT_NE(lines.back().origin.find(">.dfu."), std::string::npos) << lines.back().origin;
    EXPECT_TRUE(xlogtest::has_text(
        lines, "xlog_info procname=" + lines.back().origin.substr(lines.back().origin.rfind('.') + 1) +
                   " namespace=dfu logginglevel=1 loggingoutput=4 fileLevel=4"));
}

TEST(ApplicationTraceLog, SwitchesAreReadPerInstance) {
    // The library's switch sits in the application's own defaults and the application's output
    // setting in the log's plist; each instance reads only its own keys.
    xlogtest::write_plist(xlogtest::own_defaults_plist(), {{"com.kestrane.devio.logging", "<false/>"}});
    xlogtest::write_plist(xlogtest::xlog_plist(),
                          {{"com.kestrane.dfu.tracingOutput", "<integer>6</integer>"}});
    devio::EnableLogging(true);
    dfu::EnableLogging(true);
    devio::XLogUnbuffer();
    dfu::XLogUnbuffer();
    // The capture must exist before the trace so the system log copy is collected.
    platform::SystemLogCapture capture;
    DFU_TRACE("main", 0, "to file and system log");
    DEVIO_TRACE("Device", 0, "switched off by the user default");

    EXPECT_FALSE(devio::GetLoggingEnabled());
    EXPECT_TRUE(xlogtest::log_files("devio").empty());
    auto fileLines = xlogtest::instance_lines("dfu");
    ASSERT_FALSE(fileLines.empty());
    EXPECT_TRUE(fileLines.back().text.ends_with("::TestBody to file and system log"));
    bool direct = false;
    for (const std::string& line : capture.lines()) {
        // A level 0 line reaches the system log prefixed "ERROR - " and ending in a newline.
        direct =
            direct || (line.starts_with("ERROR - ") && line.ends_with("::TestBody to file and system log\n"));
    }
    EXPECT_TRUE(direct);
}

TEST(ApplicationTraceLog, AssertionMacroYieldsTheFailure) {
    dfu::EnableLogging(true);
    dfu::XLogUnbuffer();
    const int checked = 3;
    // The macro yields true only when the expression fails, and then logs the expression's text.
    EXPECT_FALSE(DFU_XASSERT(checked == 3));
    EXPECT_TRUE(DFU_XASSERT(checked == 4));
    auto lines = xlogtest::instance_lines("dfu");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().text.find("ASSERT FAILURE! Expression: checked == 4"), std::string::npos);
}

} // namespace
