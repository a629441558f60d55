#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Feature.h"
#include "support/NamingExecutor.h"
#include "support/ScriptedDevice.h"

namespace testsupport {

// Table rows for the synchronous operations of a feature class over the scripted device: what the
// device answers, what must go out, the result, what the caller got back and the last-error record.
//
// The record starts each row holding a sentinel; `kRecordUnchanged` expects it still there.
inline constexpr devio::ErrorCode kRecordUnchanged = devio::ErrorCode::DynamicLinkError;
// What a scripted request that the engine fails reports.
inline constexpr devio::ErrorCode kEngineFailure = devio::ErrorCode::WriteTimeout;

struct SentRequest {
    int function = 0;
    std::vector<devio::Byte> params = {};
    devio::Cached cached = devio::Cached::No;
};

template <typename F>
struct OperationRow {
    const char* name;
    // Calls the operation and writes what it handed back into the text.
    std::function<bool(F&, std::string&)> call;
    // One answer per request in order; none: the engine fails that request with kEngineFailure.
    std::vector<std::optional<std::vector<devio::Byte>>> replies = {};
    std::vector<SentRequest> sent = {};
    bool result = true;
    std::string outputs = {};
    // A successful request leaves Success in the record.
    devio::ErrorCode code = devio::ErrorCode::Success;
};

// The values joined by single spaces, bytes and bools as numbers.
template <typename... T>
std::string joined(const T&... values) {
    std::ostringstream out;
    const char* separator = "";
    ((out << separator << +values, separator = " "), ...);
    return out.str();
}

template <typename F>
void runOperationRows(ScriptedDevice& device, F& feature, const std::vector<OperationRow<F>>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& reply : row.replies) {
            device.answerNext(reply ? ScriptedAnswer::payload(*reply) : ScriptedAnswer::failure(kEngineFailure));
        }
        const std::size_t before = device.requests().size();
        devio::ErrorStatus(kRecordUnchanged, "sentinel", 77).extract();
        std::string outputs;
        EXPECT_EQ(row.call(feature, outputs), row.result);
        EXPECT_EQ(outputs, row.outputs);
        EXPECT_EQ(devio::errcode, row.code);

        const auto requests = device.requests();
        ASSERT_EQ(requests.size() - before, row.sent.size());
        for (std::size_t i = 0; i < row.sent.size(); ++i) {
            const auto& command = requests[before + i].command;
            ASSERT_GE(command.size(), 4u);
            EXPECT_EQ(command[3] >> 4, row.sent[i].function) << "request " << i;
            EXPECT_EQ(std::vector<devio::Byte>(command.begin() + 4, command.end()), row.sent[i].params)
                << "request " << i;
            EXPECT_EQ(requests[before + i].cached, row.sent[i].cached) << "request " << i;
        }
    }
}

// Rows for the report hooks called directly, as the device's input path calls them, so payloads of
// any length reach the decoder: a notification, or another program's reply (`swid` set).
struct ReportRow {
    const char* name;
    int event; // the notification's event number, or the function of the unexpected reply
    std::optional<unsigned int> swid = std::nullopt;
    std::vector<devio::Byte> payload = {};
    std::vector<std::string> seen = {}; // what the subscriber was told, in order
    const char* job = "";          // the job name of each of those events
    devio::ErrorCode code = kRecordUnchanged;
};

// `recorder.seen` collects the subscriber's events as text; it is subscribed on `naming`.
template <typename Recorder>
void runReportRows(devio::Feature& feature, Recorder& recorder, NamingExecutor& naming,
                   const std::vector<ReportRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        recorder.seen.clear();
        const std::size_t jobs_before = naming.names().size();
        devio::ErrorStatus(kRecordUnchanged, "sentinel", 77).extract();
        if (row.swid) {
            feature.onUnexpectedResponse(static_cast<unsigned int>(row.event), *row.swid, row.payload);
        } else {
            feature.onFeatureReport(row.event, row.payload);
        }
        EXPECT_EQ(recorder.seen, row.seen);
        EXPECT_EQ(devio::errcode, row.code);
        const auto names = naming.names();
        EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(jobs_before), names.end()),
                  std::vector<std::string>(row.seen.size(), row.job));
    }
}

} // namespace testsupport
