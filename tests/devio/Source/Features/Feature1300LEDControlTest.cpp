// LED control 0x1300: the 9-byte set-state request and how waiting ones for the same LED are brought
// up to date, the descriptions and their names, the index checks and the padded additional info.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/Feature1300LEDControl.h"
#include "support/FeatureFixture.h"

namespace feature1300_test {

using devio::Byte;
using devio::ErrorCode;
using devio::IFeature1300LEDControl;
using devio::LEDState;
using Bytes = std::vector<Byte>;
using testsupport::SimFault;
using testsupport::SimReply;

// Function 5 of the feature is the set-state request; the tests check its bytes through
// requestsTo(kId, kSetLEDState).
constexpr std::uint16_t kId = 0x1300;
constexpr std::uint8_t kSetLEDState = 5;

class Feature1300LEDControlTest : public testsupport::FeatureFixture {
protected:
    // Lists the feature and answers every set-state with an empty ok, so set-state calls succeed
    // unless a test injects a fault. The result can be null, so each test asserts on it before
    // use.
    std::shared_ptr<IFeature1300LEDControl> leds() {
        listFeature(kId);
        sim->onFeature(kId, kSetLEDState, [](const auto&) { return SimReply::ok(); });
        return feature<IFeature1300LEDControl>();
    }
    // Casts a raw number to LEDState, so the tests can also use values with several bits or none
    // set.
    static LEDState state(unsigned value) { return static_cast<LEDState>(value); }
};

// The set-state request is the long report 0x11 carrying nine parameter bytes.
TEST_F(Feature1300LEDControlTest, SetStateGoesOutAsALongReportOfNineBytes) {
    auto control = leds();
    ASSERT_NE(control, nullptr) << devio::errstring();
    ASSERT_TRUE(control->SetLEDState(2, state(0x40), 1000, 0x1234, 7, false));
    ASSERT_TRUE(control->SetLEDState(256, state(0x02), 0, 0, 0, false));
    const auto sent = requestsTo(kId, kSetLEDState);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], 0x11);
    // Worked example: index 2 gives 0x02; state 0x40 is byte 2; 1000 goes out big-endian as 0x03
    // 0xE8; 0x1234 as 0x12 0x34; 7 as 0x00 0x07.
    EXPECT_EQ(paramsOf(sent[0]), (Bytes{0x02, 0x00, 0x40, 0x03, 0xE8, 0x12, 0x34, 0x00, 0x07}));
    // Index 256 sends 0x00 as its first byte, so the higher bits of the index are dropped, not
    // refused.
    EXPECT_EQ(paramsOf(sent[1])[0], 0x00) << "only the index's low byte travels";
}

TEST_F(Feature1300LEDControlTest, InfoIsDecodedAndTracedWithItsNames) {
    testsupport::DevioTraceCapture trace;
    auto control = leds();
    ASSERT_NE(control, nullptr);
    // The info reply: index 0, type 1, two physical LEDs, capabilities 0x0086 big-endian,
    // stored-configuration capabilities 4.
    sim->onFeature(kId, 1, [](const auto&) { return SimReply::ok({0x00, 0x01, 0x02, 0x00, 0x86, 0x04}); });
    devio::LEDInfo info;
    ASSERT_TRUE(control->GetLEDInfo(0, info));
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(info.type, 1);
    EXPECT_EQ(info.physicalLEDs, 2);
    EXPECT_EQ(info.capabilities, 0x86);
    EXPECT_EQ(info.nvCapabilities, 4);
    // 0x86 is 0x80 | 0x04 | 0x02, which the names test maps to Breathing, Blink and On, listed
    // from the low bit up; 4 is OnThenOff.
    EXPECT_NE(trace.text().find(
                  "LED[0]: type=Battery physicalLEDs=2 capabilities=( On Blink Breathing ) nvCapabilities=OnThenOff"),
              std::string::npos);
}

TEST_F(Feature1300LEDControlTest, NamesOfTypesCapabilitiesStatesAndStoredConfigurations) {
    // Type names cover 1 to 5 here; 0 and 6 fall outside and read "Unknown".
    EXPECT_STREQ(IFeature1300LEDControl::LEDTypeToString(static_cast<devio::LEDType>(5)), "Cosmetic");
    EXPECT_STREQ(IFeature1300LEDControl::LEDTypeToString(static_cast<devio::LEDType>(6)), "Unknown");
    EXPECT_STREQ(IFeature1300LEDControl::LEDTypeToString(static_cast<devio::LEDType>(0)), "Unknown");
    // The capability name joins the name of each set bit, each followed by a space. 0x100 has no
    // name and adds nothing, so 0x181 gives only Off (0x01) and Breathing (0x80).
    EXPECT_EQ(IFeature1300LEDControl::LEDCapabilityToString(0x06), "On Blink ");
    EXPECT_EQ(IFeature1300LEDControl::LEDCapabilityToString(0x100), "");
    EXPECT_EQ(IFeature1300LEDControl::LEDCapabilityToString(0x181), "Off Breathing ");
    // 0x00 and 0x03 read "Off" like 0x01, so a value with no named single bit gets that name too.
    const std::pair<unsigned, const char*> states[] = {{0x01, "Off"}, {0x03, "Off"}, {0x00, "Off"},
                                                       {0x08, "Traveling"}, {0x40, "HeartBeat"}, {0x80, "Breathing"}};
    for (const auto& [value, name] : states) {
        EXPECT_STREQ(IFeature1300LEDControl::LEDStateToString(state(value)), name) << value;
    }
    // Only 1, 2 and 4 have names. 3 is not read as AlwaysOff plus AlwaysOn, and 0, 5 and -1 all
    // give "None".
    const std::pair<int, const char*> configs[] = {{0, "None"}, {1, "AlwaysOff"}, {2, "AlwaysOn"},
                                                   {3, "None"}, {4, "OnThenOff"}, {5, "None"}, {-1, "None"}};
    for (const auto& [value, name] : configs) {
        EXPECT_STREQ(IFeature1300LEDControl::LEDNvConfigToString(value), name) << value;
    }
}

