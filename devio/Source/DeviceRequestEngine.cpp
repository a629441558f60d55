// The request queue, the write thread and the retries around one request of devio::Device.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/SyncWait.h"

namespace devio {

using namespace device_internal;

namespace device_request_engine_detail {

// Base of the exponential back-off, shifted left by the attempt count in wt_back_off. For example,
// attempt 2 gives 10 << 2 = 40 ms before jitter is added.
constexpr std::int64_t kBackOffBaseMs = 10;
// 10 << 20 ms is already hours; a larger shift would be undefined.
constexpr std::int64_t kMaxBackOffShift = 20;
// wt_back_off adds rand() % 500, so 0 to 499 ms, to every delay. Attempt 0 therefore waits between
// 10 and 509 ms.
constexpr int kBackOffJitterMs = 500;
// From this many consecutive silent passes, wt_begin_pass closes the handles before each further
// pass. A success reached after at least this many silent passes is reported as recovered.
constexpr unsigned int kCloseHandlesSilentCount = 2;
// Beyond this many seconds the quarantine timer cannot be armed: the quarantine lasts until the
// device reconnects.
constexpr std::uint64_t kMaxQuarantineSeconds = 4294966;
// Converts the quarantine period, kept in seconds, into the milliseconds the quarantine timer
// takes.
constexpr std::int64_t kMillisecondsPerSecond = 1000;
// Delay in milliseconds handed to the cache write timer after a response is stored.
constexpr int kCacheWriteDelayMs = 10000;
// Bounds passed to random() for the ping data of each resynchronising ping.
constexpr int kPingLow = 16;
constexpr int kPingHigh = 255;
// Software-id bits written into every cache key and stored response, so entries do not depend on
// the software id in force when they were made.
constexpr Byte kCacheSwid = 0x0A;
// Number of leading characters of the firmware info that report_silence appends to its text.
constexpr std::size_t kFwinfoShownInReport = 12;

// The Hpp20Busy answer counts as success while the IgnoreHpp20Busy switch is on.
bool ignored_busy(ErrorCode code, const std::shared_ptr<Configuration>& config) {
    // A null configuration never ignores the busy answer.
    return code == ErrorCode::Hpp20Busy && config && config->get(ConfigItem::IgnoreHpp20Busy);
}

// Works on its own copy of the bytes. The caller must ensure the bytes reach the function byte;
// both callers check kHeaderSize first. The function bits are kept and the software-id bits
// replaced, so one command sent under different software ids maps to a single entry.
std::vector<Byte> cache_key(std::vector<Byte> bytes) {
    bytes[hidpp::kFunctionByte] =
        static_cast<Byte>((bytes[hidpp::kFunctionByte] & hidpp::kFunctionMask) | kCacheSwid);
    return bytes;
}

} // namespace device_request_engine_detail

// Wraps the command in a DeviceRequest and folds it into a queued match when a match function is
// given. It then queues the request by priority, starts the write thread on first use and wakes
// it. The caller gets the request's future, fulfilled later by wt_complete_request on the write
// thread.
future<std::vector<Byte>> Device::send(const std::vector<Byte>& command, Cached cached,
                                       const std::vector<unsigned int>& match_indices, MatchFunction match,
                                       int priority, RequestOptions options) {
    // Sensitive commands show only their header in this trace, as in every later trace of the
    // request.
    const bool sensitive = has_option(options, RequestOptions::Sensitive);
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x, data %s", m_pid, shown_hex(command, sensitive).c_str());
    }
    // Only uncached requests fail at once. A cached request is still queued, because
    // wt_answer_from_cache may answer it without any traffic.
    if (cached == Cached::No && m_fast_disconnected) {
        DEVIO_TRACE(kTag, kInfo,
                    "Device::send not queueing request due to m_fast_disconnected and Cached::No, failing "
                    "immediately with NotConnected");
        return make_exceptional_future<std::vector<Byte>>(DevioExceptionNotConnected(nullptr, 0));
    }
    // The feature protocol is read once here and travels with the request.
    auto request =
        std::make_shared<DeviceRequest>(command, cached, match_indices, m_feature_protocol.load(), options);
    request->set_priority(priority);
    auto result = request->get_future();
    {
        // Coalescing and enqueueing happen under one lock, so the write thread cannot pop a match
        // between the search and the insertion.
        std::lock_guard lock(m_queue_mutex);
        if (match) {
            coalesce(request, match);
        }
        enqueue(request);
        // The thread is created once, by the first send. If creating it throws, the running-thread
        // count is given back before the exception leaves, so write_threads() stays balanced.
        if (!m_write_thread) {
            DEVIO_TRACE(kTag, kInfo, "Device::send starting write thread");
            auto self = shared_from_this();
            write_threads().started();
            try {
                // The thread gets a weak pointer, so it does not keep the Device alive between
                // requests, and a raw pointer for the queue and its mutex.
                m_write_thread = std::make_unique<std::thread>(&Device::write_thread_proc,
                                                               std::weak_ptr<Device>(self), this);
            } catch (...) {
                write_threads().ended();
                throw;
            }
        }
    }
    // Notified after the lock is released, so the woken write thread does not block on it at once.
    m_queue_cv.notify_all();
    DEVIO_TRACE(kTag, kInfo, "pid=0x%x exit", m_pid);
    return result;
}

