// Feature 0x8081: zone colour writes in their three forms, the reply tests of the synchronous ones,
// the refusal of calls beyond one report, and the frames of the command forms.

#include "devio/Source/Features/Feature8081PerKeyLighting.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "support/FeatureFixture.h"

namespace feature8081_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8081PerKeyLighting;
using Lighting = devio::IFeature8081PerKeyLighting;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

constexpr int kId = 0x8081;

// Pads to the 16 parameter bytes these writers send. Frame end's five bytes are not padded.
Bytes sixteen(Bytes head) {
    head.resize(16, 0);
    return head;
}

// One writer in its three forms.
struct Writer {
    const char* name;
    // Expected in the high nibble of report byte 3.
    int function;
    // The parameters that all three forms must send, byte for byte.
    Bytes params;
    Bytes reply; // passes the synchronous form's reply test
    // Sends and tests the reply, returning false on failure with devio::errcode set.
    std::function<bool(Lighting&)> sync;
    // Sends without testing the reply; the outcome arrives through the future.
    std::function<devio::future<void>(Lighting&)> async;
    // Builds the frame without sending anything.
    std::function<Bytes(Lighting&)> command;
};

Lighting::ConsecutiveRgbZones consecutive() {
    // Start zone 0x0A with one colour, sent as 0A 01 02 03.
    return {0x0A, {{1, 2, 3}}};
}

Lighting::ConsecutiveRgbZonesDeltaCompression_5bit delta5() {
    // Start zone 0x0B, then data bytes 0xA0 upward. The start zone plus fifteen data bytes fill
    // all 16 parameter bytes, so nothing is padded.
    Lighting::ConsecutiveRgbZonesDeltaCompression_5bit zones;
    zones.startZone = 0x0B;
    for (Byte i = 0; i < zones.data.size(); ++i) {
        zones.data[i] = static_cast<Byte>(0xA0 + i);
    }
    return zones;
}

// Each record is four bytes: the zone, then red, green and blue. The reply test looks at the first
// zone, 0x05.
const std::vector<Lighting::RgbIndividualZones> kIndividual{{0x05, 0x10, 0x20, 0x30}, {0x06, 0x00, 0x00, 0xFF}};
// Each range is five bytes: first zone, last zone, then the colour. The reply echoes each range's
// first zone, here 1 and 9.
const Lighting::RangeRgbZones kRanges{{{1, 4, 7, 8, 9}, {9, 12, 0x10, 0x20, 0x30}}};
// The colour comes first, then the zone ids. The reply carries the first zone id, 3, in byte 3.
const Lighting::RgbZonesSingleValue kSingle{0xFF, 0x00, 0x00, {3, 4}};
const auto kPersist = Lighting::PersistenceOptions{1};