// Reply layout as the cases show it: byte 1 the state, bytes 2 and 3 the parameter big-endian,
// byte 4 equal to 1 marks the extra value present, byte 5 the extra value.
TEST_F(Feature1300LEDControlTest, AdditionalInfoHasAnExtraValueOnlyWhenMarkedPresent) {
    struct Case {
        Bytes payload;
        unsigned state;
        int param;
        bool present;
        int extra;
    };
    // The second case differs only in byte 4 (0x02 instead of 0x01). That makes the call report no
    // extra value and set it to 0, not to the 9 that follows.
    const Case cases[] = {
        {{0x01, 0x02, 0x00, 0x05, 0x01, 0x09}, 2, 5, true, 9},
        {{0x01, 0x02, 0x00, 0x05, 0x02, 0x09}, 2, 5, false, 0},
    };
    auto control = leds();
    ASSERT_NE(control, nullptr);
    for (const auto& c : cases) {
        // The handler is replaced for each case and holds `c` by reference, which stays valid
        // because `cases` outlives the loop.
        sim->onFeature(kId, 4, [&c](const auto&) { return SimReply::ok(c.payload); });
        LEDState got{};
        // The outputs start at -1, and `present` at the opposite of the expected value, so each
        // checked value must have been written by the call.
        int param = -1, extra = -1;
        bool present = !c.present;
        ASSERT_TRUE(control->GetLEDStateAdditionalInfo(1, got, param, present, extra));
        EXPECT_EQ(got, state(c.state));
        EXPECT_EQ(param, c.param);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(extra, c.extra);
    }
}

// Every synchronous call with index -1 returns false with Hpp20InvalidArgument. The asynchronous
// form throws the matching exception, and nothing reaches the device.
TEST_F(Feature1300LEDControlTest, NegativeIndexIsRefusedBeforeAnythingIsSent) {
    auto control = leds();
    ASSERT_NE(control, nullptr);
    LEDState got = state(0x02);
    devio::LEDInfo info;
    devio::LEDNvConfig config{};
    int param = 0, extra = 0;
    bool present = false;
    // Both values of SetLEDState's last argument are covered, so the index is checked no matter
    // whether the call waits for its answer.
    const std::function<bool()> calls[] = {
        [&] { return control->GetLEDInfo(-1, info); },
        [&] { return control->GetLEDState(-1, got); },
        [&] { return control->GetLEDStateAdditionalInfo(-1, got, param, present, extra); },
        [&] { return control->SetLEDState(-1, got, 0, 0, 0, false); },
        [&] { return control->SetLEDState(-1, got, 0, 0, 0, true); },
        [&] { return control->GetNvConfig(-1, config); },
        [&] { return control->SetNvConfig(-1, config); },
    };
    for (const auto& call : calls) {
        sentinel();
        EXPECT_FALSE(call());
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
    }
    EXPECT_THROW(control->SetLEDState_Async(-1, got, 0, 0, 0).get(), devio::DevioExceptionHpp20InvalidArgument);
    // The refused calls leave the caller's state variable as it was.
    EXPECT_EQ(got, state(0x02));
    // With no function given, requestsTo counts requests to any function of the feature, so none
    // was sent at all.
    EXPECT_TRUE(requestsTo(kId).empty());
}

