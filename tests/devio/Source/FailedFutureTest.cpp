#include "devio/Source/FailedFuture.h"

#include <gtest/gtest.h>

#include <utility>

namespace devio {
namespace failed_future_test {

// The failure a future holds, as its DevioException tells it; Success when it holds none.
template <typename T>
ErrorStatus failure_of(future<T> result) {
    try {
        result.get();
    } catch (const DevioException& error) {
        return error.status();
    }
    return ErrorStatus(ErrorCode::Success);
}

// The future fails with the whole status, text and system value too; only record_and_fail leaves
// it in the caller's record.
TEST(FailedFuture, FailsWithTheStatusAndRecordsItOnlyWhenAsked) {
    const ErrorStatus statuses[] = {
        ErrorStatus(ErrorCode::NotConnected),
        ErrorStatus(ErrorCode::Failure, "packet size under 2"),
        ErrorStatus(ErrorCode::CannotOpenHandleToDevice, nullptr, 0xE00002C5),
    };
    const ErrorStatus stale(ErrorCode::NoResponse, "stale", 7);
    for (const auto& status : statuses) {
        SCOPED_TRACE(status.what());
        for (const bool recorded : {false, true}) {
            SCOPED_TRACE(recorded ? "record_and_fail" : "failed_future");
            stale.extract();
            auto failed = recorded ? record_and_fail<int>(status)
                                         : failed_future<int>(status);
            const ErrorStatus& expected = recorded ? status : stale;
            EXPECT_EQ(errcode, expected.code());
            EXPECT_STREQ(errcode_str, expected.str());
            EXPECT_EQ(errcode_sys, expected.sys());

            const ErrorStatus carried = failure_of(std::move(failed));
            EXPECT_EQ(carried.code(), status.code());
            EXPECT_STREQ(carried.str(), status.str());
            EXPECT_EQ(carried.sys(), status.sys());
        }
    }
}

} // namespace failed_future_test
} // namespace devio