// Under m_queue_mutex. The earliest waiting match goes out with the newest values; the later
// matches are superseded. A match at the front of the queue may already be on its way and is left.
// A sensitive request coalesces with nothing: the kept request keeps its own options, so a secret
// would go out under a plain request's traces and cache, and a plain command under a secret's.
void Device::coalesce(const std::shared_ptr<DeviceRequest>& request, const MatchFunction& match) {
    // kept starting at begin() means that no match has been kept yet. Trace with queue [A, B, C,
    // D], where B and D match. The backward walk keeps D, then meets B, cancels D, moves it to
    // m_cancelled_requests and keeps B. Finally B is updated with the new request. Had A matched
    // too, B would be cancelled and kept would end at begin(), so no update happens.
    if (m_request_queue.empty() || request->sensitive()) {
        return;
    }
    auto kept = m_request_queue.begin();
    auto it = m_request_queue.end();
    while (it != m_request_queue.begin()) {
        --it;
        const auto& queued = *it;
        if (queued->cancelled() || queued->sensitive()) {
            continue;
        }
        // Both tests must pass: the new request's own response-match rule applied to the queued
        // command, and the caller's match function on the two payloads.
        if (!request->matches_response(queued->command()) ||
            !match(queued->command_payload(), request->command_payload())) {
            continue;
        }
        if (kept != m_request_queue.begin()) {
            (*kept)->cancel();
            m_cancelled_requests.push_back(*kept);
            m_request_queue.erase(kept);
        }
        kept = it;
    }
    if (kept != m_request_queue.begin()) {
        (*kept)->update(request);
    }
}

// Under m_queue_mutex: behind the last request of at least the same priority.
void Device::enqueue(const std::shared_ptr<DeviceRequest>& request) {
    // Walks back from the end until a request of equal or higher priority. For example, priorities
    // [5, 3, 0] with a new 3 give [5, 3, new 3, 0]. Equal priorities keep their arrival order.
    DEVIO_TRACE(kTag, kVerbose, "DeviceRequest %p enqueueing", static_cast<void*>(request.get()));
    auto it = m_request_queue.end();
    while (it != m_request_queue.begin()) {
        auto before = std::prev(it);
        if ((*before)->priority() >= request->priority()) {
            break;
        }
        it = before;
    }
    m_request_queue.insert(it, request);
}

