// The four DFU-control generations 0x00C0 to 0x00C3 side by side: their switch commands on the wire,
// their error rules, their reads and the events the first and the last produce.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature00c0DFUControl.h"
#include "devio/Source/Features/Feature00c1DFUControl.h"
#include "devio/Source/Features/Feature00c2DFUControl.h"
#include "devio/Source/Features/Feature00c3DFUControl.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace dfu_control_features_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::joined;
using testsupport::Report;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;
using ActionType = devio::IIFeature00c3DFUControl::ActionType;

// One generation: its switch (enter true) or cancel (false) on a feature object of its class.
struct Generation {
    // Shown through SCOPED_TRACE to name the failing generation.
    const char* name;
    std::uint16_t id;
    // The function number the switch request goes to: 0 for 0x00C0, 1 for the rest.
    int function;
    // enter true sends the switch and false the cancel; 0x00C0 ignores the flag.
    std::function<bool(devio::IFeature&, bool enter)> switch_;
    // The leading request parameters expected for the switch, ending in the three signature bytes
    // shared by every generation.
    Bytes enter_params;
    Bytes cancel_params; // empty: the generation cannot cancel
    // True makes the simulated device answer the switch; false leaves it silent, and the call must
    // still succeed.
    bool waits_for_reply;
    // Success means a failed send keeps its own error, so a removed device gives DeviceRemoved;
    // Failure means the generation records every failed send as Failure.
    ErrorCode failed_send_error; // empty: the send's own
};

const Generation kGenerations[] = {
    {"0x00C0", 0x00C0, 0,
     [](devio::IFeature& f, bool) { return dynamic_cast<devio::IFeature00c0DFUControl&>(f).SetDFUMode(); },
     {0x44, 0x46, 0x55}, {}, true, ErrorCode::Success},
    {"0x00C1", 0x00C1, 1,
     [](devio::IFeature& f, bool enter) {
         // The first parameter is 0x01 to enter or 0x00 to cancel; 0x1FF goes out as its low byte
         // 0xFF, followed by 2 and 3.
         return dynamic_cast<devio::IFeature00c1DFUControl&>(f).SetDFUControl(enter, 0x1FF, 2, 3);
     },
     {0x01, 0xFF, 0x02, 0x03, 0x44, 0x46, 0x55}, {0x00, 0xFF, 0x02, 0x03, 0x44, 0x46, 0x55}, true,
     ErrorCode::Success},
    {"0x00C2", 0x00C2, 1,
     [](devio::IFeature& f, bool enter) {
         // startDFU takes no third or fourth value, so those two parameters go out as zero.
         return dynamic_cast<devio::IFeature00c2DFUControl&>(f).startDFU(enter, 0x1FF);
     },
     {0x01, 0xFF, 0x00, 0x00, 0x44, 0x46, 0x55}, {0x00, 0xFF, 0x00, 0x00, 0x44, 0x46, 0x55}, false,
     ErrorCode::Failure},
    {"0x00C3", 0x00C3, 1,
     [](devio::IFeature& f, bool enter) {
         return dynamic_cast<devio::IFeature00c3DFUControl&>(f).setDfuControl(enter, 0x7F);
     },
     {0x01, 0x7F, 0x00, 0x00, 0x44, 0x46, 0x55}, {0x00, 0x7F, 0x00, 0x00, 0x44, 0x46, 0x55}, false,
     ErrorCode::Failure},
};

class DfuControlFeaturesTest : public testsupport::FeatureFixture {
protected:
    // A fresh simulated device listing only the generation's feature, found by the Device's lookup.
    std::shared_ptr<devio::IFeature> listedAlone(const Generation& g) {
        // Drops the previous generation's device and clock, so both are made again before this
        // generation's feature is listed alone.
        TearDown();
        clock = testsupport::FakeDeviceClock::install();
        makeDevice();
        listFeature(g.id);
        // Goes through the Device's own id lookup instead of the fixture's interface lookup.
        auto found = device->feature_by_id(g.id);
        EXPECT_NE(found, nullptr) << devio::errstring();
        return found;
    }
};

