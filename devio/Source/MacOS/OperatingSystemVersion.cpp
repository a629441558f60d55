/*
 * Answers version checks either through a query a caller installed or by comparing with the fixed
 * version in the header. The installed query lives in one global guarded by a mutex, and setting
 * it hands back the one it replaced.
 */
#include "devio/Source/MacOS/OperatingSystemVersion.h"

#include <mutex>
#include <tuple>
#include <utility>

namespace devio {

namespace operating_system_version_detail {

std::mutex g_mutex;
OperatingSystemVersionQuery g_query; // guarded by g_mutex; null: this platform's answer

bool stand_in_at_least(int major, int minor, int patch) {
    const OperatingSystemVersion& version = kStandInOperatingSystemVersion;
    // std::tie compares major, then minor, then patch, so against 10.15.0 a check for 10.14.6 is
    // true and one for 10.15.1 is false.
    return std::tie(version.major, version.minor, version.patch) >= std::tie(major, minor, patch);
}

} // namespace operating_system_version_detail

bool operating_system_at_least(int major, int minor, int patch) {
    OperatingSystemVersionQuery query;
    {
        std::lock_guard lock(operating_system_version_detail::g_mutex);
        // The query is copied under the lock and called outside it, so a query may itself call
        // set_operating_system_version_query without deadlock.
        query = operating_system_version_detail::g_query;
    }
    return query ? query(major, minor, patch)
                 : operating_system_version_detail::stand_in_at_least(major, minor, patch);
}

OperatingSystemVersionQuery set_operating_system_version_query(OperatingSystemVersionQuery query) {
    std::lock_guard lock(operating_system_version_detail::g_mutex);
    // After the swap the parameter holds the previous query, which is returned so a test can put
    // it back.
    std::swap(operating_system_version_detail::g_query, query);
    return query;
}

} // namespace devio
