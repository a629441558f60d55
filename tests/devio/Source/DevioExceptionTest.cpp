/*
 * Checks how DevioExceptionFactory turns an ErrorStatus into an exception_ptr, and how
 * DevioException works with the calling thread's last-error record (errcode, errcode_str,
 * errcode_sys). Each failure code from 1 to 106 must give its own subclass, while code 0 and codes
 * past the table give the plain DevioException. A status that carries an exception must give a new
 * exception with the carried one's code, text and system value. The last tests check that extract
 * writes the record, including executor_error translation, and that capture reads it back. Each
 * factory result is rethrown through with_devio_exception, which hands the caught exception to a
 * per-test check.
 */
#include "devio/Source/DevioException.h"
#include "devio/Source/Job.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace devio {
namespace devio_exception_test {

// Rethrows `error` and returns the DevioException it holds (and its dynamic type).
template <typename Check>
void with_devio_exception(const std::exception_ptr& error, Check check) {
    // The check runs only when the pointer holds a DevioException or a subclass of it. Any other
    // exception escapes this helper, and gtest reports it as a failure of the calling test.
    try {
        std::rethrow_exception(error);
    } catch (const DevioException& e) {
        // e is a reference, so typeid(e) in the checks gives the most derived class, not
        // DevioException.
        check(e);
        return;
    }
}

TEST(DevioExceptionFactory, MakesThePerCodeSubclassForEveryFailureCode) {
    // 1 through 106 are all the failure codes: ErrorCodeTest names 106 as VerppUnknownError and
    // 107 as Unknown.
    for (int value = 1; value <= 106; ++value) {
        SCOPED_TRACE(value);
        const auto code = static_cast<ErrorCode>(value);
        with_devio_exception(
            DevioExceptionFactory::create(ErrorStatus(code, "detail", 9)), [&](const DevioException& e) {
                // This passes only when the factory picked a subclass for this code.
                EXPECT_NE(typeid(e), typeid(DevioException));
                EXPECT_EQ(e.status().code(), code);
                EXPECT_STREQ(e.status().str(), "detail");
                EXPECT_EQ(e.status().sys(), 9u);
                // what() is "DevioException", then the code's name, then the status text. For code
                // 1 this gives "DevioExceptionFailure, detail, sys 9".
                EXPECT_EQ(std::string(e.what()),
                          std::string("DevioException") + error_code_name(code) + ", detail, sys 9");
            });
    }
}

TEST(DevioExceptionFactory, ItsExceptionIsCaughtByItsSubclass) {
    // A status built from only a code has no detail and a system value of 0, so what() below has
    // no ", " parts.
    const auto error = DevioExceptionFactory::create(ErrorStatus(ErrorCode::FeatureNotPresent));
    try {
        std::rethrow_exception(error);
    } catch (const DevioExceptionFeatureNotPresent& e) {
        EXPECT_EQ(e.status().code(), ErrorCode::FeatureNotPresent);
        EXPECT_STREQ(e.what(), "DevioExceptionFeatureNotPresent");
        // Returning here skips the ADD_FAILURE after the try block.
        return;
    } catch (...) {
    }
    ADD_FAILURE() << "not caught as DevioExceptionFeatureNotPresent";
}

TEST(DevioExceptionFactory, SuccessAndUnknownCodesGiveThePlainTypeHoldingTheStatus) {
    // 0 is Success and 150 lies past the last code, 106. Both must give the plain class.
    for (int value : {0, 150}) {
        SCOPED_TRACE(value);
        // A null detail with a nonzero system value keeps sys distinct from the detail in the
        // checks.
        const ErrorStatus status(static_cast<ErrorCode>(value), nullptr, 4);
        with_devio_exception(DevioExceptionFactory::create(status), [&](const DevioException& e) {
            EXPECT_EQ(typeid(e), typeid(DevioException));
            EXPECT_EQ(e.status().code(), status.code());
            EXPECT_EQ(e.status().sys(), 4u);
        });
    }
    // Even the plain class puts the code's name after "DevioException".
    with_devio_exception(DevioExceptionFactory::create(ErrorStatus(ErrorCode::Success)),
                         [](const DevioException& e) { EXPECT_STREQ(e.what(), "DevioExceptionSuccess"); });
}

TEST(DevioExceptionFactory, ACarriedExceptionGivesANewExceptionOfItsCode) {
    // The status itself says Success, but the carried DevioExceptionNoResponse decides the code,
    // text and system value of the result.
    const ErrorStatus status(ErrorCode::Success, nullptr, 0,
                             std::make_exception_ptr(DevioExceptionNoResponse("late", 5)));
    with_devio_exception(DevioExceptionFactory::create(status), [](const DevioException& e) {
        EXPECT_EQ(typeid(e), typeid(DevioExceptionNoResponse));
        EXPECT_STREQ(e.status().str(), "late");
        EXPECT_EQ(e.status().sys(), 5u);
        // The new exception's status carries nothing, so the chain is resolved rather than nested.
        EXPECT_EQ(e.status().except(), nullptr);
    });
}

TEST(DevioException, ExecutorErrorsBecomeTheirCodes) {
    struct Case {
        int kind;
        ErrorCode code;
        const char* str;
        unsigned long sys;
    };
    // Values 1 to 3 name executor_errc cases. Value 4 names none, so it becomes Failure with a
    // fixed text, and the raw value 4 becomes the system value.
    for (const auto& c :
         {Case{1, ErrorCode::CaptureExpired, nullptr, 0}, Case{2, ErrorCode::InvalidExecutor, nullptr, 0},
          Case{3, ErrorCode::JobQueueStopped, nullptr, 0},
          Case{4, ErrorCode::Failure, "unexpected executor_errc value", 4}}) {
        SCOPED_TRACE(c.kind);
        executor_error error(static_cast<executor_errc>(c.kind));
        // extract writes into the calling thread's last-error record, which the three checks below
        // read.
        DevioException::extract(error);
        EXPECT_EQ(errcode, c.code);
        EXPECT_STREQ(errcode_str, c.str);
        EXPECT_EQ(errcode_sys, c.sys);
    }
}

TEST(DevioException, CaptureGivesTheBaseTypeFromTheLastErrorRecord) {
    executor_error stopped(executor_errc::job_queue_stopped);
    DevioException::extract(stopped);
    // captured is a value, so typeid checks the declared type that capture returns. The code
    // survives only in what().
    const auto captured = DevioException::capture();
    EXPECT_EQ(typeid(captured), typeid(DevioException));
    EXPECT_STREQ(captured.what(), "DevioExceptionJobQueueStopped");
    EXPECT_EQ(errcode, ErrorCode::JobQueueStopped); // capture leaves the record as it was
}

TEST(DevioException, ExtractStoresItsStatus) {
    // On a failure code, extract stores the exception's status in the record and returns false.
    EXPECT_FALSE(DevioExceptionNotConnected(nullptr, 0).extract());
    EXPECT_EQ(errcode, ErrorCode::NotConnected);
    // On Success it returns true.
    EXPECT_TRUE(DevioException(ErrorCode::Success, nullptr, 0).extract());
}

} // namespace devio_exception_test
} // namespace devio
