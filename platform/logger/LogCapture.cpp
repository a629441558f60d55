/*
 * Records log entries under a mutex for tests to inspect, and swaps such a recorder into the
 * process-wide manager for a scope.
 */
#include "platform/logger/LogCapture.h"

namespace thekogans::util {

void CapturingLoggerSink::Write(const LogEntry& entry) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
}

// Returns a copy taken under the lock, so a test may read it while other threads still log.
std::vector<LogEntry> CapturingLoggerSink::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<std::string> CapturingLoggerSink::messages() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> messages;
    for (const auto& entry : m_entries) {
        messages.push_back(entry.message);
    }
    return messages;
}

bool CapturingLoggerSink::contains(const std::string& text) const {
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries) {
        if (entry.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void CapturingLoggerSink::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

// The previous sink and level are read before anything changes, and the destructor puts them back,
// so a capture leaves the manager as it found it.
ScopedLogCapture::ScopedLogCapture(unsigned level)
    : m_sink(std::make_shared<CapturingLoggerSink>()), m_previousSink(GlobalLoggerMgr::Instance().GetSink()),
      m_previousLevel(GlobalLoggerMgr::Instance().GetLevel()) {
    GlobalLoggerMgr::Instance().SetLevel(level);
    GlobalLoggerMgr::Instance().SetSink(m_sink);
}

ScopedLogCapture::~ScopedLogCapture() {
    GlobalLoggerMgr::Instance().SetSink(m_previousSink);
    GlobalLoggerMgr::Instance().SetLevel(m_previousLevel);
}

} // namespace thekogans::util
