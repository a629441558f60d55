// Force feedback: effect records with their fixed-point fields (out-of-range values saturate, NaN is
// 0), each operation's reply minimum, and the expired-effects notification.

#include "devio/Source/Features/Feature8123ForceFeedback.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"

namespace feature8123_test {

using namespace racingtest;
using devio::ErrorCode;
using Force = devio::Feature8123ForceFeedback;
using Type = devio::IIFeature8123ForceFeedback::EffectType;
using Axis = devio::IIFeature8123ForceFeedback::ForceAxis;
using State = devio::IIFeature8123ForceFeedback::EffectState;

// Tests for a force-feedback feature, written as rows run by the shared racing fixture. Each row
// gives the replies to queue and an action whose result is rendered with show. It also gives the
// text that rendering must equal, the requests that must go out as function number and parameters,
// and the expected error outcome. Typed downloads pack a fixed-size effect record for function 2
// and hand back the reply's first byte as the slot id. Floats become saturating fixed-point
// fields, and each other operation has its own reply minimum. Expired-effect notifications are
// checked through runEvents with an ExpiredLog.
constexpr std::uint16_t kId = 0x8123;
// A three-byte reply whose first byte, 5, is the slot id a download hands back.
const ScriptedAnswer kSlot5 = reply({5, 0, 0});
// Infinity and NaN feed the fixed-point table below.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The four typed downloads with a null slot id.
std::string null_downloads(Force& f) {
    // The type and axis values here are arbitrary; each call must fail on the null slot pointer
    // before anything is sent.
    const Type type{1};
    const Axis axis{1};
    return show(f.downloadEffectConstant(nullptr, type, axis, true, 1, 1, 1, 1, 1, 1, 1),
                f.downloadEffectPeriodic(nullptr, type, axis, true, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1),
                f.downloadEffectCondition(nullptr, type, axis, true, 1, 1, 1, 1, 1, 1, 1, 1),
                f.downloadEffectRamp(nullptr, type, axis, true, 1, 1, 1, 1, 1, 1, 1, 1));
}

// The outputs of this and the next two helpers start at 9, so a failed read can be seen to leave
// them alone, as the "false 9 9" rows expect.
std::string gains(Force& f) {
    float first = 9;
    float second = 9;
    const bool result = f.getGlobalGains(&first, &second);
    return show(result, first, second);
}

std::string info(Force& f) {
    unsigned int first = 9;
    unsigned int second = 9;
    const bool result = f.getInfo(&first, &second);
    return show(result, first, second);
}

std::string aperture(Force& f) {
    unsigned int value = 9;
    const bool result = f.getAperture(&value);
    return show(result, value);
}

class Feature8123ForceFeedbackTest : public RacingFeatureTest {};

TEST_F(Feature8123ForceFeedbackTest, DownloadsSendWholeRecords) {
    // Byte 1 of each record packs the flag into bit 7, the axis masked to 3 bits into bits 4 to 6,
    // and the type masked to 4 bits into bits 0 to 3. For example, type 0x1A and axis 0x0B give
    // 0xA and 3, so with the flag set the byte is 0xBA. Byte 0 is the low byte of the slot id
    // passed in, so 0x1FE goes out as 0xFE.
    const std::vector<Row> rows = {
        {"constant: 16 bytes, the slot id back",
         kId,
         {kSlot5},
         on<Force>([](Force& f) {
             unsigned int slot = 0;
             // In the 16-byte constant record, 1000 goes out big-endian as 0x03E8 at bytes 2 and
             // 3, 1.0 as 0x7FFF at bytes 6 and 7, 0.5 as 0x7F at byte 8, and 200 as 0x00C8 at
             // bytes 9 and 10.
             const bool result =
                 f.downloadEffectConstant(&slot, Type{0}, Axis{0}, true, 1000, 0, 1.0f, 0.5f, 200, 0.0f, 0);
             return show(result, slot);
         }),
         "true 5",
         {{2,
           {0x00, 0x80, 0x03, 0xE8, 0x00, 0x00, 0x7F, 0xFF, 0x7F, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00}}},
         kOk},
        {"constant: type and axis masked to 4 and 3 bits, the slot id's low byte",
         kId,
         {kSlot5},
         on<Force>([](Force& f) {
             unsigned int slot = 0x1FE;
             const bool result =
                 f.downloadEffectConstant(&slot, Type{0x1A}, Axis{0x0B}, true, 0, 0, 0, 0, 0, 0, 0);
             return show(result, slot);
         }),
         "true 5",
         {{2, {0xFE, 0xBA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
         kOk},
        {"periodic: 22 bytes in one request",
         kId,
         {kSlot5},
         on<Force>([](Force& f) {
             unsigned int slot = 0x107;
             // Truncation toward zero shows here: 0.5 times 32767 gives 0x3FFF and -0.5 gives
             // 0xC001, while the 2.0 in the last field becomes 0xFFFE.
             return show(f.downloadEffectPeriodic(&slot, Type{2}, Axis{1}, true, 500, 10, 0.5f, -0.5f, 100,
                                                  1.0f, 1.0f, 0x1234, 0.5f, 0x20, 2.0f));
         }),
         "true",
         {{2, {0x07, 0x92, 0x01, 0xF4, 0x00, 0x0A, 0x3F, 0xFF, 0xC0, 0x01, 0x00,
               0x64, 0x7F, 0xFF, 0xFF, 0x12, 0x34, 0x7F, 0x00, 0x20, 0xFF, 0xFE}}},
         kOk},
        {"condition: 18 bytes",
         kId,
         {kSlot5},
         on<Force>([](Force& f) {
             unsigned int slot = 1;
             // The condition record ends with 2.0 clamped to 0x7FFF and 3.0 clamped to 0xFFFF.
             return show(f.downloadEffectCondition(&slot, Type{0}, Axis{0}, false, 0, 0, 1.0f, -1.0f, 0.0f,
                                                   0.5f, 2.0f, 3.0f));
         }),
         "true",
         {{2,
           {0x01, 0x00, 0, 0, 0, 0, 0x7F, 0xFF, 0x80, 0x01, 0x00, 0x00, 0x3F, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}}},
         kOk},
        {"ramp: 18 bytes, times cut to 16 bits, the last two 0",
         kId,
         {kSlot5},
         on<Force>([](Force& f) {
             unsigned int slot = 0;
             // The value 0x12345 keeps only its low 16 bits, going out as 0x23 0x45 at bytes 2 and
             // 3, and the record's final two bytes stay 0.
             return show(f.downloadEffectRamp(&slot, Type{0x1A}, Axis{0x0B}, false, 0x12345, 0, 1.0f, -1.0f,
                                              0.5f, 1, 0.0f, 2));
         }),
         "true",
         {{2,
           {0x00, 0x3A, 0x23, 0x45, 0, 0, 0x7F, 0xFF, 0x80, 0x01, 0x7F, 0x00, 0x01, 0x00, 0x00, 0x02, 0, 0}}},
         kOk},
        {"no slot id: nothing sent",
         kId,
         {},
         on<Force>(null_downloads),
         "false false false false",
         {},
         kUnchanged},
        {"a packed record without a slot id",
         kId,
         {kSlot5},
         on<Force>([](Force& f) {
             // A pre-packed record goes out byte for byte, and unlike the typed downloads it
             // accepts a null slot pointer.
             return show(f.downloadEffect(nullptr, {1, 2, 3}));
         }),
         "true",
         {{2, {1, 2, 3}}},
         kOk},
        {"a packed record: empty reply",
         kId,
         {reply({})},
         on<Force>([](Force& f) {
             // An empty reply fails as too short, and the slot id stays 9.
             unsigned int slot = 9;
             const bool result = f.downloadEffect(&slot, {1, 2, 3});
             return show(result, slot);
         }),
         "false 9",
         {{2, {1, 2, 3}}},
         kTooShort},
        {"a failed download keeps the slot id",
         kId,
         {kBusy},
         on<Force>([](Force& f) {
             // The busy failure leaves the slot at 9, the same value its low byte put into byte 0
             // of the record.
             unsigned int slot = 9;
             const bool result =
                 f.downloadEffectConstant(&slot, Type{0}, Axis{0}, false, 0, 0, 0, 0, 0, 0, 0);
             return show(result, slot);
         }),
         "false 9",
         {{2, Bytes{0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
         ErrorCode::Hpp20Busy},
        {"a header into records of 8 and 4 bytes, never resized",
         kId,
         {},
         on<Force>([](Force& f) {
             // packEffectHeader writes only as many header bytes as the record already holds. The
             // 8-byte record gets 0x01, 0xBA, 0x0203 and 0x0405 and keeps its last two 0xEE bytes,
             // while the 4-byte one gets only the first four of those bytes.
             Bytes eight(8, 0xEE);
             Bytes four(4, 0xEE);
             f.packEffectHeader(eight, 0x101, Type{0x1A}, Axis{0x0B}, true, 0x0203, 0x0405);
             f.packEffectHeader(four, 0x101, Type{0x1A}, Axis{0x0B}, true, 0x0203, 0x0405);
             return show(eight, four);
         }),
         "{1,186,2,3,4,5,238,238} {1,186,2,3}",
         {},
         kUnchanged},
    };
    run(rows);
}

// Every encoding of one value: S16 and U8 through a constant effect, U16 through a condition's
// saturation, G16 through the global gains.
TEST_F(Feature8123ForceFeedbackTest, FixedPointFieldsTruncateAndSaturate) {
    // Expected encodings of one float: s16 is signed with 1.0 as 0x7FFF, and u8 has 1.0 as 0xFF.
    // u16 keeps the 32767 scale but runs up to 0xFFFF, and g16 has 1.0 as 0xFFFF.
    struct Case {
        float value;
        Bytes s16;
        Byte u8;
        Bytes u16;
        Bytes g16;
    };
    // Worked cases: in u16, 1.5 times 32767 is 49150.5, truncated to 0xBFFE. In s16, -0.1 gives
    // -3276.7, truncated toward zero to -3276 = 0xF334, and the floor is 0x8000 while -1.0 gives
    // 0x8001. Every unsigned field clamps negatives to 0, and NaN encodes as 0 in every field.
    const Case cases[] = {
        {1.0f, {0x7F, 0xFF}, 0xFF, {0x7F, 0xFF}, {0xFF, 0xFF}},
        {0.5f, {0x3F, 0xFF}, 0x7F, {0x3F, 0xFF}, {0x7F, 0xFF}},
        {1.5f, {0x7F, 0xFF}, 0xFF, {0xBF, 0xFE}, {0xFF, 0xFF}},
        {2.0f, {0x7F, 0xFF}, 0xFF, {0xFF, 0xFE}, {0xFF, 0xFF}},
        {3.0f, {0x7F, 0xFF}, 0xFF, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {-0.1f, {0xF3, 0x34}, 0x00, {0x00, 0x00}, {0x00, 0x00}},
        {-1.0f, {0x80, 0x01}, 0x00, {0x00, 0x00}, {0x00, 0x00}},
        {-2.0f, {0x80, 0x00}, 0x00, {0x00, 0x00}, {0x00, 0x00}},
        {kNaN, {0x00, 0x00}, 0x00, {0x00, 0x00}, {0x00, 0x00}},
        {kInf, {0x7F, 0xFF}, 0xFF, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {-kInf, {0x80, 0x00}, 0x00, {0x00, 0x00}, {0x00, 0x00}},
        {1e20f, {0x7F, 0xFF}, 0xFF, {0xFF, 0xFF}, {0xFF, 0xFF}},
        {-1e20f, {0x80, 0x00}, 0x00, {0x00, 0x00}, {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A fresh device and feature for each case leave exactly this case's three requests in
        // sent().
        scriptedDevice.reset();
        auto force = scripted<Force>(kId);
        ASSERT_NE(force, nullptr);
        // One slot reply for each of the three calls.
        for (int k = 0; k < 3; ++k) {
            scriptedDevice->answerNext(kSlot5);
        }
        unsigned int slot = 0;
        // The value fills both the first S16 field at bytes 6 and 7 and the U8 field at byte 8.
        ASSERT_TRUE(
            force->downloadEffectConstant(&slot, Type{0}, Axis{0}, false, 0, 0, c.value, c.value, 0, 0, 0));
        // In the condition record the value lands in the U16 field at bytes 6 and 7.
        ASSERT_TRUE(
            force->downloadEffectCondition(&slot, Type{0}, Axis{0}, false, 0, 0, c.value, 0, 0, 0, 0, 0));
        // The first gain is encoded as G16 in the first two parameter bytes.
        ASSERT_TRUE(force->setGlobalGains(c.value, 0));
        const auto requests = sent();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(Bytes(requests[0].params.begin() + 6, requests[0].params.begin() + 8), c.s16);
        EXPECT_EQ(requests[0].params[8], c.u8);
        EXPECT_EQ(Bytes(requests[1].params.begin() + 6, requests[1].params.begin() + 8), c.u16);
        EXPECT_EQ(Bytes(requests[2].params.begin(), requests[2].params.begin() + 2), c.g16);
    }
}

TEST_F(Feature8123ForceFeedbackTest, OperationsKeepTheirReplyMinimums) {
    const Bytes fifteen(15, 0);
    const Bytes sixteen(16, 0);
    // Info, reset and aperture reject an empty reply, gains need four bytes, and setEffectState
    // and destroyEffect need sixteen; the three getters also succeed with null outputs.
    // setEffectState and destroyEffect send only the low byte of each argument, so 0x105 becomes
    // 0x05, and the aperture reply 0x03 0x84 reads as 900.
    const std::vector<Row> rows = {
        {"info", kId, {reply({3, 4, 0})}, on<Force>(info), "true 3 4", {{0, {}}}, kOk},
        {"info: empty reply", kId, {reply({})}, on<Force>(info), "false 9 9", {{0, {}}}, kTooShort},
        {"info: failed request", kId, {kBusy}, on<Force>(info), "false 9 9", {{0, {}}}, ErrorCode::Hpp20Busy},
        {"info: no outputs",
         kId,
         {kDone},
         on<Force>([](Force& f) { return show(f.getInfo(nullptr, nullptr)); }),
         "true",
         {{0, {}}},
         kOk},
        {"reset",
         kId,
         {kDone},
         on<Force>([](Force& f) { return show(f.resetAll()); }),
         "true",
         {{1, {}}},
         kOk},
        {"reset: empty reply",
         kId,
         {reply({})},
         on<Force>([](Force& f) { return show(f.resetAll()); }),
         "false",
         {{1, {}}},
         kTooShort},
        {"state: 16 bytes",
         kId,
         {reply(sixteen)},
         on<Force>([](Force& f) { return show(f.setEffectState(0x105, State{0x202})); }),
         "true",
         {{3, {0x05, 0x02}}},
         kOk},
        {"state: 15 bytes",
         kId,
         {reply(fifteen)},
         on<Force>([](Force& f) { return show(f.setEffectState(0x105, State{2})); }),
         "false",
         {{3, {0x05, 0x02}}},
         kTooShort},
        {"destroy: 16 bytes",
         kId,
         {reply(sixteen)},
         on<Force>([](Force& f) { return show(f.destroyEffect(0x1FF)); }),
         "true",
         {{4, {0xFF}}},
         kOk},
        {"destroy: 15 bytes",
         kId,
         {reply(fifteen)},
         on<Force>([](Force& f) { return show(f.destroyEffect(0x1FF)); }),
         "false",
         {{4, {0xFF}}},
         kTooShort},
        {"aperture", kId, {reply({0x03, 0x84, 0})}, on<Force>(aperture), "true 900", {{5, {}}}, kOk},
        {"aperture: empty reply", kId, {reply({})}, on<Force>(aperture), "false 9", {{5, {}}}, kTooShort},
        {"aperture: no output",
         kId,
         {kDone},
         on<Force>([](Force& f) { return show(f.getAperture(nullptr)); }),
         "true",
         {{5, {}}},
         kOk},
        {"set aperture: its low 16 bits",
         kId,
         {kDone, kDone},
         on<Force>([](Force& f) {
             // 900 goes out as 0x03 0x84, and 0x12345 as its low 16 bits, 0x23 0x45.
             return in_order({f.setAperture(900), f.setAperture(0x12345)});
         }),
         "true true",
         {{6, {0x03, 0x84}}, {6, {0x23, 0x45}}},
         kOk},
        {"gains", kId, {reply({0xFF, 0xFF, 0x00, 0x00})}, on<Force>(gains), "true 1 0", {{7, {}}}, kOk},
        {"gains: three bytes",
         kId,
         {reply({0xFF, 0xFF, 0x00})},
         on<Force>(gains),
         "false 9 9",
         {{7, {}}},
         kTooShort},
        {"gains: no outputs",
         kId,
         {reply({1, 2, 3, 4})},
         on<Force>([](Force& f) { return show(f.getGlobalGains(nullptr, nullptr)); }),
         "true",
         {{7, {}}},
         kOk},
        {"set gains",
         kId,
         {kDone, kDone},
         on<Force>([](Force& f) {
             // Gains clamp to the 0 to 1 range: 1.0 sends 0xFFFF and 0.5 sends 0x7FFF, while -1.0
             // sends 0x0000 and 2.0 sends 0xFFFF.
             return in_order({f.setGlobalGains(1.0f, 0.5f), f.setGlobalGains(-1.0f, 2.0f)});
         }),
         "true true",
         {{8, {0xFF, 0xFF, 0x7F, 0xFF}}, {8, {0x00, 0x00, 0xFF, 0xFF}}},
         kOk},
        {"set gains: failed request",
         kId,
         {kBusy},
         on<Force>([](Force& f) { return show(f.setGlobalGains(0, 0)); }),
         "false",
         {{8, {0, 0, 0, 0}}},
         ErrorCode::Hpp20Busy},
    };
    run(rows);
}

// Records each expired-forces call, with its id list, in the shared EventLog.
struct ExpiredLog : EventLog, devio::IIFeature8123ForceFeedback::ForceNotification {
    using Interface = devio::IIFeature8123ForceFeedback::ForceNotification;
    void onExpiredForces(const std::vector<unsigned int>& ids) override { add("onExpiredForces", ids); }
};

// Builds a 16-byte payload of the count byte followed by ids 1 to 15, so counts up to 15 fit and
// larger ones overrun.
Bytes count_then_ids(Byte count) {
    Bytes payload{count};
    for (Byte id = 1; id < 16; ++id) {
        payload.push_back(id);
    }
    return payload;
}

TEST_F(Feature8123ForceFeedbackTest, ExpiredEffectsReachEverySubscriber) {
    const std::string job = "Feature8123ForceFeedback::ForceNotification::onExpiredForces";
    // Any function number carries expired ids, and a count of 0 ignores any trailing bytes. A
    // count needing more ids than follow, or an empty payload, produces no call, which the empty
    // expected text asserts.
    runEvents<Force, ExpiredLog>(
        kId, {
                 {"three ids", 0, {0x03, 0x01, 0x04, 0x07}, job, "onExpiredForces {1,4,7}"},
                 {"any function", 5, {0x03, 0x01, 0x04, 0x07}, job, "onExpiredForces {1,4,7}"},
                 {"none", 0, {0x00, 0x09}, job, "onExpiredForces {}"},
                 {"count 15 on 16 bytes", 0, count_then_ids(15), job,
                  "onExpiredForces {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}"},
                 {"count 20 on 16 bytes", 0, count_then_ids(20), job, ""},
                 {"count 2 on 2 bytes", 0, {0x02, 0x01}, job, ""},
                 {"empty", 0, {}, job, ""},
             });
}

} // namespace feature8123_test
