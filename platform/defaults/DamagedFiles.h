#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace platform {

// The settings, cache and consent files found damaged in this run. Each file is told once per run,
// with what was wrong, to the listener the application sets (its trace log); a file read again and
// again (the user defaults read theirs at every look-up) still gives one line.
//
// Reports made before a listener is set wait for it: the first files are read before the trace log
// is switched on. A report made while the listener runs waits until that call returns, whichever
// thread makes it: the trace log reads its own settings inside its first line, and a line written
// from there would come before the log's file is open.
class DamagedFiles {
public:
    using Listener = std::function<void(const std::string& file, const std::string& fault)>;

    static DamagedFiles& instance();

    // Also traced on the utility logger.
    void report(const std::filesystem::path& file, const std::string& fault);
    // Replaces the listener and hands it the reports still waiting; an empty one holds them again.
    void set_listener(Listener listener);

private:
    void deliver(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex; // guards every member
    std::set<std::string> m_told;
    std::deque<std::pair<std::string, std::string>> m_waiting;
    Listener m_listener;
    bool m_delivering = false;
};

} // namespace platform
