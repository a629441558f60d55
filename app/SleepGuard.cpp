#include "app/SleepGuard.h"

#include "app/logging/xLog.h"

namespace {

constexpr const char* kTag = "SleepGuard";
constexpr unsigned kInfo = 2;
constexpr const char* kAssertionName = "Ongoing upgrade of device firmware";

} // namespace

SleepGuard::SleepGuard() : m_backend(platform::power::power_assertions()) {
    DFU_TRACE(kTag, kInfo, "Turning SleepGuard ON.\n");
    if (const auto id = m_backend->create(kAssertionName)) {
        m_result = true;
        m_assertionId = *id;
    }
}

SleepGuard::~SleepGuard() {
    DFU_TRACE(kTag, kInfo, "Turning SleepGuard OFF.\n");
    if (m_result) {
        m_backend->release(m_assertionId);
    }
}