// The 4-bit form takes the same consecutive zones and sends the same bytes as the plain form, but
// as function 4.
std::vector<Writer> writers() {
    return {
        {"individual", 1, sixteen({0x05, 0x10, 0x20, 0x30, 0x06, 0x00, 0x00, 0xFF}), sixteen({0x05}),
         [](Lighting& f) { return f.SetIndividualRgbZones(kIndividual); },
         [](Lighting& f) { return f.SetIndividualRgbZones_Async(kIndividual); },
         [](Lighting& f) { return f.IndividualRgbZones_Command(kIndividual); }},
        {"consecutive", 2, sixteen({0x0A, 1, 2, 3}), sixteen({0x0A}),
         [](Lighting& f) { return f.SetConsecutiveRgbZones(consecutive()); },
         [](Lighting& f) { return f.SetConsecutiveRgbZones_Async(consecutive()); },
         [](Lighting& f) { return f.ConsecutiveRgbZones_Command(consecutive()); }},
        {"5-bit", 3, Bytes{0x0B, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE},
         sixteen({0x0B}),
         [](Lighting& f) { return f.SetConsecutiveRgbZonesDeltaCompression_5bit(delta5()); },
         [](Lighting& f) { return f.SetConsecutiveRgbZonesDeltaCompression_5bit_Async(delta5()); },
         [](Lighting& f) { return f.ConsecutiveRgbZonesDeltaCompression_5bit_Command(delta5()); }},
        {"4-bit", 4, sixteen({0x0A, 1, 2, 3}), sixteen({0x0A}),
         [](Lighting& f) { return f.SetConsecutiveRgbZonesDeltaCompression_4bit(consecutive()); },
         [](Lighting& f) { return f.SetConsecutiveRgbZonesDeltaCompression_4bit_Async(consecutive()); },
         [](Lighting& f) { return f.ConsecutiveRgbZonesDeltaCompression_4bit_Command(consecutive()); }},
        {"ranges", 5, sixteen({1, 4, 7, 8, 9, 9, 12, 0x10, 0x20, 0x30}), sixteen({1, 9}),
         [](Lighting& f) { return f.SetRangeRgbZones(kRanges); },
         [](Lighting& f) { return f.SetRangeRgbZones_Async(kRanges); },
         [](Lighting& f) { return f.RangeRgbZones_Command(kRanges); }},
        {"single value", 6, sixteen({0xFF, 0x00, 0x00, 3, 4}), sixteen({0, 0, 0, 3}),
         [](Lighting& f) { return f.SetRgbZonesSingleValue(kSingle); },
         [](Lighting& f) { return f.SetRgbZonesSingleValue_Async(kSingle); },
         [](Lighting& f) { return f.RgbZonesSingleValue_Command(kSingle); }},
        {"frame end", 7, Bytes{0x01, 0x23, 0x45, 0x00, 0xFF}, Bytes{0, 0, 0},
         [](Lighting& f) { return f.FrameEnd(kPersist, 0x12345, 0xFF); },
         [](Lighting& f) { return f.FrameEnd_Async(kPersist, 0x12345, 0xFF); },
         [](Lighting& f) { return f.FrameEnd_Command(kPersist, 0x12345, 0xFF); }},
    };
}

class Feature8081PerKeyLightingTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<Feature8081PerKeyLighting> lighting(Byte index = kScriptedIndex) {
        return scripted<Feature8081PerKeyLighting>(kId, index);
    }
    // Function number of the last request, from the high nibble of its byte 3.
    int lastFunction() const { return scriptedDevice->requests().back().command[3] >> 4; }
};

TEST_F(Feature8081PerKeyLightingTest, EachWriterSendsItsBytesAlikeInAllThreeForms) {
    auto feature = lighting();
    for (const auto& w : writers()) {
        SCOPED_TRACE(w.name);
        scriptedDevice->answerNext(ScriptedAnswer::payload(w.reply));
        EXPECT_TRUE(w.sync(*feature)) << devio::errstring();
        EXPECT_EQ(lastScriptedParams(), w.params);
        EXPECT_EQ(lastFunction(), w.function);

        scriptedDevice->answerNext(ScriptedAnswer::payload({}));
        EXPECT_EQ(outcome(w.async(*feature)), ErrorCode::Success); // no reply test
        EXPECT_EQ(lastScriptedParams(), w.params);
        EXPECT_EQ(lastFunction(), w.function);

        const auto sent = scriptedDevice->requests().size();
        const Bytes frame = w.command(*feature);
        EXPECT_EQ(scriptedDevice->requests().size(), sent); // nothing sent
        ASSERT_EQ(frame.size(), 4 + w.params.size());
        // 0x11 opens the frame. Four header bytes precede the parameters, with the function in the
        // high nibble of byte 3.
        EXPECT_EQ(frame[0], 0x11);
        EXPECT_EQ(frame[3] >> 4, w.function);
        EXPECT_EQ(Bytes(frame.begin() + 4, frame.end()), w.params);
    }
}