TEST_F(DfuControlFeaturesTest, SwitchAndCancelCarryTheirBytesAndTheSignature) {
    for (const auto& g : kGenerations) {
        SCOPED_TRACE(g.name);
        auto feature = listedAlone(g);
        ASSERT_NE(feature, nullptr);
        // The generations sent without reply are done once written, answered or not.
        const bool answers = g.waits_for_reply;
        // Answers every request to the switch function, either with success or not at all.
        sim->onFeature(g.id, static_cast<std::uint8_t>(g.function),
                       [answers](const Report&) { return answers ? SimReply::ok() : SimReply::silence(); });
        EXPECT_TRUE(g.switch_(*feature, true)) << devio::errstring();
        if (!g.cancel_params.empty()) {
            EXPECT_TRUE(g.switch_(*feature, false)) << devio::errstring();
        }
        const auto sent = requestsTo(g.id, g.function);
        // One request for 0x00C0, which cannot cancel, and two for each of the others.
        ASSERT_EQ(sent.size(), g.cancel_params.empty() ? 1u : 2u);
        // The report type follows the parameter count: the three bytes of 0x00C0 fit a 0x10
        // report, while the seven bytes of the others need 0x11.
        EXPECT_EQ(sent[0][0], g.enter_params.size() > 3 ? 0x11 : 0x10);
        // Keeps only the first n parameter bytes, so the padding the report carries after the
        // expected ones is left out of the comparison.
        const auto head = [](const Report& request, std::size_t n) {
            Bytes params = paramsOf(request);
            params.resize(n);
            return params;
        };
        EXPECT_EQ(head(sent[0], g.enter_params.size()), g.enter_params);
        if (!g.cancel_params.empty()) {
            EXPECT_EQ(head(sent[1], g.cancel_params.size()), g.cancel_params);
        }
    }
}

TEST_F(DfuControlFeaturesTest, FailedTransferKeepsTheSendsErrorOrBecomesFailureByGeneration) {
    for (const auto& g : kGenerations) {
        SCOPED_TRACE(g.name);
        auto feature = listedAlone(g);
        ASSERT_NE(feature, nullptr);
        // Only the generations that wait for a reply can see the device vanish during the call.
        if (g.waits_for_reply) {
            // A device that restarts without answering.
            sim->injectNext(testsupport::SimFault::disconnect(), 1, sim->featureCall(g.id));
            EXPECT_FALSE(g.switch_(*feature, true));
            EXPECT_NE(devio::errcode, ErrorCode::Success);
            // These generations keep whatever error the send itself recorded instead of turning it
            // into Failure.
            EXPECT_NE(devio::errcode, ErrorCode::Failure) << "the send's own error is kept";
        }
        // Clears the record so the check below sees only the call made after the drop.
        sentinel();
        ASSERT_TRUE(dropDevice());
        EXPECT_FALSE(g.switch_(*feature, true));
        // 0x00C0 and 0x00C1 expect DeviceRemoved; 0x00C2 and 0x00C3 expect Failure.
        const ErrorCode gone = g.failed_send_error == ErrorCode::Success ? ErrorCode::DeviceRemoved : ErrorCode::Failure;
        EXPECT_EQ(devio::errcode, gone);
        if (gone == ErrorCode::Failure) {
            // With Failure, neither error text nor a system code is recorded.
            EXPECT_EQ(devio::errcode_str.c_str(), nullptr);
            EXPECT_EQ(devio::errcode_sys, 0u);
        }
    }
}