// Holds the Device only while it processes a request. Between requests `raw` is used: the
// destructor joins this thread before the members go, or, run here, marks the thread detached.
void Device::write_thread_proc(std::weak_ptr<Device> weak, Device* raw) {
    // Superseded requests are taken before the queue, so each gets its cancelled outcome before
    // newer work goes out. The wait checks only the queue: coalesce fills m_cancelled_requests
    // only inside send, which always enqueues in the same locked step.
    const RunningThreads::Turn counted(write_threads()); // until the last step, detached or not
    DEVIO_TRACE(kTag, kVerbose, "device %p write_thread_proc enter", static_cast<void*>(raw));
    while (true) {
        std::shared_ptr<DeviceRequest> request;
        bool superseded = false;
        {
            std::unique_lock lock(raw->m_queue_mutex);
            if (!raw->m_cancelled_requests.empty()) {
                request = raw->m_cancelled_requests.front();
                raw->m_cancelled_requests.pop_front();
                superseded = true;
            } else if (!raw->m_request_queue.empty()) {
                request = raw->m_request_queue.front();
                raw->m_request_queue.pop_front();
            } else {
                // After waking, request is still null. The loop goes round and takes it from the
                // lists under a fresh lock.
                raw->m_queue_cv.wait(
                    lock, [raw] { return raw->m_stop_write_thread || !raw->m_request_queue.empty(); });
            }
            // Stop is checked after a request was taken too. The request goes back to the front of
            // its own list, so the order is kept.
            if (raw->m_stop_write_thread) {
                // Handed back, so that the destructor gives it its outcome.
                if (request) {
                    (superseded ? raw->m_cancelled_requests : raw->m_request_queue).push_front(request);
                }
                break;
            }
        }
        if (!request) {
            continue;
        }
        // The Device is locked anew for each request and held only while that request runs.
        auto self = weak.lock();
        if (!self) {
            // The destructor runs on another thread and waits for this one before it fails the
            // lists: the request goes back so that it gets its outcome there.
            std::lock_guard lock(raw->m_queue_mutex);
            (superseded ? raw->m_cancelled_requests : raw->m_request_queue).push_front(request);
            break;
        }
        // A superseded request runs the same path: wt_completed_without_attempt sees it cancelled
        // and ends it with RequestCancelled, without traffic.
        self->wt_process_request_with_retry(std::move(request));
        // Dropped before the detach check. If this was the last reference, the destructor runs
        // here on this thread and marks it detached, and the check below leaves the loop before
        // raw is touched again.
        self.reset();
        if (write_thread_was_detached()) {
            return; // the Device is gone; nothing of it may be touched
        }
    }
    DEVIO_TRACE(kTag, kVerbose, "device %p write_thread_proc exit", static_cast<void*>(raw));
}

// Per request: counted attempts, and consecutive silent ones since the attempt count last changed.
struct Device::RetryCounts {
    // Counted failures, compared with m_retries. Only wt_count_failure raises it, for answered or
    // non-NoResponse failures.
    std::int32_t attempt = 0;
    // Consecutive silent failures. wt_begin_pass zeroes it whenever attempt has moved since the
    // previous pass.
    unsigned int silent = 0;
    // The attempt value at which silent was last zeroed.
    std::int32_t attempt_at_last_pass = 0;
};

// Each pass runs the pre-checks, an optional ping, the firmware check and the command. NextPass
// loops, and Finished means the request was completed. Silent failures do not raise attempt, so
// endless silence ends through wt_begin_pass's quarantine step rather than this bound. With
// m_retries 2, three counted failures end the loop.
void Device::wt_process_request_with_retry(std::shared_ptr<DeviceRequest> request) {
    if (wt_completed_without_attempt(request)) {
        return;
    }
    wt_note_ping_requests(*request);
    RetryCounts counts;
    while (counts.attempt <= static_cast<std::int32_t>(m_retries.load())) {
        PassStep step = wt_begin_pass(request, counts);
        if (step == PassStep::Proceed) {
            step = wt_ping_if_needed(request, counts);
        }
        if (step == PassStep::Proceed) {
            step = wt_check_firmware(request, counts);
        }
        if (step == PassStep::Proceed) {
            step = wt_send_request_command(request, counts);
        }
        if (step == PassStep::Finished) {
            return;
        }
    }
    // Reached only after m_retries + 1 counted failures. Whatever error the last attempt left is
    // replaced by NoResponse.
    request->set_error(ErrorCode::NoResponse);
    wt_fail_request(request);
    DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry exit (no response, exhausted retries)");
}

