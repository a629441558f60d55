/*
 * Checks that the epoch seconds and the ISO-8601 UTC timestamp both follow the fake clock,
 * including the epoch itself and a leap day.
 */
#include "vorlat/util/time.h"

#include <gtest/gtest.h>

#include "support/VorlatFixture.h"

namespace time_test {

TEST(VorlatTime, IsoTimestampOfTheClock) {
    struct Case {
        std::int64_t seconds;
        const char* stamp;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1704164645, "2024-01-02T03:04:05Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
    };
    // The fake clock replaces the real time source for these calls while it is in scope.
    testsupport::FakeEpochClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        clock.set(c.seconds);
        EXPECT_EQ(kestr::vorlat::util::time::current_epoch_seconds(), c.seconds);
        EXPECT_EQ(kestr::vorlat::util::time::get_iso_current_timestamp(), c.stamp);
    }
}

} // namespace time_test
