#include "devio/Source/MacOS/OperatingSystemVersion.h"

#include <mutex>
#include <utility>

namespace devio {

namespace {

std::mutex g_mutex;
OperatingSystemVersionQuery g_query; // guarded by g_mutex; null: this platform's answer

} // namespace

bool operating_system_at_least(int major, int minor, int patch) {
    OperatingSystemVersionQuery query;
    {
        std::lock_guard lock(g_mutex);
        query = g_query;
    }
    return query ? query(major, minor, patch) : false;
}

OperatingSystemVersionQuery set_operating_system_version_query(OperatingSystemVersionQuery query) {
    std::lock_guard lock(g_mutex);
    std::swap(g_query, query);
    return query;
}

} // namespace devio
