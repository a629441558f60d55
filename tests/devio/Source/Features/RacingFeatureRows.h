#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/ErrorCode.h"
#include "devio/Source/Feature.h"
#include "support/FeatureFixture.h"

// The tables of the racing-feature tests: each row runs one operation on a fresh feature over the
// scripted device and states the requests it sent (function, parameters, Cached), what it returned
// with its outputs as text, and the thread's record afterwards.
namespace racingtest {

using devio::Byte;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Values as a row writes them: integers in decimal, enums by their value, texts quoted, lists in
// braces.
inline void put(std::ostream& out, bool value) {
    out << (value ? "true" : "false");
}
inline void put(std::ostream& out, const std::string& value) {
    out << '"' << value << '"';
}
inline void put(std::ostream& out, float value) {
    out << value;
}
template <typename T>
std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>> put(std::ostream& out, T value) {
    out << static_cast<long long>(value);
}
template <typename T>
void put(std::ostream& out, const std::vector<T>& values) {
    out << '{';
    for (std::size_t at = 0; at < values.size(); ++at) {
        out << (at == 0 ? "" : ",");
        put(out, values[at]);
    }
    out << '}';
}

// "v1 v2 ...": an operation's result and outputs, or an event's arguments.
template <typename... Values>
std::string show(const Values&... values) {
    std::ostringstream out;
    const char* separator = "";
    ((out << separator, put(out, values), separator = " "), ...);
    return out.str();
}

// Results of calls written in a braced list, which runs them left to right (the arguments of a
// function call, as of `show`, have no order).
inline std::string in_order(std::initializer_list<bool> results) {
    std::string out;
    for (const bool result : results) {
        if (!out.empty()) {
            out += ' ';
        }
        out += show(result);
    }
    return out;
}

// One request as a row expects it.
struct Sent {
    int function = 0;
    Bytes params;
    devio::Cached cached = devio::Cached::No;
    bool operator==(const Sent& other) const {
        return function == other.function && params == other.params && cached == other.cached;
    }
};
inline void PrintTo(const Sent& sent, std::ostream* out) {
    *out << "fn " << sent.function << ' ';
    put(*out, std::vector<unsigned>(sent.params.begin(), sent.params.end()));
    *out << (sent.cached == devio::Cached::Yes ? " cached" : "");
}

using Call = std::function<std::string(devio::Feature&)>;

// The operation of a row on the feature class T.
template <typename T, typename F>
Call on(F operation) {
    return [operation](devio::Feature& feature) { return operation(dynamic_cast<T&>(feature)); };
}

// The record a row leaves: a code, or (none) the sentinel of the call before still in place.
using Record = std::optional<devio::ErrorCode>;
inline constexpr devio::ErrorCode kOk = devio::ErrorCode::Success;
inline constexpr devio::ErrorCode kTooShort = devio::ErrorCode::CommandResponseTooShort;
inline const Record kUnchanged = std::nullopt;

struct Row {
    const char* what;
    std::uint16_t id;
    std::vector<ScriptedAnswer> answers;
    Call call;
    std::string outcome;
    std::vector<Sent> sent;
    Record record;
};

// A notification handed to the feature: no job at all when `event` is empty.
struct EventRow {
    const char* what;
    int function;
    Bytes payload;
    std::string job;
    std::string event;
};

// A subscriber that writes down each event it receives; `Interface` is the event interface it
// implements.
struct EventLog {
    template <typename... Values>
    void add(const char* method, const Values&... values) {
        calls.push_back(sizeof...(values) == 0 ? std::string(method)
                                               : std::string(method) + " " + show(values...));
    }
    std::vector<std::string> calls;
};

inline ScriptedAnswer reply(Bytes payload) {
    return ScriptedAnswer::payload(std::move(payload));
}

// A failed request, and the shortest answer that reaches a feature: a short report's three
// parameter bytes. Anything shorter fails in the request itself, as too short.
inline const ScriptedAnswer kBusy = ScriptedAnswer::failure(devio::ErrorCode::Hpp20Busy);
inline const ScriptedAnswer kDone = reply({0, 0, 0});

class RacingFeatureTest : public testsupport::FeatureFixture {
protected:
    // The requests the scripted device received.
    std::vector<Sent> sent() const {
        std::vector<Sent> out;
        for (const auto& request : scriptedDevice->requests()) {
            out.push_back({request.command[3] >> 4, paramsOf(request.command), request.cached});
        }
        return out;
    }

    void run(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            scriptedDevice.reset();
            auto feature = scripted<devio::Feature>(row.id);
            ASSERT_NE(feature, nullptr);
            for (const auto& answer : row.answers) {
                scriptedDevice->answerNext(answer);
            }
            sentinel();
            EXPECT_EQ(row.call(*feature), row.outcome);
            if (row.record) {
                EXPECT_EQ(devio::errcode, *row.record);
            } else {
                EXPECT_TRUE(recordUnchanged()) << static_cast<int>(devio::errcode);
            }
            EXPECT_EQ(sent(), row.sent);
        }
    }

    // Every row's notification goes to two subscribers of class Subscriber, each through the
    // recording executor: one job each, under the row's job name, with the row's arguments.
    template <typename T, typename Subscriber>
    void runEvents(std::uint16_t id, const std::vector<EventRow>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            scriptedDevice.reset();
            auto feature = scripted<T>(id);
            ASSERT_NE(feature, nullptr);
            Subscriber first;
            Subscriber second;
            auto& producer = static_cast<devio::Producer<typename Subscriber::Interface>&>(*feature);
            producer.manual_subscribe(&first, executor());
            producer.manual_subscribe(&second, executor());
            const auto before = naming->names().size();
            feature->onFeatureReport(row.function, row.payload);
            const auto names = naming->names();
            const std::vector<std::string> jobs(names.begin() + static_cast<std::ptrdiff_t>(before),
                                                names.end());
            std::vector<std::string> events;
            std::vector<std::string> expected_jobs;
            if (!row.event.empty()) {
                events = {row.event};
                expected_jobs = {row.job, row.job};
            }
            EXPECT_EQ(jobs, expected_jobs);
            EXPECT_EQ(first.calls, events);
            EXPECT_EQ(second.calls, events);
        }
    }
};

} // namespace racingtest