TEST_F(Feature8081PerKeyLightingTest, SynchronousWritersTestTheReplyForTheirZone) {
    struct Case {
        const char* what;
        std::function<bool(Lighting&)> call;
        Bytes reply;
        ErrorCode code; // Success: true
    };
    // A first zone of 0xFF lets any zone in the reply pass.
    const std::vector<Lighting::RgbIndividualZones> anyFirst{{0xFF, 1, 2, 3}, {0x06, 0, 0, 0}};
    // A range starting at 0xFF ends the reply test, so only the first range's zone is checked.
    const Lighting::RangeRgbZones rangeThenAny{{{1, 4, 0, 0, 0}, {0xFF, 0, 0, 0, 0}}};
    // Replies shorter than 16 bytes usually fail with CommandResponseTooShort. The consecutive and
    // 5-bit writers instead fail a 15-byte reply with UnexpectedResponse, even when byte 0
    // matches. Empty zone lists pass on three bytes.
    const Case cases[] = {
        {"individual, zone echoed", [](Lighting& f) { return f.SetIndividualRgbZones(kIndividual); },
         sixteen({0x05}), ErrorCode::Success},
        {"individual, other zone", [](Lighting& f) { return f.SetIndividualRgbZones(kIndividual); },
         sixteen({0x07}), ErrorCode::UnexpectedResponse},
        {"individual, short", [](Lighting& f) { return f.SetIndividualRgbZones(kIndividual); },
         Bytes{0x05, 0, 0}, ErrorCode::CommandResponseTooShort},
        {"individual, none", [](Lighting& f) { return f.SetIndividualRgbZones({}); }, Bytes{0, 0, 0},
         ErrorCode::Success},
        {"individual, any zone first", [=](Lighting& f) { return f.SetIndividualRgbZones(anyFirst); },
         sixteen({0x42}), ErrorCode::Success},
        {"consecutive, 15 bytes", [](Lighting& f) { return f.SetConsecutiveRgbZones(consecutive()); },
         Bytes(15, 0x0A), ErrorCode::UnexpectedResponse},
        {"consecutive, other zone", [](Lighting& f) { return f.SetConsecutiveRgbZones(consecutive()); },
         sixteen({0x0B}), ErrorCode::UnexpectedResponse},
        {"5-bit, 15 bytes", [](Lighting& f) { return f.SetConsecutiveRgbZonesDeltaCompression_5bit(delta5()); },
         Bytes(15, 0x0B), ErrorCode::UnexpectedResponse},
        {"ranges, both echoed", [](Lighting& f) { return f.SetRangeRgbZones(kRanges); }, sixteen({1, 9}),
         ErrorCode::Success},
        {"ranges, second differs", [](Lighting& f) { return f.SetRangeRgbZones(kRanges); }, sixteen({1, 8}),
         ErrorCode::UnexpectedResponse},
        {"ranges, any zone ends the test", [=](Lighting& f) { return f.SetRangeRgbZones(rangeThenAny); },
         sixteen({1, 0x33}), ErrorCode::Success},
        {"ranges, short", [](Lighting& f) { return f.SetRangeRgbZones(kRanges); }, Bytes(9, 1),
         ErrorCode::CommandResponseTooShort},
        {"single value, echoed", [](Lighting& f) { return f.SetRgbZonesSingleValue(kSingle); },
         sixteen({0, 0, 0, 3}), ErrorCode::Success},
        {"single value, other zone", [](Lighting& f) { return f.SetRgbZonesSingleValue(kSingle); },
         sixteen({0, 0, 0, 4}), ErrorCode::UnexpectedResponse},
        {"single value, short", [](Lighting& f) { return f.SetRgbZonesSingleValue(kSingle); }, Bytes{0, 0, 0, 3},
         ErrorCode::CommandResponseTooShort},
        {"single value, no zones", [](Lighting& f) { return f.SetRgbZonesSingleValue({0xFF, 0, 0, {}}); },
         Bytes{0, 0, 0}, ErrorCode::Success},
        {"frame end, any reply", [](Lighting& f) { return f.FrameEnd(kPersist, 1, 2); }, Bytes{0x99, 0, 0},
         ErrorCode::Success},
    };
    auto feature = lighting();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        // Success is the only case that returns true. Every case, failing or not, leaves
        // errcode_sys at 0.
        EXPECT_EQ(c.call(*feature), c.code == ErrorCode::Success);
        EXPECT_EQ(devio::errcode, c.code);
        EXPECT_EQ(devio::errcode_sys, 0u);
    }
}

TEST_F(Feature8081PerKeyLightingTest, GetInfoSendsTwoBytesAndTakesSixteen) {
    auto feature = lighting();
    Lighting::LightingInfo info;
    // These two bytes go out as the request's parameters.
    info.data[0] = 0x00;
    info.data[1] = 0x01;
    scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(15, 0x77)));
    // A 15-byte reply fails and leaves data[2] as it was.
    EXPECT_FALSE(feature->GetInfo(info));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x00, 0x01}));
    EXPECT_EQ(info.data[2], 0); // unchanged

    Bytes reply(16);
    for (Byte i = 0; i < 16; ++i) {
        reply[i] = static_cast<Byte>(0x40 + i);
    }
    scriptedDevice->answerNext(ScriptedAnswer::payload(reply));
    ASSERT_TRUE(feature->GetInfo(info));
    // All 16 reply bytes are copied, over the two that were sent.
    EXPECT_EQ(Bytes(info.data.begin(), info.data.end()), reply);
}