TEST_F(DfuControlFeaturesTest, SwitchWithoutReplyGoesOutWholeAtItsIndexWithTheSoftwareId) {
    makeDevice();
    // With three filler features added first, the listing places 0x00C2 at index 5, which the
    // request must carry.
    for (std::uint16_t filler : {0x1000, 0x2000, 0x3000}) {
        sim->addFeature(filler);
    }
    ASSERT_EQ(listFeature(0x00C2), 5);
    auto dfu = feature<devio::IFeature00c2DFUControl>();
    ASSERT_NE(dfu, nullptr);
    // Silence: the call has to succeed without any reply.
    sim->onFeature(0x00C2, 1, [](const Report&) { return SimReply::silence(); });
    ASSERT_TRUE(dfu->startDFU(true, 0));
    // A 0x11 report with index 5 and 0x11 for function 1 with the software id, then enter 0x01,
    // timeout 0, two zero bytes and the signature. It is compared whole, not just its head.
    const Report expected{0x11, 0xFF, 0x05, 0x11, 0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55};
    EXPECT_EQ(requestsTo(0x00C2, 1).back(), expected);
}

TEST_F(DfuControlFeaturesTest, ReadsDecodeTheirBytesAndRefuseShortReplies) {
    auto c3 = scripted<devio::Feature00c3DFUControl>(0x00C3);
    ASSERT_NE(c3, nullptr);
    bool enabled = false;
    // The 0x55 values show whether a failed read writes any output.
    Byte param = 0x55, timeout = 0x55;
    ActionType action{0x55};
    Bytes extra{1, 2, 3, 4, 5};

    // Three bytes are too short, so getDfuControl records CommandResponseTooShort and leaves every
    // output as it was.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x02, 0x03}));
    EXPECT_FALSE(c3->getDfuControl(&enabled, &param, &timeout, &action, &extra));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(devio::errcode_str.c_str(), nullptr);
    EXPECT_EQ(joined(enabled, param, timeout, Byte(action), extra), joined(false, 0x55, 0x55, 0x55, Bytes{1, 2, 3, 4, 5}));
    // The read went to function 0.
    EXPECT_EQ(lastScriptedFunction(), 0);

    // Decodes as enabled, param 0x11, timeout 0x1E, action 0x01 and extra A0 B0 C0; the eighth
    // byte D0 is not taken into extra.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0xFF, 0x11, 0x1E, 0x01, 0xA0, 0xB0, 0xC0, 0xD0}));
    ASSERT_TRUE(c3->getDfuControl(&enabled, &param, &timeout, &action, &extra));
    EXPECT_EQ(joined(enabled, param, timeout, Byte(action), extra), joined(true, 0x11, 0x1E, 0x01, Bytes{0xA0, 0xB0, 0xC0}));
    // Cleared so the next read is seen filling extra from empty.
    extra.clear();
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00, 0x00, 0x07, 0x08, 0x09}));
    // Null outputs are skipped, and only extra is filled.
    ASSERT_TRUE(c3->getDfuControl(nullptr, nullptr, nullptr, nullptr, &extra));
    EXPECT_EQ(extra, (Bytes{0x07, 0x08, 0x09}));
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00, 0x00, 0x07, 0x08, 0x09}));
    // With every output null, the read still succeeds.
    EXPECT_TRUE(c3->getDfuControl(nullptr, nullptr, nullptr, nullptr, nullptr));
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(c3->getDfuControl(&enabled, nullptr, nullptr, nullptr, nullptr));
    // 0x00C3 records a failed read as Failure rather than the NoResponse the device gave.
    EXPECT_EQ(devio::errcode, ErrorCode::Failure);

    auto c2 = scripted<devio::Feature00c2DFUControl>(0x00C2);
    bool status = true;
    // The third byte 0xFE has bit 0 clear, so status is false even though every other bit is set.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0xFF, 0xFF, 0xFE}));
    ASSERT_TRUE(c2->getDFUStatus(status));
    EXPECT_FALSE(status); // only bit 0 counts
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x01}));
    ASSERT_TRUE(c2->getDFUStatus(status));
    EXPECT_TRUE(status);
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(c2->getDFUStatus(status));
    EXPECT_EQ(devio::errcode, ErrorCode::Failure);
    // The failed read leaves status at the true from the previous read.
    EXPECT_TRUE(status);

    auto c1 = scripted<devio::Feature00c1DFUControl>(0x00C1);
    unsigned int value = 0;
    // value reads 0xFE from this payload.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0xFE, 0x00}));
    ASSERT_TRUE(c1->GetDFUControl(&value));
    EXPECT_EQ(value, 0xFEu);
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(c1->GetDFUControl(&value));
    // Unlike 0x00C2 and 0x00C3, 0x00C1 keeps the send's NoResponse, and value keeps the previous
    // read.
    EXPECT_EQ(devio::errcode, ErrorCode::NoResponse);
    EXPECT_EQ(value, 0xFEu);
}

