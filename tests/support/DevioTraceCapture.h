#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "devio/Source/Logging/xLog.h"
#include "platform/defaults/UserDefaults.h"

namespace testsupport {

// Captures every device-library trace line of this process from construction on, as the log file
// writes it. A sink takes the lines as they are traced: the in-memory log keeps only its first and
// newest buffers and refuses lines while its writer thread is behind, so what it gives back depends
// on how many lines came and how fast. Under the capture it runs at a quarter of its size, so that
// a read that relied on it would fail on any machine. The trace log's mode is process-wide, so a
// test that uses it runs in a process of its own (as every test case does under CTest).
class DevioTraceCapture {
public:
    DevioTraceCapture() { install(); }

    // Keeps the lines up to `level` (4 VERBOSE) too; the default setting keeps ERROR and WARNING.
    explicit DevioTraceCapture(unsigned level) : m_level(level) {
        writeSettings("");
        install();
    }

    ~DevioTraceCapture() {
        devio::SetLineSink({});
        devio::SetBufferSizeDivisor(1);
    }
    DevioTraceCapture(const DevioTraceCapture&) = delete;
    DevioTraceCapture& operator=(const DevioTraceCapture&) = delete;

    // Switches tracing off as a host does, under settings that turn it on, at this capture's level,
    // into memory: the log reads its settings again at the first trace call after the switch, so a
    // call that got past its caller's GetLoggingEnabled() would switch the log back on and keep its
    // line here. Only that gate keeps the log off.
    void switchOff() const {
        writeSettings("  <key>com.kestrane.devio.logging</key><true/>\n"
                      "  <key>com.kestrane.devio.loggingOutput</key><integer>" +
                      std::to_string(devio::XLOG_OUTPUT_MEMORY) + "</integer>\n");
        devio::EnableLogging(false);
    }
    // Tracing on again, into memory; the lines kept so far stay.
    void switchOn() const { start(); }

    std::string text() const {
        std::lock_guard lock(m_lines->mutex);
        return m_lines->text;
    }

private:
    struct Lines {
        std::mutex mutex; // guards text: every tracing thread appends
        std::string text;
    };

    void install() const {
        devio::SetBufferSizeDivisor(kMemoryLogDivisor);
        // The sink shares the lines, so that a trace call still under way when the capture ends
        // appends to lines that are still there.
        devio::SetLineSink([lines = m_lines](std::string_view line) {
            std::lock_guard lock(lines->mutex);
            lines->text.append(line);
        });
        start();
    }

    void writeSettings(const std::string& more) const {
        const std::filesystem::path settings = platform::UserDefaults("com.kestrane.xlog").path();
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                << "  <key>com.kestrane.devio.loggingLevel</key><integer>" << m_level
                                << "</integer>\n"
                                << more << "</dict>\n</plist>\n";
    }

    static void start() {
        devio::EnableLogging(true);
        DEVIO_TRACE("Test", 0, "trace capture starts"); // the first line reads the settings
        devio::SetTraceOutput(devio::XLOG_OUTPUT_MEMORY);
    }

    static constexpr unsigned kDefaultLevel = 1;     // WARNING, as without settings
    static constexpr unsigned kMemoryLogDivisor = 4; // a quarter of its size
    const unsigned m_level = kDefaultLevel;          // the level the settings keep
    const std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

// The ERROR lines (level column 0) of a capture's text that hold `part`.
inline std::size_t error_lines(const std::string& traces, std::string_view part) {
    constexpr std::size_t kLevelColumn = 4;
    std::size_t count = 0;
    std::istringstream lines(traces);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string column;
        for (std::size_t i = 0; i <= kLevelColumn && std::getline(columns, column, '\t'); ++i) {
        }
        if (column == "0" && line.find(part) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

} // namespace testsupport
