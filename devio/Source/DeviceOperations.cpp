// The operations of devio::Device that run as named jobs on its job queue, with their synchronous
// twins. The feature lookups are in DeviceFeatures.cpp, the configuration cookie in
// DeviceConfiguration.cpp.

#include <optional>
#include <string>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/IHardwareBus.h"
#include "devio/Source/IReceiver.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/SyncWait.h"

namespace devio {

using namespace device_internal;

// Runs as the job "Dev connected". start_connecting() goes first, so m_connected is read after it.
// m_reported_state is set only while it is still kReportedNothing, so the first call records
// connected or disconnected and later calls leave it as it stands.
future<bool> Device::connected_async() {
    return m_executor.run_impl(
        [this] {
            start_connecting();
            if (m_reported_state == kReportedNothing) {
                m_reported_state = m_connected ? kReportedConnected : kReportedDisconnected;
            }
            const bool connected = m_connected;
            DEVIO_TRACE(kTag, kInfo, "-api- Device::connected_async pid=0x%x returning %s", m_pid,
                        true_false(connected));
            return connected;
        },
        "Dev connected");
}

// Each synchronous twin in this file hands its async future to wait_synchronously together with
// internal_job_queue() and returns what that yields.
bool Device::connected() {
    return wait_synchronously(connected_async(), internal_job_queue());
}

future<std::shared_ptr<IReceiver>> Device::receiver_async() {
    return m_executor.run_impl(
        [this]() -> std::shared_ptr<IReceiver> {
            // dynamic_pointer_cast yields null when the bus is not an IReceiver, so a null result
            // means the device is not paired to a receiver.
            auto receiver = std::dynamic_pointer_cast<IReceiver>(m_hwdev->bus());
            if (receiver) {
                DEVIO_TRACE(kTag, kInfo, "-api- Device::receiver_async pid=0x%x paired to receiver", m_pid);
            } else {
                DEVIO_TRACE(kTag, kInfo, "-api- Device::receiver_async pid=0x%x not paired to receiver",
                            m_pid);
            }
            return receiver;
        },
        "receiver_async");
}

std::shared_ptr<IReceiver> Device::receiver() {
    return wait_synchronously(receiver_async(), internal_job_queue());
}

future<std::vector<std::string>> Device::paths_async() {
    return m_executor.run_impl(
        [this] {
            std::vector<std::string> paths;
            // The hardware device fills the vector. Each path is traced only after RedactUsername,
            // and the vector is returned whole, empty if there are no paths.
            m_hwdev->paths(&paths);
            DEVIO_TRACE(kTag, kInfo,
                        "Device::paths_async returning %u paths:", static_cast<unsigned>(paths.size()));
            for (const auto& path : paths) {
                DEVIO_TRACE(kTag, kInfo, "Device::paths_async path %s", RedactUsername(path).c_str());
            }
            return paths;
        },
        "paths_async");
}

void Device::paths(std::vector<std::string>* out) {
    *out = wait_synchronously(paths_async(), internal_job_queue());
}

// Once a name has been read, it is served from m_name as a ready future and no job is queued.
// Until then, each call queues a job that chains on the hardware device's name_async.
future<std::string> Device::name_async() {
    {
        std::lock_guard lock(m_name_mutex);
        // The lock covers only the check and the copy. It is released before the job is queued, so
        // the continuation below can take it again.
        if (m_name_cached) {
            return make_ready_future(m_name);
        }
    }
    return m_executor.run_impl(
        [this] {
            auto name = m_hwdev->name_async();
            name.on(inline_executor());
            return name.then([this](future<std::string> read) {
                std::string value = read.get();
                {
                    // The name is stored and marked cached under the same lock the fast path
                    // reads, so a reader never sees the flag set before the value.
                    std::lock_guard lock(m_name_mutex);
                    m_name = value;
                    m_name_cached = true;
                }
                DEVIO_TRACE(kTag, kInfo, "Device::name_async pid=0x%x returning %s", m_pid, value.c_str());
                return value;
            });
        },
        "name_async");
}

std::string Device::name() {
    return wait_synchronously(name_async(), internal_job_queue());
}

future<unsigned int> Device::activity_async() {
    return m_executor.run_impl(
        [this] {
            const unsigned int activity = m_hwdev->activity();
            DEVIO_TRACE(kTag, kInfo, "Device::activity_async pid=0x%x returning %u", m_pid, activity);
            return activity;
        },
        "activity_async");
}

unsigned int Device::activity() {
    return wait_synchronously(activity_async(), internal_job_queue());
}

future<void> Device::forget_async(const char* what) {
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x", m_pid);
    // A copy: the caller may free its text as soon as the call returns.
    std::optional<std::string> reason;
    // With a null what, reason stays empty. An empty optional never equals "cache", so everything
    // below is forgotten.
    if (what != nullptr) {
        reason = what;
    }
    return m_executor.run_impl(
        [this, reason = std::move(reason)] {
            DEVIO_TRACE(kTag, kInfo, "Device::forget_async start");
            // "cache" clears only the response cache and marks it dirty. Feature tables,
            // configuration and firmware info stay.
            if (reason == "cache") {
                {
                    std::lock_guard lock(m_cache_mutex);
                    m_cache.clear();
                }
                m_cache_dirty = true;
                DEVIO_TRACE(kTag, kInfo, "Device::forget_async end, only forgot cache");
                return;
            }
            // Read before the feature tables are cleared, so the change notice below depends on
            // whether the device was configured before the reset.
            const bool was_configured = configured();
            {
                std::lock_guard lock(m_features_mutex);
                m_features_by_index.clear();
                m_features_by_id.clear();
                ++m_features_generation;
                m_feature_count = 0;
            }
            m_feature_protocol = static_cast<FeatureProtocol>(0);
            m_all_features_loaded = false;
            m_swid_conflict = false;
            m_need_ping = false;
            if (was_configured) {
                DEVIO_TRACE(kTag, kInfo, "-api- Device::forget_async pid=0x%x producing onConfigChange",
                            m_pid);
                // The change notice is produced after feature state is reset but before
                // m_configured_features and the cache are cleared.
                produce_config_change();
            }
            {
                std::lock_guard lock(m_configuration_mutex);
                m_configured_features.clear();
            }
            {
                std::lock_guard lock(m_cache_mutex);
                m_cache.clear();
            }
            m_cache_dirty = true;
            {
                std::lock_guard lock(m_fwinfo_mutex);
                m_fwinfo.clear();
                m_fwinfo_feature_index = 0;
                m_fwinfo_feature_version = 0;
                m_fwinfo_entity = 0;
            }
            DEVIO_TRACE(kTag, kInfo, "after forget m_need_fwcheck is false");
            m_need_fwcheck = false;
            DEVIO_TRACE(kTag, kInfo, "Device::forget_async end");
        },
        "forget_async");
}

// Returns what wait_synchronously yields for the forget_async job. what is only traced here, with
// null shown as "all".
bool Device::forget(const char* what) {
    DEVIO_TRACE(kTag, kInfo, "Device::forget(%s) enter", what != nullptr ? what : "all");
    return wait_synchronously(forget_async(what), internal_job_queue());
}

void* Device::handle() {
    return wait_synchronously(handle_async(), internal_job_queue());
}

} // namespace devio
