// One attempt of a request, the write path on the internal job queue, unsequenced writes, the
// command monitor and the software id of devio::Device.

#include <chrono>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace device_internal;

namespace device_command_attempt_detail {

constexpr unsigned int kNamedMutexUnused = 15;
constexpr Byte kFlushFunction = 0x10; // Root function 1, get protocol version

// The write now being made on this thread is a sensitive request's: the hardware device's Write
// event, delivered on this thread, shows only the header.
thread_local bool tl_sensitive_write = false;

// A write made inside a sensitive one stays sensitive: an accessory's request goes out as its hub's
// own write, on the same thread.
class SensitiveWriteScope {
public:
    // The flag is ORed with the saved value, so a nested non-sensitive scope can't clear a
    // sensitive outer one; the destructor puts back exactly the value seen on entry.
    explicit SensitiveWriteScope(bool sensitive) : m_saved(tl_sensitive_write) {
        tl_sensitive_write = sensitive || m_saved;
    }
    ~SensitiveWriteScope() { tl_sensitive_write = m_saved; }
    SensitiveWriteScope(const SensitiveWriteScope&) = delete;
    SensitiveWriteScope& operator=(const SensitiveWriteScope&) = delete;

private:
    bool m_saved;
};

} // namespace device_command_attempt_detail

bool device_internal::sensitive_write_in_progress() {
    return device_command_attempt_detail::tl_sensitive_write;
}

// The bytes are copied through shown_bytes before the event is queued, so the monitor gets the
// form chosen by the sensitive flag and the copy outlives the caller's vector; with monitoring
// off, nothing is produced.
void Device::produce_command_sent(const std::vector<Byte>& command, bool sensitive) {
    if (!m_command_monitoring) {
        return;
    }
    Producer<IIDevice::CommandMonitor>::produce(
        [copy = shown_bytes(command, sensitive)](IIDevice::CommandMonitor* target) {
            target->onCommandSent(copy);
        },
        "Device::CommandMonitor::onCommandSent");
}

void Device::onCommandFailed(ErrorCode code, unsigned int sys) {
    if (!m_command_monitoring) {
        return;
    }
    Producer<IIDevice::CommandMonitor>::produce(
        [code, sys](IIDevice::CommandMonitor* target) { target->onCommandFailed(code, sys); },
        "Device::CommandMonitor::onCommandFailed");
}

// Reports the error currently held in errcode and errcode_sys, so call it only right after the
// failing step has set them.
void Device::onCommandFailed() {
    onCommandFailed(errcode, static_cast<unsigned int>(errcode_sys));
}

// On a conflict, picks the id with the smallest stamp among ids kSwidCount-1 down to 1, so id 0 is
// never chosen. Ties keep the higher id: with stamps 1:5, 2:3, 3:3 and kSwidCount 4, it starts at
// 3, and 3 < 3 fails for id 2, so 3 stays.
unsigned int Device::swid_with_update() {
    if (m_swid_conflict) {
        std::lock_guard lock(m_swid_mutex);
        unsigned int chosen = kSwidCount - 1;
        for (unsigned int id = kSwidCount - 1; id >= 1; --id) {
            if (m_swid_stamps[id] < m_swid_stamps[chosen]) {
                chosen = id;
            }
        }
        m_swid = chosen;
        m_swid_conflict = false;
    }
    return swid();
}

