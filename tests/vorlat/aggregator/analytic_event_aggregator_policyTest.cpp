/*
 * Tests the batching policy over a session_data. Each test sets the session's last reset and
 * events, then creates the policy with two callbacks: one records each batch reason and one counts
 * offers of pending jobs. The tests then check the status flags, the fake timer named kTimer and
 * the recorded reasons. Creating the policy already evaluates the limits and arms the timer, so
 * most checks follow make_policy() directly. Status flags set through vorlat_client after creation
 * reach the live policy, which clamps them again and rearms the timer only when the interval
 * differs.
 */
#include "vorlat/aggregator/analytic_event_aggregator_policy.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/FakeTimerDriver.h"
#include "support/VorlatFixture.h"
#include "vorlat/aggregator/session_data.h"

namespace analytic_event_aggregator_policy_test {

using namespace kestr::vorlat;
using policy_type = aggregator::analytic_event_aggregator_policy<aggregator::session_data>;
using namespace std::chrono_literals;

constexpr const char* kTimer = policy_type::timer_name;
// The current time in seconds as the tests count it: a session's age is measured back from it.
constexpr std::int64_t kNow = 1700000000;
// The default interval of 2880 minutes in seconds, 172800.
constexpr std::int64_t kDefaultIntervalSeconds = 2880 * 60;

class BatchingPolicy : public testsupport::VorlatFixture {
protected:
    // A session whose last reset lies `age` seconds back, with `count` events of `size` bytes.
    void fill(std::int64_t age, int count, unsigned long size) {
        // A negative age puts the last reset in the future.
        session->set_last_reset_time(static_cast<unsigned long long>(kNow - age), nullptr);
        for (int i = 0; i < count; ++i) {
            // All events share one group id; the file ids differ only in their last twelve digits,
            // 100000000000 + i.
            session->add_event(std::string(64, 'a'), "00000000-0000-4000-8000-" + std::to_string(100000000000 + i),
                               size, nullptr);
        }
    }
    std::shared_ptr<policy_type> make_policy() {
        return policy_type::create(
            session, [this](std::shared_ptr<aggregator::session_data>, std::string reason) { reasons.push_back(reason); },
            [this](std::shared_ptr<aggregator::session_data>) { ++resends; });
    }
    template <typename T>
    T status(status_flag flag) {
        T value{};
        EXPECT_TRUE(vorlat_status_flags::Instance().get_flag_value(flag, value));
        return value;
    }

