#pragma once

#include <chrono>
#include <string>

struct sd_bus;

namespace platform::power {

// logind's manager object on the system bus.
namespace logind {
inline constexpr const char* kService = "org.freedesktop.login1";
inline constexpr const char* kPath = "/org/freedesktop/login1";
inline constexpr const char* kManager = "org.freedesktop.login1.Manager";
} // namespace logind

// One logind inhibitor lock: held while the descriptor logind hands out stays open, released by
// closing it. Movable, not copyable.
class LogindInhibitor {
public:
    LogindInhibitor() = default;
    ~LogindInhibitor() { release(); }
    LogindInhibitor(LogindInhibitor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    LogindInhibitor& operator=(LogindInhibitor&& other) noexcept;
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;

    // Asks logind's Inhibit on `bus` (what, who, why, mode: "block" or "delay"); the result holds no
    // lock when the call fails or is refused.
    static LogindInhibitor take(sd_bus* bus, const std::string& what, const std::string& who,
                                const std::string& why, const std::string& mode);
    // The same on a system bus connection of its own, closed again before returning; a logind that
    // does not answer within `answerBound` counts as a refusal.
    static LogindInhibitor take_on_system_bus(const std::string& what, const std::string& who,
                                              const std::string& why, const std::string& mode,
                                              std::chrono::milliseconds answerBound);

    bool held() const { return m_fd >= 0; }
    void release();

private:
    explicit LogindInhibitor(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

} // namespace platform::power
