/*
 * Holds a power assertion for as long as the guard lives. The constructor asks the platform
 * backend to create one, and the destructor releases it only when the create call returned an id.
 */
#include "app/SleepGuard.h"

#include "app/logging/xLog.h"

namespace sleep_guard_detail {

constexpr const char* kTag = "SleepGuard";
constexpr unsigned kInfo = 2;
constexpr const char* kAssertionName = "Ongoing upgrade of device firmware";

} // namespace sleep_guard_detail

SleepGuard::SleepGuard() : m_backend(platform::power::power_assertions()) {
    DFU_TRACE(sleep_guard_detail::kTag, sleep_guard_detail::kInfo, "Turning SleepGuard ON.\n");
    if (const auto id = m_backend->create(sleep_guard_detail::kAssertionName)) {
        m_result = true;
        m_assertionId = *id;
    }
}

SleepGuard::~SleepGuard() {
    DFU_TRACE(sleep_guard_detail::kTag, sleep_guard_detail::kInfo, "Turning SleepGuard OFF.\n");
    // After a failed create, m_assertionId stays 0 and is never passed to release.
    if (m_result) {
        m_backend->release(m_assertionId);
    }
}