// Logs each cookie event as its software id and cookie joined into one string.
class CookieRecorder : public devio::IIFeature00c0DFUControl::ConfigReport {
public:
    void onCookieSet(unsigned int swid, unsigned short cookie) override { log.add(joined(swid, cookie)); }
    testsupport::EventLog log;
};

// Logs each timeout event as "timeout".
class TimeoutRecorder : public devio::IIFeature00c3DFUControl::Events {
public:
    void onDfuTimeoutEvent() override { log.add("timeout"); }
    testsupport::EventLog log;
};

TEST_F(DfuControlFeaturesTest, AnotherProgramsSwitchAnswerGivesItsCookieOnlyOnTheFirstGeneration) {
    // Captures trace lines at level 2 so the unexpected-response lines can be counted.
    testsupport::DevioTraceCapture trace(2);
    listFeature(0x00C0);
    listFeature(0x00C1);
    auto c0 = feature<devio::IFeature00c0DFUControl>();
    ASSERT_NE(c0, nullptr);
    ASSERT_NE(feature<devio::IFeature00c1DFUControl>(), nullptr);
    CookieRecorder cookies;
    c0->manual_subscribe(&cookies, executor());
    // Three replies tagged with another program's software id: 0x00C0 functions 0 and 1, and
    // 0x00C1 function 1.
    otherProgramReply(0x00C0, 0, {0x12, 0x34});
    otherProgramReply(0x00C0, 1, {0x12, 0x34});
    otherProgramReply(0x00C1, 1, {0x12, 0x34});
    ASSERT_TRUE(delivered());
    // Only one cookie event results, and it comes from 0x00C0, with the bytes 0x12 0x34 read as
    // 0x1234.
    EXPECT_EQ(cookies.log.events(), std::vector<std::string>{joined(kOtherProgramSwid, 0x1234)});
    EXPECT_EQ(jobsNamed("IFeature00c0DFUControl::ConfigReport::onCookieSet"), 1u);
    const std::string text = trace.text();
    // Each reply is traced exactly once as unexpected, including the replies that give no cookie.
    EXPECT_EQ(occurrences(text, "Feature00c0DFUControl::onUnexpectedResponse (func=0, swid=0x3)"), 1u);
    EXPECT_EQ(occurrences(text, "Feature00c0DFUControl::onUnexpectedResponse (func=1, swid=0x3)"), 1u);
    EXPECT_EQ(occurrences(text, "Feature00c1DFUControl::onUnexpectedResponse (func=1, swid=0x3)"), 1u);
}

TEST_F(DfuControlFeaturesTest, OnlyEventZeroOfTheLastGenerationReportsTheTimeout) {
    listFeature(0x00C3);
    auto c3 = feature<devio::IFeature00c3DFUControl>();
    ASSERT_NE(c3, nullptr);
    TimeoutRecorder timeouts;
    c3->manual_subscribe(&timeouts, executor());
    // Event numbers 1 to 15 must produce no timeout.
    for (int event = 1; event < 16; ++event) {
        notify(0x00C3, event, {0x01});
    }
    ASSERT_TRUE(delivered());
    EXPECT_TRUE(timeouts.log.events().empty());
    // Event 0 reports the timeout whatever its payload bytes.
    notify(0x00C3, 0, {0xAB, 0xCD});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(timeouts.log.count(), 1u);
    // One job for the one subscriber.
    EXPECT_EQ(jobsNamed("Feature00c3DFUControl::Events::onDfuTimeoutEvent"), 1u);
}

} // namespace dfu_control_features_test
