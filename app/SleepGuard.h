#pragma once

#include <memory>

#include "platform/power/PowerAssertions.h"

// Keeps the display and the system awake while it lives: held by the window during an update.
class SleepGuard {
public:
    SleepGuard();
    ~SleepGuard();
    SleepGuard(const SleepGuard&) = delete;
    SleepGuard& operator=(const SleepGuard&) = delete;

private:
    std::shared_ptr<platform::power::IPowerAssertions> m_backend; // the one that made the assertion
    bool m_result = false;                                        // the assertion was created
    platform::power::AssertionId m_assertionId = 0;               // valid when m_result is set
};