void Device::wt_process_request_once(std::shared_ptr<DeviceRequest> request) {
    DEVIO_TRACE(kTag, kInfo, "wt_process_request_once enter, waiting for mutex");
    const bool sensitive = request->sensitive();
    // Reported before any check, so the monitor sees every attempt, including ones refused for a
    // fast disconnect.
    produce_command_sent(request->command(), sensitive);
    if (m_fast_disconnected) {
        onCommandFailed(ErrorCode::NotConnected, 0);
        request->set_error(ErrorCode::NotConnected);
        DEVIO_TRACE(kTag, kInfo, "wt_process_request_once exit, NotConnected");
        return;
    }
    NamedMutex* named = nullptr;
    // The named mutex is made lazily from the hardware path and is taken before the command mutex.
    // Every return after this point unlocks it last. When the config turns the option off, it is
    // dropped.
    if (m_config && m_config->get(ConfigItem::SystemCommandMutex)) {
        if (!m_named_mutex) {
            m_named_mutex = std::make_unique<NamedMutex>(
                m_hwdev->path(), device_command_attempt_detail::kNamedMutexUnused, false);
        }
        named = m_named_mutex.get();
        named->lock();
    } else {
        m_named_mutex.reset();
    }

    bool timed_out = false;
    // Told to the manager once the command lock is let go: the manager may end in that call, and
    // its end waits for the read thread, which needs the lock.
    bool buffered_response = false;
    unsigned int timeout_ms = 0;
    std::chrono::milliseconds elapsed{0};
    {
        std::unique_lock lock(m_command_mutex);
        DEVIO_TRACE(kTag, kInfo, "wt_process_request_once waiting got mutex");
        // A conflict found under the lock fails the request without writing; both locks are let go
        // here because this early return skips the unlock at the end.
        if (m_swid_conflict) {
            onCommandFailed(ErrorCode::SwidConflict, swid());
            request->set_error(ErrorCode::SwidConflict);
            DEVIO_TRACE(kTag, kInfo, "wt_process_request_once exit, SwidConflict");
            lock.unlock();
            if (named) {
                named->unlock();
            }
            return;
        }
        if (request->is_original_cmd()) {
            m_hwdev->storeCommandTime();
        }
        // Marking the request in progress and clearing m_late_response_seen under the lock gives
        // the wait below a fresh state: the predicate ends only once someone else clears
        // m_command_in_progress, and the late-response flag then tells only about this command.
        m_command_in_progress = request;
        ++m_commands_since_connect;
        m_late_response_seen = false;
        DEVIO_TRACE(kTag, kInfo, "wt_process_request_once m_command_in_progress is now %p",
                    static_cast<void*>(request.get()));
        // The command lock is let go across the write, which waits on the job queue, so the thread
        // that answers and clears m_command_in_progress can take the lock meanwhile.
        lock.unlock();
        const bool written = wt_send_command(request->command(), true, sensitive);
        lock.lock();
        DEVIO_TRACE(kTag, kInfo, "wt_process_request_once m_command_in_progress was sent");
        // A failed write sets m_need_verify_connect, so the next unsequenced write checks the
        // connection once before it goes out.
        if (!written) {
            DEVIO_TRACE(kTag, kInfo, "wt_send_command failed, err=%s", error_code_name(errcode));
            m_command_in_progress.reset();
            request->capture_error();
            DEVIO_TRACE(kTag, kInfo, "requesting m_need_verify_connect");
            m_need_verify_connect = true;
            m_last_command = request;
            DEVIO_TRACE(kTag, kInfo, "wt_process_request_once returning error");
        } else {
            // Once the workaround is on, every later written command is followed by this extra
            // request, sent without waiting for a read and never as sensitive, with this device's
            // swid in the low bits of the function byte.
            if (m_brb_active) {
                DEVIO_TRACE(
                    kTag, kInfo,
                    "wt_process_request_once brb workaround sending extra get protocol request to flush "
                    "response");
                lock.unlock();
                const auto function = static_cast<Byte>(device_command_attempt_detail::kFlushFunction |
                                                        (swid() & hidpp::kSwidMask));
                const std::vector<Byte> flush{0x00, 0x00, 0x00, function, 0x00, 0x00, 0x00};
                wt_send_command(flush, false);
                lock.lock();
            }
            // NoReply requests complete at once with an empty response and never wait on the
            // condition variable.
            if (has_option(request->options(), RequestOptions::NoReply)) {
                DEVIO_TRACE(kTag, kInfo,
                            "wt_process_request_once not waiting for reply, because RequestOptions::NoReply");
                request->set_response({});
                m_command_in_progress.reset();
            } else {
                // The deadline comes from m_clock, not the system clock, so a test clock can reach
                // it without real waiting; timeout_ms keeps the value used for the log.
                const auto start = m_clock->now();
                timeout_ms = m_command_timeout;
                const auto deadline = start + std::chrono::milliseconds(timeout_ms);
                const bool answered = m_clock->wait_until(
                    lock, m_command_cv, deadline, [this] { return !m_command_in_progress; }, "command");
                elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - start);
                m_last_command = request;
                // After a timed-out wait the request stops being marked in progress, so nothing
                // still in flight can be matched to it.
                if (!answered) {
                    m_command_in_progress.reset();
                }
                // Abandonment is checked first and fast disconnection second, so even an answered
                // request ends with those errors if either flag was set during the wait.
                if (m_abandoned) {
                    DEVIO_TRACE(kTag, kWarning, "Device::wt_process_request_once() - abandoned!");
                    onCommandFailed(ErrorCode::Abandoned, 0);
                    request->set_error(ErrorCode::Abandoned);
                } else if (m_fast_disconnected) {
                    DEVIO_TRACE(kTag, kInfo, "Device::wt_process_request_once() - fast disconnected");
                    onCommandFailed(ErrorCode::NotConnected, 0);
                    request->set_error(ErrorCode::NotConnected);
                } else if (answered) {
                    DEVIO_TRACE(kTimeoutTag, kInfo, "pid %x elapsed command time %d ms", m_pid,
                                static_cast<int>(elapsed.count()));
                    DEVIO_TRACE(kTag, kInfo, "wt_process_request_once exit, completed");
                } else {
                    timed_out = true;
                    DEVIO_TRACE(kTag, kWarning, "Device::wt_process_request_once timeout");
                    DEVIO_TRACE(
                        kTimeoutTag, kWarning,
                        "Device::sendSynchronousCommandWithoutRetry timeout, no response after %d ms, "
                        "timeout was %d ms",
                        static_cast<int>(elapsed.count()), static_cast<int>(timeout_ms));
                    // A timeout where a late response was seen turns the workaround on for the
                    // rest of the connection and asks for the manager's event, which is sent only
                    // after the lock is released.
                    if (m_late_response_seen) {
                        DEVIO_TRACE(kTimeoutTag, kInfo,
                                    "Activating brb workaround at %u commands since connect",
                                    m_commands_since_connect);
                        m_brb_active = true;
                        buffered_response = true;
                    }
                    DEVIO_TRACE(kTimeoutTag, kInfo, "requesting m_need_verify_connect");
                    m_need_verify_connect = true;
                }
            }
        }
    }
    if (buffered_response) {
        // The manager is held weakly; if it is gone, the event is dropped.
        if (auto manager = m_manager.lock()) {
            manager->sentry_event(static_cast<IIDeviceManager::SentryEvent::Severity>(3),
                                  static_cast<IIDeviceManager::SentryEvent::Category>(3),
                                  "buffered response detected with timeout", true);
        }
    }
    if (timed_out) {
        DEVIO_TRACE(kTag, kInfo, "Device::wt_process_request_once() - no response!");
        onCommandFailed(ErrorCode::NoResponse, 0);
        request->set_error(ErrorCode::NoResponse);
        // compare_exchange_strong raises the timeout only while it still equals the default, so a
        // timeout of any other value, including the raised one, stays as it is, and the raise
        // happens at most once.
        unsigned int expected = kDefaultCommandTimeoutMs;
        if (m_command_timeout.compare_exchange_strong(expected, kRaisedCommandTimeoutMs)) {
            DEVIO_TRACE(kTag, kDebug, "OS X: we timed out. Increasing once command timeout to 6s.");
        }
    }
    if (named) {
        named->unlock();
    }
}

