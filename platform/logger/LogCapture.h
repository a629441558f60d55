#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/logger/LoggerMgr.h"

namespace thekogans::util {

// Test back end of the logger manager: keeps every entry it is given.
class CapturingLoggerSink : public LoggerSink {
public:
    void Write(const LogEntry& entry) override;

    std::vector<LogEntry> entries() const;
    // The messages only, in order.
    std::vector<std::string> messages() const;
    // True when some message contains the text.
    bool contains(const std::string& text) const;
    void clear();

private:
    mutable std::mutex m_mutex; // guards m_entries
    std::vector<LogEntry> m_entries;
};

// Attaches a capturing sink to the process-wide manager at the given level for its lifetime, then
// puts the previous sink and level back.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(unsigned level = LoggerMgr::Debug);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    CapturingLoggerSink& sink() { return *m_sink; }

private:
    std::shared_ptr<CapturingLoggerSink> m_sink;
    std::shared_ptr<LoggerSink> m_previousSink;
    unsigned m_previousLevel;
};

} // namespace thekogans::util