// Outcome as checked below: the waiting `first` for LED 1 is rewritten with `fourth`'s bytes and
// keeps its place before `other`. `third` is cancelled with RequestCancelled, and `fourth` still
// goes out.
TEST_F(Feature1300LEDControlTest, WaitingSetStateForTheSameLedTakesTheNewestBytes) {
    auto control = leds();
    ASSERT_NE(control, nullptr);
    // One request on its way, its answer held, and one waiting at the front of the queue: the set-state
    // requests queue behind them.
    sim->onFeature(kId, 0, [](const auto&) { return SimReply::ok({0x03}); });
    // Only the first function-0 call is held, so `on_its_way` stays in flight and `ahead` and the
    // set-state requests queue behind it.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 0));
    // The base Feature class is used to send bare function-0 requests that occupy the queue.
    auto base = std::dynamic_pointer_cast<devio::Feature>(control);
    auto on_its_way = base->send(0, {}, devio::Cached::No, {}, {}, 0, devio::RequestOptions::None);
    // Waiting until the device holds the request makes sure the later sends queue instead of going
    // straight out.
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    auto ahead = base->send(0, {}, devio::Cached::No, {}, {}, 0, devio::RequestOptions::None);
    auto first = control->SetLEDState_Async(1, state(0x02), 1, 0, 0);
    auto other = control->SetLEDState_Async(2, state(0x04), 2, 0, 0);
    auto third = control->SetLEDState_Async(1, state(0x08), 3, 0, 0);
    auto fourth = control->SetLEDState_Async(1, state(0x10), 4, 0, 0);
    sim->releaseHeld();
    on_its_way.get();
    ahead.get();
    EXPECT_NO_THROW(first.get());
    EXPECT_NO_THROW(other.get());
    try {
        third.get();
        ADD_FAILURE() << "a superseded request completes";
    } catch (const devio::DevioException& error) {
        EXPECT_EQ(error.status().code(), ErrorCode::RequestCancelled);
    }
    EXPECT_NO_THROW(fourth.get());
    std::vector<Bytes> sent;
    for (const auto& request : requestsTo(kId, kSetLEDState)) {
        sent.push_back(paramsOf(request));
    }
    // LED 1, 0x00, state 0x10, duration 4 as 0x00 0x04, then four zero bytes: the parameters
    // `fourth` was given.
    const Bytes last{0x01, 0x00, 0x10, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    // Three set-state requests go out: the rewritten `first`, then `other`, then `fourth`.
    EXPECT_EQ(sent, (std::vector<Bytes>{last, {0x02, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, last}));
}

// Once a request has gone out (here held by the device), a later request for the same LED neither
// rewrites nor cancels it. Both go out with their own state.
TEST_F(Feature1300LEDControlTest, RequestAtTheFrontIsNeverUpdated) {
    auto control = leds();
    ASSERT_NE(control, nullptr);
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, kSetLEDState));
    auto front = control->SetLEDState_Async(1, state(0x02), 1, 0, 0);
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    auto next = control->SetLEDState_Async(1, state(0x04), 2, 0, 0);
    sim->releaseHeld();
    EXPECT_NO_THROW(front.get());
    EXPECT_NO_THROW(next.get());
    const auto sent = requestsTo(kId, kSetLEDState);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(paramsOf(sent[0])[2], 0x02);
    EXPECT_EQ(paramsOf(sent[1])[2], 0x04);
}

// With the last argument true, the call returns true although the device answers with an error
// report. A later call still works, and the same error on an awaited request surfaces as an
// exception.
TEST_F(Feature1300LEDControlTest, DroppedFailingNoWaitRequestIsHarmless) {
    auto control = leds();
    ASSERT_NE(control, nullptr);
    sim->injectNext(SimFault::errorReport(0x05), 1, sim->featureCall(kId, kSetLEDState));
    EXPECT_TRUE(control->SetLEDState(1, state(0x02), 0, 0, 0, true));
    // Waits until the failing request is actually sent, so the next request is not the one the
    // fault hits.
    ASSERT_TRUE(sim->waitForRequests(1, sim->featureCall(kId, kSetLEDState)));
    EXPECT_TRUE(control->SetLEDState(1, state(0x04), 0, 0, 0, false)) << "the device still answers";
    sim->injectNext(SimFault::errorReport(0x05), 1, sim->featureCall(kId, kSetLEDState));
    EXPECT_THROW(control->SetLEDState_Async(1, state(0x04), 0, 0, 0).get(), devio::DevioException);
}

// A reply one byte short of the six the info needs gives CommandResponseTooShort and writes
// nothing to `info`.
TEST_F(Feature1300LEDControlTest, ShortRepliesAndAGoneDeviceLeaveTheOutputs) {
    auto over_script = scripted<devio::Feature1300LEDControl>(kId);
    devio::LEDInfo info;
    info.type = 9;
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x00, 0x01, 0x02, 0x00, 0x86}));
    EXPECT_FALSE(over_script->GetLEDInfo(0, info));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(info.type, 9);

    auto control = leds();
    ASSERT_NE(control, nullptr);
    const auto before = sim->requests().size();
    // After the device is dropped, each call fails with DeviceRemoved, leaves its outputs
    // untouched and sends nothing.
    ASSERT_TRUE(dropDevice());
    int count = 7;
    EXPECT_FALSE(control->GetLEDCount(count));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(count, 7);
    EXPECT_FALSE(control->SetLEDState(1, state(0x02), 0, 0, 0, false));
    EXPECT_THROW(control->SetLEDState_Async(1, state(0x02), 0, 0, 0).get(), devio::DevioExceptionDeviceRemoved);
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1300_test
