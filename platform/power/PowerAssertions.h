#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::power {

using AssertionId = std::uint32_t;

// Power assertions: while one is held, neither the display nor the system goes to sleep on idle.
class IPowerAssertions {
public:
    virtual ~IPowerAssertions() = default;
    // The new assertion's id, or nothing when the system refused it or cannot be reached.
    virtual std::optional<AssertionId> create(const std::string& name) = 0;
    virtual void release(AssertionId id) = 0;
};

// The process-wide back end: logind's idle and sleep inhibitor unless one was set before.
std::shared_ptr<IPowerAssertions> power_assertions();
// Replaces the back end (tests set a fake before anything takes an assertion); null restores the
// default.
void set_power_assertions(std::shared_ptr<IPowerAssertions> backend);

// Each assertion is a blocking logind inhibitor of idle and sleep, taken for `program` with the
// assertion's name as the reason, on a system bus connection of its own.
std::shared_ptr<IPowerAssertions> make_logind_power_assertions(std::string program);

} // namespace platform::power
