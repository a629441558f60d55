// HID usage reporting: usage lists go out six to a request, lists that would leave a lone usage are
// refused unsent, and the device's usage reports become events.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1BC0ReportHIDUsages.h"
#include "support/EventLog.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1bc0_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Package = devio::IIFeature1BC0ReportHIDUsages::UsagePackage;
using testsupport::ScriptedCase;

class Feature1BC0ReportHIDUsagesTest : public testsupport::ScriptedFeatureFixture {
protected:
    std::shared_ptr<devio::Feature1BC0ReportHIDUsages> usages() {
        return scripted<devio::Feature1BC0ReportHIDUsages>(0x1BC0);
    }
    // The package uses page 0x1000C and usages 0x10001 up to count. Only their low 16 bits go out,
    // so the page is sent as 00 0C.
    std::function<bool()> report(std::size_t count) {
        return [this, count] {
            Package package{0x1000C, {}};
            for (unsigned int u = 1; u <= count; ++u) {
                package.usages.push_back(0x10000 | u);
            }
            return usages()->reportUsages(0x07, package);
        };
    }
    // The parameters of a usage request: b, the page, then the usages first to last.
    static Bytes usageParams(unsigned int first, unsigned int last) {
        // Six usages make one request of 3 + 6 × 2 = 15 bytes.
        Bytes params{0x07, 0x00, 0x0C};
        for (unsigned int u = first; u <= last; ++u) {
            params.insert(params.end(), {0x00, static_cast<Byte>(u)});
        }
        return params;
    }
};

TEST_F(Feature1BC0ReportHIDUsagesTest, UsagesGoOutSixToARequestAndLoneUsagesAreRefusedUnsent) {
    const Bytes ok{0, 0, 0};
    // Lists are cut into requests of six. A list is refused unsent if it would leave one usage
    // alone in the last request: one, seven (6 + 1) and thirteen (6 + 6 + 1). Eight split as six,
    // then two. A reset goes to function 2 with no parameters.
    const ScriptedCase cases[] = {
        {"one usage", {}, report(1), false},
        {"two usages", {ok}, report(2), true, {}, 1, usageParams(1, 2)},
        {"six usages: one request of fifteen bytes", {ok}, report(6), true, {}, 1, usageParams(1, 6)},
        {"eight usages: six, then two",
         {ok, ok},
         report(8),
         true,
         {},
         1,
         usageParams(7, 8),
         [this] {
             // The last request holds usages 7 and 8, so the six-usage request comes just before
             // it.
             const auto requests = scriptedDevice->requests();
             ASSERT_GE(requests.size(), 2u);
             EXPECT_EQ(paramsOf(requests[requests.size() - 2].command), usageParams(1, 6));
         }},
        {"seven usages", {}, report(7), false},
        {"thirteen usages", {}, report(13), false},
        {"a failed second request",
         {ok, std::nullopt},
         report(8),
         false,
         ErrorCode::NoResponse,
         1,
         usageParams(7, 8)},
        {"reset", {ok}, [this] { return usages()->resetAllUsages(); }, true, {}, 2, {}},
        {"information needs no request", {}, [this] { return usages()->getInfo(); }, true},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// Logs each usage event as "<page> <usages>".
class UsageRecorder : public devio::Subscriber<devio::IIFeature1BC0ReportHIDUsages::Report> {
public:
    // The page is logged in decimal and the usages in hex, as the expected "12 e9.ea" shows.
    void OnUsageEvent(const Package& package) override {
        log.add(testsupport::joined(package.usagePage, package.usages));
    }
    testsupport::EventLog log;
};

TEST_F(Feature1BC0ReportHIDUsagesTest, UsageReportsBecomeEventsWithoutTheEmptySlots) {
    listFeature(0x1BC0);
    auto listed = feature<devio::IFeature1BC0ReportHIDUsages>();
    ASSERT_NE(listed, nullptr);
    UsageRecorder recorder;
    recorder.subscribe(listed, executor());
    // Event 0 reads page 0x000C and the slots E9, 0, EA. The empty slot is dropped. Event 1 adds
    // no line to the log.
    notify(0x1BC0, 0, {0x00, 0x0C, 0x00, 0xE9, 0x00, 0x00, 0x00, 0xEA});
    notify(0x1BC0, 1, {0x00, 0x0C, 0x00, 0xE9});
    ASSERT_TRUE(delivered());

    auto direct = usages();
    UsageRecorder direct_recorder;
    direct_recorder.subscribe(direct, executor());
    // Three bytes give page 1 and no usages, which logs "1 ". A single byte produces no event.
    direct->onFeatureReport(0, {0x00, 0x01, 0x00});
    direct->onFeatureReport(0, {0x00});

    EXPECT_EQ(recorder.log.events(), std::vector<std::string>{"12 e9.ea"});
    EXPECT_EQ(direct_recorder.log.events(), std::vector<std::string>{"1 "});
    EXPECT_EQ(naming->names(),
              std::vector<std::string>(2, "IFeature1BC0ReportHIDUsages::Report::OnUsageEvent"));
}

} // namespace feature1bc0_test
