#include "platform/defaults/DamagedFiles.h"

#include "platform/logger/LoggerMgr.h"

namespace platform {

namespace {

constexpr const char* kLogSubsystem = "defaults";

} // namespace

DamagedFiles& DamagedFiles::instance() {
    static DamagedFiles files;
    return files;
}

void DamagedFiles::report(const std::filesystem::path& file, const std::string& fault) {
    std::unique_lock lock(m_mutex);
    if (!m_told.insert(file.string()).second) {
        return;
    }
    m_waiting.emplace_back(file.string(), fault);
    // A sink of the utility logger may read files of its own.
    lock.unlock();
    UTIL_LOG(kLogSubsystem, thekogans::util::LoggerMgr::Warning, "%s reads as absent: %s\n", file.c_str(),
             fault.c_str());
    lock.lock();
    deliver(lock);
}

void DamagedFiles::set_listener(Listener listener) {
    std::unique_lock lock(m_mutex);
    m_listener = std::move(listener);
    deliver(lock);
}

// The listener runs without the lock, one report at a time, on the thread that found it idle; what
// arrives meanwhile is taken by that thread's loop.
void DamagedFiles::deliver(std::unique_lock<std::mutex>& lock) {
    if (m_delivering) {
        return;
    }
    m_delivering = true;
    while (m_listener && !m_waiting.empty()) {
        const auto [file, fault] = std::move(m_waiting.front());
        m_waiting.pop_front();
        const Listener listener = m_listener;
        lock.unlock();
        listener(file, fault);
        lock.lock();
    }
    m_delivering = false;
}

} // namespace platform