// The checks made before any traffic; true when one of them completed the request.
bool Device::wt_completed_without_attempt(const std::shared_ptr<DeviceRequest>& request) {
    // Order matters. start() comes first, so status() reports started even for early ends.
    // Cancellation is checked before the cache, and the cache before quarantine and universal
    // connect, so cached answers are still served while the device is quarantined.
    DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry enter, dev=%s", m_path.c_str());
    request->start();
    if (request->cancelled()) {
        wt_end_without_attempt(request, ErrorCode::RequestCancelled, "request was cancelled");
        return true;
    }
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry cmd %s",
                    shown_hex(request->command(), request->sensitive()).c_str());
    }
    if (wt_answer_from_cache(request)) {
        return true;
    }
    if (m_quarantined) {
        wt_end_without_attempt(request, ErrorCode::NoResponse, "device is quarantined, returning NoResponse");
        return true;
    }
    if (m_universal_connect_active) {
        wt_end_without_attempt(request, ErrorCode::NotConnected,
                               "universal connect is active, returning NotConnected");
        return true;
    }
    return false;
}

// No traffic happened, so unlike wt_fail_request the configuration cookie is left as it is.
void Device::wt_end_without_attempt(const std::shared_ptr<DeviceRequest>& request, ErrorCode code,
                                    const char* reason) {
    request->set_error(code);
    wt_complete_request(request);
    DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry exit (%s)", reason);
}

// Only Cached::Yes requests use the cache. The entry is copied out under m_cache_mutex so the rest
// runs unlocked.
bool Device::wt_answer_from_cache(const std::shared_ptr<DeviceRequest>& request) {
    if (request->cached() != Cached::Yes) {
        DEVIO_TRACE(kTag, kInfo, "requested cache bypass");
        return false;
    }
    const auto& command = request->command();
    if (command.size() < hidpp::kHeaderSize) {
        return false; // without a software id byte there is no key
    }
    const auto key = device_request_engine_detail::cache_key(command);
    std::vector<Byte> cached;
    {
        std::lock_guard lock(m_cache_mutex);
        if (auto it = m_cache.find(key); it != m_cache.end()) {
            cached = it->second;
        }
    }
    // A missing key leaves cached empty, so it is handled here as a miss, like any entry shorter
    // than a header.
    if (cached.size() < hidpp::kHeaderSize) {
        if (GetLoggingEnabled()) {
            DEVIO_TRACE(kTag, kInfo, "requested command not in cache: %s", toHex(key).c_str());
        }
        return false;
    }
    DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry using cached response");
    // The stored software id is replaced by the current one, so the answer looks like a reply to a
    // command sent now.
    cached[hidpp::kFunctionByte] = static_cast<Byte>((cached[hidpp::kFunctionByte] & hidpp::kFunctionMask) |
                                                     (swid() & hidpp::kSwidMask));
    request->set_response(cached);
    wt_complete_request(request);
    DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry exit (returning cached data)");
    return true;
}

// m_need_ping stays set across requests. Only the exchange in wt_ping_if_needed clears it.
void Device::wt_note_ping_requests(const DeviceRequest& request) {
    if (has_option(request.options(), RequestOptions::PingFirst)) {
        DEVIO_TRACE(kTag, kInfo, "request option asking for ping");
        m_need_ping = true;
    }
    if (m_brb_active) {
        DEVIO_TRACE(kTag, kInfo,
                    "brb workaround is active, ping needed before every request to stay synchronized");
        m_need_ping = true;
    }
}

// A silent device is reset, given up on or has its handles closed; a failure seen earlier is
// followed by the back-off.
Device::PassStep Device::wt_begin_pass(const std::shared_ptr<DeviceRequest>& request, RetryCounts& counts) {
    // Set at the start of every pass. wt_count_failure reads it after the attempt to tell a silent
    // failure from an answered one.
    m_silent = true;
    // For example, silent 2 followed by a busy answer raises attempt to 1, so the next pass starts
    // again at silent 0.
    if (counts.attempt != counts.attempt_at_last_pass) {
        counts.silent = 0;
        counts.attempt_at_last_pass = counts.attempt;
    }
    // A threshold of 0 disables resets. Otherwise a reset is requested on every pass once silent
    // has reached it, not only the first time.
    const unsigned int reset_threshold = m_hardware_reset_threshold;
    if (reset_threshold != 0 && counts.silent >= reset_threshold) {
        wt_request_hardware_reset();
    }
    // With m_unresponsive_retries 3, the pass after the fourth silent failure ends the request
    // with NoResponse. It completes rather than fails, so the configuration cookie survives.
    if (counts.silent > m_unresponsive_retries) {
        wt_quarantine(counts.silent);
        request->set_error(ErrorCode::NoResponse);
        wt_complete_request(request);
        return PassStep::Finished;
    }
    if (counts.silent >= device_request_engine_detail::kCloseHandlesSilentCount) {
        wt_close_handles(counts.silent);
    }
    // m_need_delay is set only by a counted failure, so silent passes go out without a back-off.
    if (m_need_delay) {
        wt_back_off(counts.attempt);
    }
    return PassStep::Proceed;
}

