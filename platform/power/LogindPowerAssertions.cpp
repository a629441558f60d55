#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/power/LogindInhibitor.h"
#include "platform/power/PowerAssertions.h"

namespace platform::power {

namespace {

constexpr const char* kWhat = "idle:sleep";
constexpr const char* kMode = "block";
// Assertions are taken on the window's thread: a logind that does not answer may hold it up this
// long, not for sd-bus's own 25 seconds.
constexpr std::chrono::milliseconds kAnswerBound{2000};

class LogindPowerAssertions : public IPowerAssertions {
public:
    explicit LogindPowerAssertions(std::string program) : m_program(std::move(program)) {}

    std::optional<AssertionId> create(const std::string& name) override {
        LogindInhibitor inhibitor =
            LogindInhibitor::take_on_system_bus(kWhat, m_program, name, kMode, kAnswerBound);
        if (!inhibitor.held()) {
            return std::nullopt;
        }
        std::lock_guard lock(m_mutex);
        const AssertionId id = ++m_lastId;
        m_held.emplace(id, std::move(inhibitor));
        return id;
    }

    void release(AssertionId id) override {
        std::lock_guard lock(m_mutex);
        m_held.erase(id);
    }

private:
    const std::string m_program;
    std::mutex m_mutex; // guards the two below
    AssertionId m_lastId = 0;
    std::map<AssertionId, LogindInhibitor> m_held;
};

std::string own_program_name() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("kestrane_dfu") : exe.filename().string();
}

std::mutex g_backendMutex;                   // guards g_backend
std::shared_ptr<IPowerAssertions> g_backend; // null until first use or a test sets one

} // namespace

std::shared_ptr<IPowerAssertions> power_assertions() {
    std::lock_guard lock(g_backendMutex);
    if (!g_backend) {
        g_backend = make_logind_power_assertions(own_program_name());
    }
    return g_backend;
}

void set_power_assertions(std::shared_ptr<IPowerAssertions> backend) {
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

std::shared_ptr<IPowerAssertions> make_logind_power_assertions(std::string program) {
    return std::make_shared<LogindPowerAssertions>(std::move(program));
}

} // namespace platform::power