bool Device::wt_send_command(const std::vector<Byte>& bytes, bool need_read, bool sensitive) {
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(kTag, kVerbose, "enter, data %s", shown_hex(bytes, sensitive).c_str());
    }
    {
        // Clearing m_job_done before queuing keeps a true left over from the previous write from
        // ending this wait early.
        std::lock_guard lock(m_wait_mutex);
        m_job_done = false;
    }
    // The write's outcome travels as a plain status: its exception object stays on the thread that
    // completed the write.
    auto status = std::make_shared<ErrorStatus>();
    try {
        auto written = m_executor.run_impl(
            [this, bytes, need_read, sensitive] {
                if (GetLoggingEnabled()) {
                    DEVIO_TRACE(kTag, kVerbose, "wt_send_command on_job_queue enter, data %s",
                                shown_hex(bytes, sensitive).c_str());
                }
                return unsequenced_write_internal(bytes, need_read, sensitive);
            },
            "write_on_jobqueue");
        // With the inline executor, the continuation runs on whichever thread completes the write,
        // then publishes the outcome under m_wait_mutex and wakes the waiter.
        written.on(inline_executor());
        written
            .then(
                [this, status](future<void> result) {
                    ErrorStatus outcome;
                    try {
                        result.get();
                    } catch (const DevioException& error) {
                        // Each handler turns the exception into an ErrorStatus value; only the
                        // catch-all also tells the command monitor, since the other paths leave
                        // that to report_write_failures.
                        outcome = error.status().de_except();
                    } catch (executor_error& error) {
                        DevioException::extract(error);
                        outcome = ErrorStatus(errcode, errcode_str, errcode_sys);
                    } catch (...) {
                        // Whatever a transport throws, the write thread must hear of it: a hard
                        // write failure.
                        constexpr StaticText kThrew("hardware device threw from its write");
                        DEVIO_TRACE(kTag, kWarning, "%s", kThrew.c_str());
                        outcome = ErrorStatus(ErrorCode::WriteError, kThrew);
                        onCommandFailed(ErrorCode::WriteError, 0);
                    }
                    {
                        std::lock_guard lock(m_wait_mutex);
                        *status = outcome;
                        m_job_done = true;
                    }
                    m_job_done_cv.notify_all();
                },
                "write_complete")
            .ignore();
    } catch (const executor_error& error) {
        executor_error copy = error;
        DevioException::extract(copy);
        onCommandFailed();
        return false;
    }
    bool result = false;
    bool aborted = false;
    {
        std::unique_lock lock(m_wait_mutex);
        // The wait ends either on completion or on m_abort_waits. An abort leaves m_job_done
        // false, so the status is never read and DeviceRemoved is reported instead.
        m_job_done_cv.wait(lock, [this] { return m_job_done || m_abort_waits; });
        aborted = !m_job_done;
        if (!aborted) {
            result = status->extract();
        }
    }
    if (aborted) {
        ErrorStatus(ErrorCode::DeviceRemoved).extract();
        onCommandFailed(ErrorCode::DeviceRemoved, 0);
    }
    DEVIO_TRACE(kTag, kVerbose, "wt_send_command exit");
    return result;
}