// Not waited for: the reset limit and the reset itself are the job queue's business.
void Device::wt_request_hardware_reset() {
    // An executor_error from a queue that no longer takes jobs is swallowed. The request carries
    // on without the reset.
    try {
        m_executor
            .run_impl(
                [this] {
                    DEVIO_TRACE(kTag, kInfo,
                                "wt_process_request_with_retry on job queue, performing hardware reset");
                    do_hardware_reset();
                    DEVIO_TRACE(kTag, kInfo,
                                "wt_process_request_with_retry on job queue, performed hardware reset");
                },
                "hardware_reset_on_jobqueue")
            .ignore();
    } catch (const executor_error&) {
    }
}

// A period of 0 skips quarantine entirely, yet wt_begin_pass still ends the request with
// NoResponse. Once m_quarantined is set, later requests end in wt_completed_without_attempt before
// any traffic.
void Device::wt_quarantine(unsigned int silent) {
    DEVIO_TRACE(kTag, kInfo, "device was silent for %d tries", silent);
    const std::uint64_t period = m_quarantine_period;
    if (period == 0) {
        return;
    }
    m_quarantined = true;
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x producing onUnresponsive", m_pid);
    produce_connect(
        [](IIDevice::Connect* target, std::shared_ptr<IDevice> device) { target->onUnresponsive(device); },
        "Device::Connect::onUnresponsive");
    // In 64 bits: a period of more than about 24 days does not fit the timer's int milliseconds,
    // and then means the same as a period beyond the bound.
    const std::int64_t ms =
        static_cast<std::int64_t>(period) * device_request_engine_detail::kMillisecondsPerSecond;
    // For example, 30 seconds arms the timer with 30000 ms. A period whose milliseconds exceed
    // INT_MAX (2147483647) arms nothing.
    if (period > device_request_engine_detail::kMaxQuarantineSeconds ||
        ms > std::numeric_limits<int>::max()) {
        DEVIO_TRACE(kTag, kInfo, "quarantining it until it reconnects");
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "quarantining it for %d seconds", static_cast<int>(period));
    // Without a timer the flag stays set with no timeout either.
    if (m_quarantine_timer) {
        m_quarantine_timer->start(static_cast<int>(ms));
    }
}

// Blocks the write thread until the handles are closed on the job queue, or until m_abort_waits is
// raised.
void Device::wt_close_handles(unsigned int silent) {
    DEVIO_TRACE(kTag, kInfo, "After %d no reponse, closing handles as an attempt to fix the problem", silent);
    report_silence(silent, " no response, closing handles");
    {
        std::lock_guard lock(m_wait_mutex);
        // Reset before the job is queued, so a true left by an earlier close cannot end this wait
        // early.
        m_job_done = false;
    }
    try {
        auto closed = m_executor.run_impl(
            [this] {
                DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry on job queue, closing handles");
                m_hwdev->close();
                DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry on job queue, closed handles");
            },
            "close_handles_on_jobqueue");
        // Also when the job is failed unrun (the queue stopped meanwhile): the wait must end.
        closed.on(inline_executor());
        closed
            .then(
                [this](future<void> result) {
                    result.ignore();
                    std::lock_guard lock(m_wait_mutex);
                    m_job_done = true;
                    m_job_done_cv.notify_all();
                },
                "close_handles_done")
            .ignore();
    } catch (const executor_error&) {
        return; // the queue is gone: nothing to wait for
    }
    std::unique_lock lock(m_wait_mutex);
    m_job_done_cv.wait(lock, [this] { return m_job_done || m_abort_waits; });
}

