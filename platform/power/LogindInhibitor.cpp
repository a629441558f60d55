/*
 * Keeps logind inhibitor locks as owned descriptors. take and take_on_system_bus call logind's
 * Inhibit and keep a private duplicate of the descriptor from the reply. release, or destruction,
 * closes that duplicate, which ends the lock. A moved-from object is left at -1 so that only one
 * owner ever closes a given descriptor.
 */
#include "platform/power/LogindInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace platform::power {

namespace {

// Our copy of the descriptor stays clear of the standard streams.
constexpr int kLowestOwnDescriptor = 3;

} // namespace

LogindInhibitor& LogindInhibitor::operator=(LogindInhibitor&& other) noexcept {
    if (this != &other) {
        // Drops any lock this object already held; overwriting m_fd without this would leave that
        // descriptor open and its lock held.
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

LogindInhibitor LogindInhibitor::take(sd_bus* bus, const std::string& what, const std::string& who,
                                      const std::string& why, const std::string& mode) {
    if (bus == nullptr) {
        return {};
    }
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int fd = -1;
    if (sd_bus_call_method(bus, logind::kService, logind::kPath, logind::kManager, "Inhibit", &error, &reply,
                           "ssss", what.c_str(), who.c_str(), why.c_str(), mode.c_str()) >= 0) {
        int received = -1;
        // The descriptor belongs to the reply: keep a copy of our own.
        if (sd_bus_message_read(reply, "h", &received) >= 0) {
            // F_DUPFD_CLOEXEC picks the lowest free number at or above 3, closed on exec; if it
            // fails, fcntl returns -1 and the result is not held.
            fd = fcntl(received, F_DUPFD_CLOEXEC, kLowestOwnDescriptor);
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return LogindInhibitor(fd);
}

LogindInhibitor LogindInhibitor::take_on_system_bus(const std::string& what, const std::string& who,
                                                    const std::string& why, const std::string& mode,
                                                    std::chrono::milliseconds answerBound) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return {};
    }
    // sd-bus takes the bound in microseconds, so 2000 ms becomes 2,000,000.
    sd_bus_set_method_call_timeout(
        bus, std::chrono::duration_cast<std::chrono::microseconds>(answerBound).count());
    LogindInhibitor inhibitor = take(bus, what, who, why, mode);
    sd_bus_flush_close_unref(bus);
    return inhibitor;
}

void LogindInhibitor::release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Reset so that the destructor or a second release does not close the number again.
        m_fd = -1;
    }
}

} // namespace platform::power