TEST_F(Feature8081PerKeyLightingTest, CallsBeyondOneReportAreRefusedInEveryFormBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::function<bool(Lighting&)> sync;
        std::function<devio::future<void>(Lighting&)> async;
        std::function<Bytes(Lighting&)> command;
    };
    // Each size is just past one 16-byte report. Five records take 20 bytes, six colours 1 + 18 =
    // 19, four ranges 20 and fourteen zone ids 3 + 14 = 17.
    const std::vector<Lighting::RgbIndividualZones> five(5);
    const Lighting::ConsecutiveRgbZones six{0, std::vector<Lighting::RgbValue>(6)};
    const Lighting::RangeRgbZones four{std::vector<Lighting::RgbZoneRange>(4)};
    const Lighting::RgbZonesSingleValue fourteen{0, 0, 0, Bytes(14, 1)};
    const Case cases[] = {
        {"five zone records", [=](Lighting& f) { return f.SetIndividualRgbZones(five); },
         [=](Lighting& f) { return f.SetIndividualRgbZones_Async(five); },
         [=](Lighting& f) { return f.IndividualRgbZones_Command(five); }},
        {"six colours", [=](Lighting& f) { return f.SetConsecutiveRgbZones(six); },
         [=](Lighting& f) { return f.SetConsecutiveRgbZones_Async(six); },
         [=](Lighting& f) { return f.ConsecutiveRgbZones_Command(six); }},
        {"six compressed colours", [=](Lighting& f) { return f.SetConsecutiveRgbZonesDeltaCompression_4bit(six); },
         [=](Lighting& f) { return f.SetConsecutiveRgbZonesDeltaCompression_4bit_Async(six); },
         [=](Lighting& f) { return f.ConsecutiveRgbZonesDeltaCompression_4bit_Command(six); }},
        {"four ranges", [=](Lighting& f) { return f.SetRangeRgbZones(four); },
         [=](Lighting& f) { return f.SetRangeRgbZones_Async(four); },
         [=](Lighting& f) { return f.RangeRgbZones_Command(four); }},
        {"fourteen zone ids", [=](Lighting& f) { return f.SetRgbZonesSingleValue(fourteen); },
         [=](Lighting& f) { return f.SetRgbZonesSingleValue_Async(fourteen); },
         [=](Lighting& f) { return f.RgbZonesSingleValue_Command(fourteen); }},
    };
    auto feature = lighting();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sentinel();
        EXPECT_FALSE(c.sync(*feature));
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
        EXPECT_EQ(outcome(c.async(*feature)), ErrorCode::Hpp20InvalidArgument);
        sentinel();
        // The command form refuses by returning an empty frame.
        EXPECT_TRUE(c.command(*feature).empty());
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
    }
    // No form of any case reached the device.
    EXPECT_TRUE(scriptedDevice->requests().empty());
}

TEST_F(Feature8081PerKeyLightingTest, FrameEndCommandCarriesTheFeatureIndexAndSoftwareIdOrIsEmptyWithoutTheDevice) {
    // With software id 0x0A and feature index 0x0C, byte 2 of the frame is 0x0C. Byte 3 is 0x7A:
    // function 7 in the high nibble and the software id in the low.
    manager->swid(0x0A);
    auto feature = lighting(0x0C);
    EXPECT_EQ(feature->FrameEnd_Command(kPersist, 0x12345, 0xFF),
              (Bytes{0x11, 0xFF, 0x0C, 0x7A, 0x01, 0x23, 0x45, 0x00, 0xFF}));
    // Once the fixture drops the scripted device, the command form returns empty with
    // DeviceRemoved, and the asynchronous form fails the same way.
    scriptedDevice.reset();
    EXPECT_TRUE(feature->FrameEnd_Command(kPersist, 0x12345, 0xFF).empty());
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(outcome(feature->FrameEnd_Async(kPersist, 1, 2)), ErrorCode::DeviceRemoved);
}

} // namespace feature8081_test