// A paired device's or an accessory's write, on the thread that writes it: it is as sensitive as
// the request that thread is writing, and so is the answer to it.
future<void> Device::unsequenced_write(const std::vector<Byte>& report, bool need_read) {
    const bool sensitive = sensitive_write_in_progress();
    // Only bytes 1 to 3 of a sensitive report are kept, under the command mutex, and only when the
    // report is at least a header long.
    if (sensitive && report.size() >= hidpp::kHeaderSize) {
        std::lock_guard lock(m_command_mutex);
        m_passed_sensitive_header = std::array<Byte, 3>{report[1], report[2], report[3]};
    }
    produce_command_sent(report, sensitive);
    return report_write_failures(unsequenced_write_internal(report, need_read, sensitive));
}

future<void> Device::refuse_write(ErrorCode code) {
    // The failed future comes from record_and_fail, and the monitor gets the same code with a
    // system code of 0.
    auto refused = record_and_fail(code);
    onCommandFailed(code, 0);
    return refused;
}

// With monitoring on, a failed write is also reported to the command monitor.
future<void> Device::report_write_failures(future<void> written) {
    if (!m_command_monitoring) {
        return written;
    }
    written.on(inline_executor());
    // The continuation rethrows after reporting, so callers still see the same failure; success
    // passes through untouched.
    return written.then(
        [this](future<void> result) {
            try {
                result.get();
            } catch (DevioException& error) {
                error.extract();
                onCommandFailed();
                throw;
            } catch (executor_error& error) {
                DevioException::extract(error);
                onCommandFailed();
                throw;
            }
        },
        "report write failure");
}

future<void> Device::unsequenced_write_internal(const std::vector<Byte>& bytes, bool need_read,
                                                bool sensitive) {
    DEVIO_TRACE(kTag, kInfo, "%p enter, need_read=%d", static_cast<void*>(this), need_read ? 1 : 0);
    // Checks run in a fixed order: abandoned, removed, fast-disconnected, the pending connection
    // check, then open. The first one that fails decides the error code.
    if (m_abandoned) {
        DEVIO_TRACE(kTag, kWarning, "Device::unsequenced_write() - abandoned!");
        return refuse_write(ErrorCode::Abandoned);
    }
    if (m_removed) {
        DEVIO_TRACE(kTag, kInfo, "Device::unsequenced_write() - removed!");
        return refuse_write(ErrorCode::DeviceRemoved);
    }
    if (m_fast_disconnected) {
        DEVIO_TRACE(kTag, kInfo, "Device::unsequenced_write() - m_fast_disconnected!");
        return refuse_write(ErrorCode::NotConnected);
    }
    // exchange(false) consumes the request, so the connection is verified at most once per
    // request. If it fails, the write is refused and the device is fast-disconnected.
    if (m_need_verify_connect.exchange(false) && !m_hwdev->verify_connection_following_timeout()) {
        DEVIO_TRACE(
            kTag, kWarning,
            "Device::unsequenced_write() - verify_connection_following_timeout indicates not connected");
        auto refused = refuse_write(ErrorCode::NotConnected);
        onFastDisconnect();
        return refused;
    }
    // A failed open keeps the hardware device's own error codes from errcode rather than choosing
    // one here.
    if (!m_hwdev->open()) {
        DEVIO_TRACE(kTag, kWarning, "Device::unsequenced_write() - hardware device not open!");
        const ErrorStatus status(errcode, errcode_str, errcode_sys);
        onCommandFailed();
        return failed_future(status);
    }
    if (need_read) {
        start_connecting();
        // Checked again after start_connecting, so a fast disconnect that happens while connecting
        // refuses the write before reading starts.
        if (m_fast_disconnected) {
            DEVIO_TRACE(kTag, kInfo, "Device::unsequenced_write() - m_fast_disconnected!");
            return refuse_write(ErrorCode::NotConnected);
        }
        start_reading();
    }
    DEVIO_TRACE(kTag, kInfo, "%p sending write", static_cast<void*>(this));
    // The scope lasts until return, so it covers the hardware write and any Write event delivered
    // on this thread during it, and the previous flag is restored afterwards.
    device_command_attempt_detail::SensitiveWriteScope scope(sensitive);
    return report_write_failures(m_hwdev->write(bytes, need_read));
}

} // namespace devio
