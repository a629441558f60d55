/*
 * Decides when stored events should be sent as a batch and calls back with the session when they
 * should. It compares the session's event count and byte size with two limits and runs a timer for
 * a maximum interval. clamped_variable keeps each limit in a fixed range. The limits start from
 * defaults, are read from status flags at construction, and follow later flag changes through weak
 * handlers. Each evaluation resets the last reset time when a reason is met and restarts the timer
 * if it is not running. Objects must be made through create.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/utilkit/Timer.h"
#include "vorlat/util/base_object.h"
#include "vorlat/util/time.h"
#include "vorlat/vorlat_logging.h"
#include "vorlat/vorlat_status_flags.h"
#include "vorlat/vorlat_telemetry_flags.h"

namespace kestr::vorlat::aggregator {

// One limit, kept inside [MIN, MAX]: 0 becomes 1 and anything above MAX becomes MAX.
template <typename T, T MIN, T MAX, bool>
class clamped_variable {
public:
    // Construction clamps just as set does, so a limit never holds a value outside its range.
    explicit clamped_variable(T value) : value(clamp(value)) {}
    virtual ~clamped_variable() = default;

    static T clamp(T candidate) { return std::clamp(candidate, MIN, MAX); }
    T get() const { return value; }
    void set(T candidate) { value = clamp(candidate); }
    // A status flag's number, never cut short on its way to T.
    void set_wide(unsigned long long candidate) {
        // The min is taken before the cast. With a 32-bit unsigned long and MAX 8000000, a flag of
        // 2^40 becomes 8000000 instead of its low bits.
        value = clamp(static_cast<T>(std::min<unsigned long long>(candidate, MAX)));
    }

private:
    T value;
};

// Decides when the stored active events form a batch: by bytes stored, by events stored, or by the
// minutes since the last batch. The three limits live in status flags 0, 1 and 2, clamped.
template <typename SessionData>
class analytic_event_aggregator_policy : public thekogans::util::Timer::Callback,
                                         public util::shared_object<analytic_event_aggregator_policy<SessionData>> {
public:
    using criteria_met_callback_type = std::function<void(std::shared_ptr<SessionData>, std::string)>;
    using resend_callback_type = std::function<void(std::shared_ptr<SessionData>)>;

    static constexpr const char* timer_name = "vorlat_client_event_submission_timer";
    static constexpr const char* reason_forced = "Forced submission of events";
    static constexpr const char* reason_interval = "Reached submission interval threshold";
    static constexpr const char* reason_events = "Reached the number of events threshold";
    static constexpr const char* reason_bytes = "Reached the number of bytes threshold";

    // Status handlers, resends and the first evaluation need the policy owned, so construction ends
    // here, once a std::shared_ptr holds it.
    static std::shared_ptr<analytic_event_aggregator_policy> create(std::shared_ptr<SessionData> session,
                                                                    criteria_met_callback_type criteria_met,
                                                                    resend_callback_type resend) {
        auto policy = std::make_shared<analytic_event_aggregator_policy>(std::move(session), std::move(criteria_met),
                                                                         std::move(resend));
        // Handlers come first so no change is missed, then any jobs already pending in the session
        // are resent, then a first evaluation starts the timer.
        policy->subscribe_for_policy_changes();
        policy->resend_outstanding_events();
        policy->reevaluate_policies(false, false);
        return policy;
    }

    analytic_event_aggregator_policy(std::shared_ptr<SessionData> session, criteria_met_callback_type criteria_met,
                                     resend_callback_type resend)
        : session(std::move(session)), criteria_met_callback(std::move(criteria_met)),
          resend_callback(std::move(resend)), submission_timer(*this, timer_name) {
        // Each flag is read once here and written back with the clamped value in force.
        initialize_policy_limits();
    }

    ~analytic_event_aggregator_policy() override { submission_timer.Stop(); }

    void Alarm(thekogans::util::Timer&) override {
        // Held for the evaluation: an owner released meanwhile must not end the policy under it.
        auto self = this->weak_from_this().lock();
        if (!self) {
            return;
        }
        vorlat_logging::info("Timer for sending a request at an interval has timed out.\n");
        // Timer expiry is passed as interval_elapsed, which wins over the count and byte checks.
        reevaluate_policies(true, false);
    }

    // When a reason is found, the timer is stopped and the reset time set to now before the
    // callback, so the timer restarted below waits a full interval. With the default 2880 minutes,
    // elapsed is 0 and the delay is 172800 seconds.
    virtual void reevaluate_policies(bool interval_elapsed, bool forced) {
        if (!session) {
            vorlat_logging::error("Cannot reevaluate when session data is nil!\n");
            return;
        }
        const char* reason = criteria_met_reason(interval_elapsed, forced);
        if (reason) {
            vorlat_logging::debug("Event aggregator reevaluate_policies, criteria_met_reason: %s.\n", reason);
            submission_timer.Stop();
            session->set_last_reset_time(static_cast<unsigned long long>(util::time::current_epoch_seconds()),
                                         nullptr);
            if (criteria_met_callback) {
                criteria_met_callback(session, reason);
            } else {
                vorlat_logging::error("No callback was set to receive batch request criteria was met.\n");
            }
        }
        // With no reason met, a running timer is left alone, so each stored event does not push
        // the deadline back.
        if (!submission_timer.IsRunning()) {
            start_interval_timer();
        }
    }

private:
    using bytes_limit = clamped_variable<unsigned long, 1, 8000000, false>;
    using interval_limit = clamped_variable<unsigned long long, 1, 10080, false>;
    using events_limit = clamped_variable<unsigned long, 1, 100000, false>;

    // Defaults apply until a status flag holds a value.
    static constexpr unsigned long default_bytes = 100000;
    static constexpr unsigned long long default_interval_minutes = 2880;
    static constexpr unsigned long default_events = 100;
    static constexpr std::int64_t seconds_per_minute = 60;

    void initialize_policy_limits() {
        std::lock_guard guard(policy_lock);
        initialize_policy_limit(status_flag::maximum_request_size_bytes, maximum_request_size_bytes);
        initialize_policy_limit(status_flag::submission_interval_minutes, submission_interval_minutes);
        initialize_policy_limit(status_flag::maximum_events_per_request, maximum_events_per_request);
    }

    // policy_lock held. The flag shows the value in force afterwards.
    template <typename Limit>
    void initialize_policy_limit(status_flag flag, Limit& limit) {
        unsigned long long value = 0;
        // A missing flag keeps the default. A present one is clamped, so a stored 0 becomes 1.
        if (vorlat_status_flags::Instance().get_flag_value(flag, value)) {
            limit.set_wide(value);
        }
        vorlat_status_flags::Instance().set_flag_value(flag, limit.get());
    }

    void subscribe_for_policy_changes() {
        const std::weak_ptr<analytic_event_aggregator_policy> weak = this->weak_from_this();
        // The handler holds a weak reference, so the flags registry does not keep a released
        // policy alive, and calls after release do nothing.
        const auto handler = [weak](status_flag flag) {
            if (auto policy = weak.lock()) {
                policy->on_status_change(flag);
            }
        };
        auto& flags = vorlat_status_flags::Instance();
        flags.register_status_change(status_flag::maximum_request_size_bytes, handler, "maximum_request_size_bytes");
        flags.register_status_change(status_flag::submission_interval_minutes, handler, "submission_interval_minutes");
        flags.register_status_change(status_flag::maximum_events_per_request, handler, "maximum_events_per_request");
    }

    void resend_outstanding_events() {
        // Runs only when the session already has pending jobs.
        if (session && session->has_pending_events() && resend_callback) {
            vorlat_logging::info("Session data has pending events.\n");
            resend_callback(session);
        }
    }

    // The first limit reached, or null.
    const char* criteria_met_reason(bool interval_elapsed, bool forced) {
        std::lock_guard guard(policy_lock);
        // Checks run in a fixed order and the first match wins: forced, timer, count, bytes.
        // Example: under the defaults, 100 events totalling 200000 bytes report the events reason.
        if (forced) {
            return reason_forced;
        }
        if (interval_elapsed) {
            return reason_interval;
        }
        if (session->get_total_event_count() >= maximum_events_per_request.get()) {
            return reason_events;
        }
        if (session->get_total_size() >= maximum_request_size_bytes.get()) {
            return reason_bytes;
        }
        return nullptr;
    }

    // The delay counts from the last reset, not from now. Example: 2880 minutes is 172800 seconds,
    // so a reset 100000 seconds ago gives elapsed 100000 and a delay of 72800 seconds.
    void start_interval_timer() {
        const std::int64_t now = util::time::current_epoch_seconds();
        std::int64_t interval_seconds = 0;
        {
            std::lock_guard guard(policy_lock);
            interval_seconds = static_cast<std::int64_t>(submission_interval_minutes.get()) * seconds_per_minute;
        }
        auto last = static_cast<std::int64_t>(session->get_last_reset_time());
        // A reset time in the future is treated as a full interval ago, so the delay becomes 0 and
        // the timer fires at once.
        if (last > now) {
            last = now - interval_seconds;
        }
        // A reset time of 0 means none was recorded, giving the full interval.
        const std::int64_t elapsed = last == 0 ? 0 : now - last;
        // An overdue interval gives a delay of 0, never a negative one.
        const std::int64_t delay_seconds = std::max<std::int64_t>(0, interval_seconds - elapsed);
        const std::int64_t delay_ms = delay_seconds * 1000;
        vorlat_logging::debug("Starting new event submission timer. Delay is %lld millisecond(s). The elapsed time since "
                              "last reset was was %lld seconds. current_time is %lld\n",
                              static_cast<long long>(delay_ms), static_cast<long long>(elapsed),
                              static_cast<long long>(now));
        submission_timer.Start(std::chrono::milliseconds(delay_ms));
        auto& telemetry = vorlat_telemetry_flags::Instance();
        // Telemetry records the adjusted reset time and the expected firing time in epoch seconds.
        telemetry.set_flag_value_num(telemetry_flag::last_reset_time, static_cast<unsigned long long>(last));
        telemetry.set_flag_value_num(telemetry_flag::next_submission_time, static_cast<long long>(now + delay_seconds));
    }

    // Only a changed interval restarts a running timer, so the new length counts from the last
    // reset. Size and count limits take effect at the next evaluation.
    void on_status_change(status_flag flag) {
        switch (flag) {
        case status_flag::maximum_request_size_bytes:
            change_limit(flag, maximum_request_size_bytes);
            break;
        case status_flag::maximum_events_per_request:
            change_limit(flag, maximum_events_per_request);
            break;
        case status_flag::submission_interval_minutes:
            if (change_limit(flag, submission_interval_minutes) && submission_timer.IsRunning()) {
                submission_timer.Stop();
                start_interval_timer();
            }
            break;
        default:
            vorlat_logging::warning("Handled status change. Flag is %d.\n", static_cast<int>(flag));
            break;
        }
    }

    // True when the limit took a new value.
    template <typename Limit>
    bool change_limit(status_flag flag, Limit& limit) {
        // The flag is read before the lock, and a raw value equal to the limit returns early. A
        // value that clamps back to the old limit, such as 9000000 bytes when the limit is already
        // 8000000, is still written back clamped but returns false.
        unsigned long long value = 0;
        if (!vorlat_status_flags::Instance().get_flag_value(flag, value)) {
            return false;
        }
        std::lock_guard guard(policy_lock);
        const auto previous = limit.get();
        if (value == previous) {
            return false;
        }
        limit.set_wide(value);
        vorlat_status_flags::Instance().set_flag_value(flag, limit.get());
        return limit.get() != previous;
    }

    // Shared with the aggregator. Every evaluation reads counts, sizes and the reset time from it.
    std::shared_ptr<SessionData> session;
    criteria_met_callback_type criteria_met_callback;
    resend_callback_type resend_callback;
    std::mutex policy_lock;
    bytes_limit maximum_request_size_bytes{default_bytes};         // guarded by policy_lock
    interval_limit submission_interval_minutes{default_interval_minutes}; // guarded by policy_lock
    events_limit maximum_events_per_request{default_events};       // guarded by policy_lock
    thekogans::util::Timer submission_timer;
};

} // namespace kestr::vorlat::aggregator
