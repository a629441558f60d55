/*
 * Checks error codes and ErrorStatus. Code names come from a table covering 0 to 106, with
 * "Unknown" outside it. A status's text is the code name, then its detail, then its system value.
 * A carried exception chain is resolved to its innermost status, and a carried executor_error is
 * translated into a code. Any other carried exception is rethrown by the accessors. extract fills
 * the calling thread's last-error record, and every new thread starts with Success. The
 * static_asserts below allow StaticText to be built only from a character array.
 */
#include "devio/Source/ErrorCode.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Job.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

namespace devio {
namespace error_code_test {

// Detail texts are kept by pointer: only static text may be stored.
static_assert(!std::is_constructible_v<StaticText, const char*>);
static_assert(!std::is_constructible_v<StaticText, std::string>);
// A string literal such as "abc" has type const char[4], so it binds here, while a pointer or a
// std::string cannot.
static_assert(std::is_constructible_v<StaticText, const char (&)[4]>);

TEST(ErrorCode, NamesComeFromTheTableWithUnknownOutsideIt) {
    struct Case {
        int value;
        const char* name;
    };
    // 0 and 106 are the table's ends. 107, 1000 and -1 lie outside it.
    for (const auto& c :
         {Case{0, "Success"}, Case{1, "Failure"}, Case{42, "Win32PnPFailure"}, Case{83, "CaptureExpired"},
          Case{106, "VerppUnknownError"}, Case{107, "Unknown"}, Case{1000, "Unknown"}, Case{-1, "Unknown"}}) {
        SCOPED_TRACE(c.value);
        const auto code = static_cast<ErrorCode>(c.value);
        EXPECT_STREQ(error_code_name(code), c.name);
        std::ostringstream out;
        // operator<< prints the same text as error_code_name.
        out << code;
        EXPECT_EQ(out.str(), c.name);
    }
}

TEST(ErrorStatus, TextIsNameThenDetailThenSystemDetail) {
    struct Case {
        ErrorStatus status;
        const char* text;
    };
    // With no detail and a system value of 0, the text is the name alone. A nonzero system value
    // adds ", sys N". An empty detail still adds ", ", giving "NotConnected, ". The largest 64-bit
    // unsigned value is printed in full.
    const Case cases[] = {
        {ErrorStatus(ErrorCode::NoResponse), "NoResponse"},
        {ErrorStatus(ErrorCode::ShuttingDown, nullptr, 0), "ShuttingDown"},
        {ErrorStatus(ErrorCode::CommandResponseTooShort, nullptr, 1), "CommandResponseTooShort, sys 1"},
        {ErrorStatus(ErrorCode::Hpp10UnknownError, nullptr, 13), "Hpp10UnknownError, sys 13"},
        {ErrorStatus(ErrorCode::Failure, "unexpected executor_errc value", 7),
         "Failure, unexpected executor_errc value, sys 7"},
        {ErrorStatus(ErrorCode::NotConnected, ""), "NotConnected, "},
        {ErrorStatus(static_cast<ErrorCode>(150), nullptr, 18446744073709551615ul),
         "Unknown, sys 18446744073709551615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status.what(), c.text);
    }
}

TEST(ErrorStatus, ACarriedExceptionDescribesTheFailureToTheEndOfTheChain) {
    const ErrorStatus inner(ErrorCode::Hpp20Busy, "busy", 8);
    // The outer status says Success and carries a Failure that itself carries inner. code, str and
    // sys all read inner's values.
    const ErrorStatus outer(
        ErrorCode::Success, nullptr, 0,
        std::make_exception_ptr(DevioException(
            ErrorStatus(ErrorCode::Failure, nullptr, 0, std::make_exception_ptr(DevioException(inner))))));
    EXPECT_EQ(outer.code(), ErrorCode::Hpp20Busy);
    EXPECT_STREQ(outer.str(), "busy");
    EXPECT_EQ(outer.sys(), 8u);
    // what() adds "DevioException" once for each exception level before inner's text. Two levels
    // give "DevioExceptionDevioExceptionHpp20Busy, busy, sys 8".
    EXPECT_EQ(outer.what(), "DevioExceptionDevioExceptionHpp20Busy, busy, sys 8");
    EXPECT_NE(outer.de_except().except(), nullptr); // resolved one level at a time
}

TEST(ErrorStatus, ExtractFillsTheLastErrorRecordAndIsTrueOnlyForAPlainSuccess) {
    // The record is set to a failure first, so the reset to Success by extract is visible.
    errcode = ErrorCode::Failure;
    // A plain Success also clears the record's detail and system value.
    EXPECT_TRUE(ErrorStatus(ErrorCode::Success).extract());
    EXPECT_EQ(errcode, ErrorCode::Success);
    EXPECT_EQ(errcode_str, nullptr);
    EXPECT_EQ(errcode_sys, 0u);

    EXPECT_FALSE(ErrorStatus(ErrorCode::WrongType, "type", 3).extract());
    EXPECT_EQ(errcode, ErrorCode::WrongType);
    EXPECT_STREQ(errcode_str, "type");
    EXPECT_EQ(errcode_sys, 3u);
    // errstring formats the record the same way ErrorStatus::what() formats a status.
    EXPECT_EQ(errstring(), "WrongType, type, sys 3");

    // A carried exception is a failure whatever its code.
    const ErrorStatus carried(ErrorCode::Success, nullptr, 0,
                              std::make_exception_ptr(DevioException(ErrorCode::Success, nullptr, 0)));
    // The record takes the carried exception's code, here Success, yet extract still returns
    // false.
    EXPECT_FALSE(carried.extract());
    EXPECT_EQ(errcode, ErrorCode::Success);
}

TEST(ErrorStatus, ACarriedExecutorErrorIsTranslated) {
    // The carried executor_error becomes CaptureExpired, which matches executor_errc value 1 in
    // DevioExceptionTest.
    const ErrorStatus status(ErrorCode::Success, nullptr, 0,
                             std::make_exception_ptr(executor_error(executor_errc::capture_expired)));
    EXPECT_EQ(status.code(), ErrorCode::CaptureExpired);
    const auto plain = status.de_except();
    EXPECT_EQ(plain.except(), nullptr);
    EXPECT_EQ(plain.code(), ErrorCode::CaptureExpired);
    // what() gives the executor_error's own text, not the name of the translated code.
    EXPECT_EQ(status.what(), "executor_error, capture_expired");
}

TEST(ErrorStatus, ACarriedForeignExceptionPassesThrough) {
    // A carried std::exception that is neither a DevioException nor an executor_error is rethrown
    // by code and extract. what() returns its message.
    const ErrorStatus status(ErrorCode::Success, nullptr, 0,
                             std::make_exception_ptr(std::logic_error("foreign")));
    EXPECT_THROW(status.code(), std::logic_error);
    EXPECT_THROW(status.extract(), std::logic_error);
    EXPECT_EQ(status.what(), "foreign");
    // An exception outside std::exception is rethrown even by what().
    const ErrorStatus notStd(ErrorCode::Success, nullptr, 0, std::make_exception_ptr(42));
    EXPECT_THROW(notStd.what(), int);
}

// errcode is per thread: the new thread reads Success, and the main thread's NoResponse stays as
// it was.
TEST(ErrorStatus, EveryThreadStartsWithSuccess) {
    errcode = ErrorCode::NoResponse;
    std::string text;
    // join completes before text is read, so the lambda's write has finished.
    std::thread([&] { text = errstring(); }).join();
    EXPECT_EQ(text, "Success");
    EXPECT_EQ(errcode, ErrorCode::NoResponse);
}

} // namespace error_code_test
} // namespace devio