// Without a live manager nothing is reported.
void Device::report_silence(unsigned int silent, const char* outcome) {
    auto manager = m_manager.lock();
    if (!manager) {
        return;
    }
    char pid[8];
    // The pid is masked to 16 bits and printed as four upper-case hex digits. For example, 0x1a2
    // becomes 01A2, which fits the 8-byte buffer with its terminator.
    std::snprintf(pid, sizeof(pid), "%04X", static_cast<unsigned>(m_pid) & 0xFFFFu);
    std::string text = std::string("device pid 0x") + pid + " after " + std::to_string(silent) + outcome;
    {
        std::lock_guard lock(m_fwinfo_mutex);
        if (!m_fwinfo.empty()) {
            text += " (" + m_fwinfo.substr(0, device_request_engine_detail::kFwinfoShownInReport) + ")";
        }
    }
    manager->sentry_event(static_cast<IIDeviceManager::SentryEvent::Severity>(3),
                          static_cast<IIDeviceManager::SentryEvent::Category>(1), text, false);
}

// The attempt is clamped to 0 through 20 before shifting. For example, attempt 1 waits 20 ms plus
// 0 to 499 ms of jitter.
void Device::wt_back_off(int attempt) {
    const std::int64_t shift =
        std::min<std::int64_t>(std::max(attempt, 0), device_request_engine_detail::kMaxBackOffShift);
    const std::int64_t delay_ms = (device_request_engine_detail::kBackOffBaseMs << shift) +
                                  std::rand() % device_request_engine_detail::kBackOffJitterMs;
    DEVIO_TRACE(kTag, kInfo, "delaying by %d milliseconds before next communication attempt",
                static_cast<int>(delay_ms));
    const auto deadline = m_clock->now() + std::chrono::milliseconds(delay_ms);
    std::unique_lock lock(m_wait_mutex);
    // The wait ends early on a fast disconnect or on m_abort_waits, so a vanished device is not
    // waited out.
    m_clock->wait_until(
        lock, m_delay_cv, deadline, [this] { return m_fast_disconnected.load() || m_abort_waits; },
        "back-off");
    // Cleared even after an early end, so the next pass does not back off again unless a new
    // failure asks for it.
    m_need_delay = false;
}

Device::PassStep Device::wt_ping_if_needed(const std::shared_ptr<DeviceRequest>& request,
                                           RetryCounts& counts) {
    // The exchange clears the flag even when no ping follows, so a device that is not feature
    // based keeps no ping pending.
    if (!m_need_ping.exchange(false)) {
        return PassStep::Proceed;
    }
    DEVIO_TRACE(kTag, kInfo, "needed a ping");
    const FeatureProtocol protocol = m_feature_protocol;
    if (!is_feature_based(protocol)) {
        DEVIO_TRACE(kTag, kInfo, "not sending ping because device not feature based");
        return PassStep::Proceed;
    }
    DEVIO_TRACE(kTag, kInfo, "sending ping");
    auto ping = request->build_ping_request(
        static_cast<int>(swid_with_update()),
        random(device_request_engine_detail::kPingLow, device_request_engine_detail::kPingHigh), protocol);
    // The ping bypasses the queue and runs right here, once, ahead of the caller's command.
    wt_process_request_once(ping);
    const bool answered = ping->result();
    // errcode is read straight after result(), before any later call can overwrite the thread's
    // error record.
    const ErrorCode code = answered ? ErrorCode::Success : errcode;
    if (answered || device_request_engine_detail::ignored_busy(code, m_config)) {
        if (answered) {
            DEVIO_TRACE(kTag, kInfo, "ping successful");
        } else {
            DEVIO_TRACE(kTag, kInfo, "Ignoring Hpp20Busy response");
        }
        // A software-id clash met during the ping: ping again, with the new id.
        return m_need_ping ? PassStep::NextPass : PassStep::Proceed;
    }
    // A soft ping error takes a new pass; the pass is counted by wt_count_failure.
    if (is_soft_error(code)) {
        wt_retry_after_soft_error(FailedStep::Ping, code, counts);
        return PassStep::NextPass;
    }
    DEVIO_TRACE(kTag, kInfo, "Device::wt_process_request_with_retry exit (ping hard error %s)",
                error_code_name(code));
    // The error read into errcode came from the ping, not from this request's own attempt, and is
    // handed to the request before it fails.
    request->capture_error();
    wt_fail_request(request);
    return PassStep::Finished;
}

