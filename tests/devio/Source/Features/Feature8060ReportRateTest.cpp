// Feature 0x8060: the rate range on both paths with its traces, the list byte passed through, and
// the refusal of null outputs.

#include "devio/Source/Features/Feature8060ReportRate.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"

namespace feature8060_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8060ReportRate;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// The feature id listed on the simulated device and addressed by the scripted requests.
constexpr int kId = 0x8060;

class Feature8060ReportRateTest : public testsupport::FeatureFixture {
protected:
    // Each test gets its own scripted feature, built when the fixture is constructed.
    std::shared_ptr<Feature8060ReportRate> rate = scripted<Feature8060ReportRate>(kId);
};

TEST_F(Feature8060ReportRateTest, SetSendsRatesOneToEightAndRefusesTheRestWithATrace) {
    testsupport::DevioTraceCapture trace;
    // 1 and 8 are the ends of the accepted range; each is sent as the single parameter byte under
    // function 2.
    for (const uint8_t ms : {1, 8}) {
        scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        EXPECT_TRUE(rate->SetReportRate(ms));
        EXPECT_EQ(lastScriptedFunction(), 2);
        EXPECT_EQ(lastScriptedParams(), Bytes{ms});
    }
    // 0 and 9 lie just outside the range: each is refused without a request, leaves the error
    // record unchanged, and writes a trace line.
    for (const uint8_t ms : {0, 9}) {
        sentinel();
        EXPECT_FALSE(rate->SetReportRate(ms));
        EXPECT_TRUE(recordUnchanged());
    }
    // Only the two accepted rates reached the device.
    EXPECT_EQ(scriptedDevice->requests().size(), 2u);
    // A valid rate whose request fails returns false, keeps the device's error code, and traces
    // the rate in milliseconds.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20Busy));
    EXPECT_FALSE(rate->SetReportRate(2));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20Busy);
    const std::string text = trace.text();
    EXPECT_EQ(occurrences(text, "Feature8060ReportRate::SetReportRate invalid report rate"), 2u);
    EXPECT_EQ(occurrences(text, "Feature8060ReportRate::SetReportRate failed (2ms)"), 1u);
}

// GetReportRate stores a reply byte of 1 to 8; a byte outside that range fails with
// CommandResponseInvalid, and a failed request keeps its own error.
TEST_F(Feature8060ReportRateTest, GetStoresOnlyARateInRangeAndCallsAnOtherAnswerInvalid) {
    struct Case {
        const char* what;
        ScriptedAnswer answer;
        ErrorCode code; // Success: stored
    };
    const Case cases[] = {
        {"four", ScriptedAnswer::payload({0x04, 0, 0}), ErrorCode::Success},
        {"zero", ScriptedAnswer::payload({0x00, 0, 0}), ErrorCode::CommandResponseInvalid},
        {"nine", ScriptedAnswer::payload({0x09, 0, 0}), ErrorCode::CommandResponseInvalid},
        {"request failed", ScriptedAnswer::failure(ErrorCode::Hpp20Busy), ErrorCode::Hpp20Busy},
    };
    testsupport::DevioTraceCapture trace;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptedDevice->answerNext(c.answer);
        // 0x77 marks the output, so every case that does not succeed can be checked to leave it
        // untouched.
        uint8_t out = 0x77;
        EXPECT_EQ(rate->GetReportRate(&out), c.code == ErrorCode::Success);
        EXPECT_EQ(devio::errcode, c.code);
        // No case sets a system error code; only the device error or the invalid-answer code is
        // recorded.
        EXPECT_EQ(devio::errcode_sys, 0u);
        EXPECT_EQ(out, c.code == ErrorCode::Success ? 4 : 0x77);
        EXPECT_EQ(lastScriptedFunction(), 1);
        // The rate is read from the device each time and never from the response cache.
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    }
    const std::string text = trace.text();
    // Each of the four outcomes traces once: one success, two invalid rates and one failed
    // request.
    EXPECT_EQ(occurrences(text, "Feature8060ReportRate::GetReportRate succeeded"), 1u);
    EXPECT_EQ(occurrences(text, "Feature8060ReportRate::GetReportRate invalid report rate"), 2u);
    EXPECT_EQ(occurrences(text, "Feature8060ReportRate::GetReportRate failed"), 1u);
}

TEST_F(Feature8060ReportRateTest, ListIsPassedThroughAndNullOutputsSendNothing) {
    // The extreme bytes FF and 00 are passed through unchanged: the list byte is not checked
    // against a range.
    for (const Byte list : {0xFF, 0x00}) {
        scriptedDevice->answerNext(ScriptedAnswer::payload({list, 0, 0}));
        uint8_t out = 0x55;
        EXPECT_TRUE(rate->GetReportRateList(&out));
        EXPECT_EQ(out, list);
        EXPECT_EQ(lastScriptedFunction(), 0);
    }
    testsupport::DevioTraceCapture trace;
    const auto sent = scriptedDevice->requests().size();
    sentinel();
    // Both getters refuse a null output before sending, and the error record stays as it was.
    EXPECT_FALSE(rate->GetReportRateList(nullptr));
    EXPECT_FALSE(rate->GetReportRate(nullptr));
    EXPECT_TRUE(recordUnchanged());
    EXPECT_EQ(scriptedDevice->requests().size(), sent);
    // GetReportRate traces its null output once; this count covers no trace from
    // GetReportRateList.
    EXPECT_EQ(occurrences(trace.text(), "Feature8060ReportRate::GetReportRate null ptr"), 1u);

    expectEachFailsOnceTheDeviceIsGone<Feature8060ReportRate>(
        rate, {{"GetReportRateList", [](Feature8060ReportRate& f) { uint8_t v = 0; return f.GetReportRateList(&v); }},
               {"GetReportRate", [](Feature8060ReportRate& f) { uint8_t v = 0; return f.GetReportRate(&v); }},
               {"SetReportRate", [](Feature8060ReportRate& f) { return f.SetReportRate(3); }}});
}

// The feature is created through its interface once the device lists its id.
TEST_F(Feature8060ReportRateTest, IsFoundByItsInterfaceOnADeviceThatListsIt) {
    listFeature(kId);
    EXPECT_NE(feature<devio::IFeature8060ReportRate>(), nullptr) << devio::errstring();
}

} // namespace feature8060_test