    testsupport::FakeTimerDriver timers;
    std::shared_ptr<aggregator::session_data> session = std::make_shared<aggregator::session_data>();
    std::vector<std::string> reasons;
    int resends = 0;
};

// An empty flag keeps its default; the last three members are the expected clamped flag values, in
// events, minutes and bytes.
struct LimitCase {
    const char* name;
    std::optional<long long> events_flag;
    std::optional<long long> interval_flag;
    std::optional<long long> bytes_flag;
    int events;
    unsigned long size;
    const char* reason; // null: no batch
    unsigned long long events_limit;
    unsigned long long interval_limit;
    unsigned long long bytes_limit;
};

TEST_F(BatchingPolicy, LimitsAreClampedIntoTheirFlagsAndTheFirstReachedNamesTheBatch) {
    // Defaults are 100 events, 2880 minutes and 100000 bytes. Reaching a limit counts: 100 events,
    // or one event of 100000 bytes, makes a batch, while 99 events of 1000 bytes (99000) do not.
    // With 100 events of 2000 bytes both limits are passed and the reason is the events one. Flags
    // clamp into ranges: events 0 to 1 and 250000 to 100000, minutes 20000 to 10080, bytes 9000000
    // to 8000000.
    const LimitCase cases[] = {
        {"defaults below every limit", {}, {}, {}, 99, 1000, nullptr, 100, 2880, 100000},
        {"defaults at the event limit", {}, {}, {}, 100, 10, policy_type::reason_events, 100, 2880, 100000},
        {"defaults at the byte limit", {}, {}, {}, 1, 100000, policy_type::reason_bytes, 100, 2880, 100000},
        {"events at limit and bytes over", {}, {}, {}, 100, 2000, policy_type::reason_events, 100, 2880, 100000},
        {"event flag 0 becomes 1", 0, {}, {}, 1, 1, policy_type::reason_events, 1, 2880, 100000},
        {"event flag above range", 250000, {}, {}, 1, 1, nullptr, 100000, 2880, 100000},
        {"interval flag above range", {}, 20000, {}, 0, 0, nullptr, 100, 10080, 100000},
        {"byte flag above range", {}, {}, 9000000, 0, 0, nullptr, 100, 2880, 8000000},
        {"immediate sending", 1, 1, {}, 1, 1, policy_type::reason_events, 1, 1, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a torn-down fixture, a new session and no reasons.
        TearDown();
        session = std::make_shared<aggregator::session_data>();
        reasons.clear();
        auto& flags = vorlat_status_flags::Instance();
        if (c.events_flag) flags.set_flag_value(status_flag::maximum_events_per_request, *c.events_flag);
        if (c.interval_flag) flags.set_flag_value(status_flag::submission_interval_minutes, *c.interval_flag);
        if (c.bytes_flag) flags.set_flag_value(status_flag::maximum_request_size_bytes, *c.bytes_flag);
        fill(0, c.events, c.size);
        auto policy = make_policy();
        EXPECT_EQ(status<unsigned long long>(status_flag::maximum_events_per_request), c.events_limit);
        EXPECT_EQ(status<unsigned long long>(status_flag::submission_interval_minutes), c.interval_limit);
        EXPECT_EQ(status<unsigned long long>(status_flag::maximum_request_size_bytes), c.bytes_limit);
        if (c.reason) {
            EXPECT_EQ(reasons, std::vector<std::string>{c.reason});
        } else {
            EXPECT_TRUE(reasons.empty());
        }
    }
}

TEST_F(BatchingPolicy, TimerRunsFromTheStoredLastReset) {
    // With the last reset an hour back, the timer holds the rest of the interval: 172800 - 3600 =
    // 169200 s. The next submission time is kNow + 169200.
    fill(3600, 0, 0);
    auto policy = make_policy();
    EXPECT_EQ(timers.armed(kTimer), std::chrono::milliseconds(169200000));
    long long next = 0;
    unsigned long long last = 0;
    EXPECT_TRUE(vorlat_telemetry_flags::Instance().get_flag_value(telemetry_flag::next_submission_time, next));
    EXPECT_TRUE(vorlat_telemetry_flags::Instance().get_flag_value(telemetry_flag::last_reset_time, last));
    EXPECT_EQ(next, kNow + 169200);
    EXPECT_EQ(last, static_cast<unsigned long long>(kNow - 3600));
}

TEST_F(BatchingPolicy, OverdueOrFutureLastResetFiresAtOnceWithTheIntervalReason) {
    // One age a minute past the interval and one an hour in the future both arm the timer at zero.
    // Firing it names the interval reason, moves the last reset to kNow and arms a full interval,
    // 172800000 ms.
    for (std::int64_t age : {kDefaultIntervalSeconds + 60, std::int64_t{-3600}}) {
        SCOPED_TRACE(age);
        reasons.clear();
        fill(age, 0, 0);
        auto policy = make_policy();
        ASSERT_EQ(timers.armed(kTimer), 0ms);
        ASSERT_TRUE(timers.fire(kTimer));
        EXPECT_EQ(reasons, std::vector<std::string>{policy_type::reason_interval});
        EXPECT_EQ(session->get_last_reset_time(), static_cast<std::uint64_t>(kNow));
        EXPECT_EQ(timers.armed(kTimer), std::chrono::milliseconds(kDefaultIntervalSeconds * 1000));
    }
}

TEST_F(BatchingPolicy, ForcedEvaluationBelowEveryLimitIsForced) {
    fill(0, 3, 10);
    auto policy = make_policy();
    // Three events of 10 bytes are below every limit, so only the forcing second argument makes
    // the batch.
    policy->reevaluate_policies(false, true);
    EXPECT_EQ(reasons, std::vector<std::string>{policy_type::reason_forced});
}

TEST_F(BatchingPolicy, IntervalChangeRestartsTheTimerOnlyWhenItDiffers) {
    fill(600, 0, 0);
    auto policy = make_policy();
    const int arms = timers.arm_count(kTimer);
    // 2880 equals the current interval, so the timer is not armed again. 20 minutes rearms it for
    // what remains after the 600 s age: 1200 - 600 = 600 s.
    vorlat_client::Instance().set_status_flag(status_flag::submission_interval_minutes, 2880ULL);
    EXPECT_EQ(timers.arm_count(kTimer), arms);
    vorlat_client::Instance().set_status_flag(status_flag::submission_interval_minutes, 20);
    EXPECT_EQ(timers.arm_count(kTimer), arms + 1);
    EXPECT_EQ(timers.armed(kTimer), std::chrono::milliseconds((20 * 60 - 600) * 1000));
    // A value set after creation is clamped as at creation: 0 events becomes 1.
    vorlat_client::Instance().set_status_flag(status_flag::maximum_events_per_request, 0);
    EXPECT_EQ(status<unsigned long long>(status_flag::maximum_events_per_request), 1u);
}

TEST_F(BatchingPolicy, PendingJobsAreOfferedAtStartAndStatusChangesAfterTheEndAreHarmless) {
    fill(0, 2, 10);
    // A job already pending when the policy is made is offered once, through the second callback.
    session->mark_events_pending(session, "earlier", nullptr);
    auto policy = make_policy();
    EXPECT_EQ(resends, 1);
    // With the policy gone, status changes still just set their flags; 5 minutes is kept as given.
    policy.reset();
    vorlat_client::Instance().set_status_flag(status_flag::submission_interval_minutes, 5);
    vorlat_client::Instance().set_status_flag(status_flag::maximum_request_size_bytes, 5);
    EXPECT_EQ(status<unsigned long long>(status_flag::submission_interval_minutes), 5u);
}

TEST_F(BatchingPolicy, WithoutSessionNothingIsDecided) {
    // Without a session the evaluation logs an error, calls nothing back and arms no timer.
    session.reset();
    auto policy = make_policy();
    policy->reevaluate_policies(false, true);
    EXPECT_TRUE(reasons.empty());
    EXPECT_FALSE(timers.armed(kTimer));
    EXPECT_TRUE(log.contains("error", "Cannot reevaluate when session data is nil!\n"));
}

} // namespace analytic_event_aggregator_policy_test