// An ignored busy answer lets the command go out. A soft error retries after a ping, without
// setting m_need_fwcheck. A hard error fails the request with the check's error.
Device::PassStep Device::wt_check_firmware(const std::shared_ptr<DeviceRequest>& request,
                                           RetryCounts& counts) {
    if (wt_do_fwcheck()) {
        return PassStep::Proceed;
    }
    const ErrorCode code = errcode;
    if (device_request_engine_detail::ignored_busy(code, m_config)) {
        DEVIO_TRACE(kTag, kInfo, "Ignoring Hpp20Busy response");
        return PassStep::Proceed;
    }
    if (is_soft_error(code)) {
        wt_retry_after_soft_error(FailedStep::FirmwareCheck, code, counts);
        return PassStep::NextPass;
    }
    DEVIO_TRACE(kTag, kInfo, "before sending command the fw check failed, err=%s", error_code_name(code));
    request->capture_error();
    wt_fail_request(request);
    return PassStep::Finished;
}

// The caller's command itself: one attempt, then success, a retry or the end.
Device::PassStep Device::wt_send_request_command(const std::shared_ptr<DeviceRequest>& request,
                                                 RetryCounts& counts) {
    // An empty command completes with no traffic, after any ping and firmware check of this pass.
    if (request->command().empty()) {
        DEVIO_TRACE(kTag, kInfo, "completing empty request");
        wt_complete_request(request);
        return PassStep::Finished;
    }
    // The software id is stamped on each attempt, so a retry after an id change goes out with the
    // new one.
    if (is_feature_based(m_feature_protocol)) {
        DEVIO_TRACE(kTag, kInfo, "setting swid to 0x%x", swid());
        request->set_swid(swid());
    }
    request->set_as_original_cmd(true);
    wt_process_request_once(request);
    if (request->result()) {
        wt_store_in_cache(request);
        // The recovery is reported only when the handles were closed during this request's
        // silence.
        if (counts.silent >= device_request_engine_detail::kCloseHandlesSilentCount) {
            report_silence(counts.silent, " no response, recovered");
        }
        DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry exit (success)");
        wt_complete_request(request);
        return PassStep::Finished;
    }
    // Read straight after result() for the same reason as in the ping step.
    const ErrorCode code = errcode;
    // Unlike the ping and firmware steps, a busy command is retried. Being counted by
    // wt_count_failure, it raises attempt and brings a back-off, but no ping.
    if (device_request_engine_detail::ignored_busy(code, m_config)) {
        DEVIO_TRACE(kTag, kInfo, "Ignoring Hpp20Busy response");
        wt_count_failure(code, counts);
        // The busy answer stays in the request otherwise, and fails every later good answer.
        request->clear_error();
        return PassStep::NextPass;
    }
    // Here the request's own attempt produced the error, so no capture_error precedes the failure.
    if (!is_soft_error(code)) {
        DEVIO_TRACE(kTag, kInfo, "wt_process_request_with_retry exit (hard error %s)", error_code_name(code));
        wt_fail_request(request);
        return PassStep::Finished;
    }
    // The soft error is cleared for the same reason as the busy one: it would fail a later good
    // answer.
    wt_retry_after_soft_error(FailedStep::Command, code, counts);
    request->clear_error();
    return PassStep::NextPass;
}

