#pragma once

#include <mutex>

namespace devio {

// The process-wide locks of the platform APIs that are not safe to call from several threads at once.
// One instance, made on first use and destroyed at process exit after everything made before it.
class MacOSUtil {
public:
    static MacOSUtil* instance();

    std::mutex& bluetooth_api_mutex() { return m_bluetooth_api_mutex; }
    std::mutex& iohid_api_mutex() { return m_iohid_api_mutex; }

private:
    MacOSUtil() = default;

    std::mutex m_bluetooth_api_mutex;
    std::mutex m_iohid_api_mutex;
};

// The lock around the library's Bluetooth queries and registrations.
std::mutex& bluetooth_api_mutex();

} // namespace devio