// A response is stored only when both it and the command carry the current software id, that is,
// when it answers this command under the id now in force. Both are stored with the cache software
// id, which wt_answer_from_cache swaps back on use.
void Device::wt_store_in_cache(const std::shared_ptr<DeviceRequest>& request) {
    if (request->cached() != Cached::Yes) {
        return;
    }
    const auto& response = request->response();
    const auto& command = request->command();
    if (response.size() < hidpp::kHeaderSize || command.size() < hidpp::kHeaderSize) {
        return;
    }
    const Byte current = static_cast<Byte>(swid() & hidpp::kSwidMask);
    if ((response[hidpp::kFunctionByte] & hidpp::kSwidMask) != current ||
        (command[hidpp::kFunctionByte] & hidpp::kSwidMask) != current) {
        return;
    }
    {
        std::lock_guard lock(m_cache_mutex);
        m_cache[device_request_engine_detail::cache_key(command)] =
            device_request_engine_detail::cache_key(response);
    }
    // Marked dirty before the timer starts, so the write the timer triggers sees the new entry.
    m_cache_dirty = true;
    if (m_cache_write_timer) {
        m_cache_write_timer->start_if_inactive(device_request_engine_detail::kCacheWriteDelayMs);
    }
}

// Every soft failure is retried after a ping; a silent command also asks for a firmware check.
void Device::wt_retry_after_soft_error(FailedStep step, ErrorCode code, RetryCounts& counts) {
    // Computed before this failure is counted. The loop bound keeps it at zero or above.
    const int left = static_cast<int>(m_retries) - counts.attempt;
    switch (step) {
    case FailedStep::Ping:
        DEVIO_TRACE(kTag, kInfo, "on ping soft error errcode=%s, will ping and retry %d more times",
                    error_code_name(code), left);
        break;
    case FailedStep::FirmwareCheck:
        DEVIO_TRACE(kTag, kInfo, "on fwcheck soft error %s, will ping and retry %d more times",
                    error_code_name(code), left);
        break;
    case FailedStep::Command:
        DEVIO_TRACE(kTag, kInfo,
                    "wt_process_request_with_retry soft error %s, will ping and retry %d more times",
                    error_code_name(code), left);
        break;
    }
    m_need_ping = true;
    // Only a silent command, not a silent ping or firmware check, asks for a firmware check on the
    // next pass.
    if (step == FailedStep::Command && code == ErrorCode::NoResponse) {
        DEVIO_TRACE(kTag, kInfo, "error was NoResponse, so will fwcheck");
        m_need_fwcheck = true;
    }
    wt_count_failure(code, counts);
}

// A failure counts against the silent count when the device sent nothing during the attempt, else
// against the retries, with a back-off before the next pass.
void Device::wt_count_failure(ErrorCode code, RetryCounts& counts) {
    // For example, NoResponse while m_silent is still true only raises silent, without a delay.
    // Any other code, or a NoResponse after traffic, raises attempt and asks for a back-off.
    if (code == ErrorCode::NoResponse && m_silent) {
        ++counts.silent;
    } else {
        ++counts.attempt;
        m_need_delay = true;
    }
}

// A request that ends in failure after traffic leaves the configuration cookie stale.
void Device::wt_fail_request(const std::shared_ptr<DeviceRequest>& request) {
    m_config_cookie = 0;
    wt_complete_request(request);
}

// Completed under m_wait_mutex, where the engine's other waits sleep. The continuation runs after
// the lock is released, with the request passed in to keep it alive until the promise is
// fulfilled.
void Device::wt_complete_request(std::shared_ptr<DeviceRequest> request) {
    {
        std::lock_guard lock(m_wait_mutex);
        request->complete();
    }
    request->start_continuation(request);
}

future<void> Device::sendCommandNoReply(const std::vector<Byte>& command) {
    // Uncached, unmatched, priority 0, and flagged so that no response is awaited.
    auto sent = send(command, Cached::No, {}, MatchFunction(), 0, RequestOptions::NoReply);
    sent.on(immediate());
    // get() carries the send's exception, if any, into the returned future and drops the empty
    // bytes.
    return sent.then([](future<std::vector<Byte>> response) { response.get(); }, "discard empty response");
}

bool Device::sendSynchronousCommand(const std::vector<Byte>& command, std::vector<Byte>& response,
                                    Cached cached, const std::vector<unsigned int>& match_indices) {
    // Blocks this thread on the internal job queue until the request's future is fulfilled.
    response = wait_synchronously(
        send(command, cached, match_indices, MatchFunction(), 0, RequestOptions::None), internal_job_queue());
    // A non-empty response is success. An empty one counts as success only when errcode reads
    // Success after the wait.
    return !response.empty() || errcode == ErrorCode::Success;
}

} // namespace devio
