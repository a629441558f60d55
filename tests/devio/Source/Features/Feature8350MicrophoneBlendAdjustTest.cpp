// Microphone blend 0x8350: the crossed flag and level bytes of the blend replies, modes kept as the
// device gives them, replies too short for what is read, null outputs, and the mode names.

#include <string>

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8350MicrophoneBlendAdjust.h"

namespace feature8350_test {

using namespace audiotest;
using devio::ErrorCode;
using Blend = devio::Feature8350MicrophoneBlendAdjust;
using Mode = devio::IIFeature8350MicrophoneBlendAdjust::Mode;

// Feature id under which the blend rows and the mode-name test register the scripted feature.
constexpr std::uint16_t kBlend = 0x8350;

// All outputs start at 7 and the flag at true. Reply {1,2,0,0x40} gives 1 and 2, a false flag from
// byte 2 and level 64 from byte 3. A three-byte reply fails as too short and leaves every output,
// flag included, as it was.
Call getBlend() {
    return on<Blend>([](Blend& f) {
        int a = 7, b = 7, c = 7;
        bool flag = true;
        return show(f.getBlendLevel(1, 2, &a, &b, &flag, &c), a, b, flag, c);
    });
}

// The flag starts false here, and the set reply puts it in byte 3 with the level in byte 2. Reply
// {1,2,0x40,1} gives level 64 and flag true. A three-byte reply is too short even though the level
// byte is present.
Call setBlend() {
    return on<Blend>([](Blend& f) {
        int a = 7, b = 7, c = 7;
        bool flag = false;
        return show(f.setBlendLevel(1, 2, 64, &a, &b, &flag, &c), a, b, flag, c);
    });
}

// Sends the 3 as its one parameter. The two counts come from reply bytes 0 and 1, and an empty
// reply leaves both at 7.
Call modeCount() {
    return on<Blend>([](Blend& f) {
        int a = 7, b = 7;
        return show(f.getModeCount(3, &a, &b), a, b);
    });
}

// SidetoneBlend goes out as byte 0x02 after button 0. A reply mode byte of 7 is kept as 7 although
// it names no mode. A failed request leaves button 9 and mode 1 (HeadphoneVolume).
Call setMode() {
    return on<Blend>([](Blend& f) {
        int button = 9;
        Mode mode = Mode::HeadphoneVolume;
        return show(f.setMode(0, Mode::SidetoneBlend, &button, &mode), button, mode);
    });
}

class Feature8350MicrophoneBlendAdjustTest : public AudioFeatureTest {};

TEST_F(Feature8350MicrophoneBlendAdjustTest, OperationsDecodeTheBytesTheyNeed) {
    run({
        {"signals",
         kBlend,
         {reply({0x03, 0, 0})},
         on<Blend>([](Blend& f) {
             int n = 7;
             return show(f.getNumberOfSignals(&n), n);
         }),
         "true 3",
         {{0, {}}},
         kOk},
        {"get blend: flag from byte 2",
         kBlend,
         {reply({0x01, 0x02, 0x00, 0x40})},
         getBlend(),
         "true 1 2 false 64",
         {{1, {0x01, 0x02}}},
         kOk},
        {"get blend: three bytes",
         kBlend,
         {reply({0x01, 0x02, 0x01})},
         getBlend(),
         "false 7 7 true 7",
         {{1, {0x01, 0x02}}},
         kTooShort},
        {"get blend: no flag output",
         kBlend,
         {},
         on<Blend>([](Blend& f) {
             // One int serves as three outputs because with the flag pointer null the call refuses
             // before any request, so none of them is written.
             int a = 7;
             return show(f.getBlendLevel(1, 2, &a, &a, nullptr, &a), a);
         }),
         "false 7",
         {},
         kUnchanged},
        {"set blend: flag from byte 3",
         kBlend,
         {reply({0x01, 0x02, 0x40, 0x01})},
         setBlend(),
         "true 1 2 true 64",
         {{2, {0x01, 0x02, 0x40}}},
         kOk},
        {"set blend: three bytes",
         kBlend,
         {reply({0x01, 0x02, 0x40})},
         setBlend(),
         "false 7 7 false 7",
         {{2, {0x01, 0x02, 0x40}}},
         kTooShort},
        {"buttons",
         kBlend,
         {reply({0x02, 0, 0})},
         on<Blend>([](Blend& f) {
             int n = 7;
             return show(f.getModeChangeBtnCount(&n), n);
         }),
         "true 2",
         {{3, {}}},
         kOk},
        {"buttons: no output",
         kBlend,
         {},
         on<Blend>([](Blend& f) { return show(f.getModeChangeBtnCount(nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"mode count", kBlend, {reply({0x03, 0x04, 0})}, modeCount(), "true 3 4", {{4, {0x03}}}, kOk},
        {"mode count: empty reply", kBlend, {reply({})}, modeCount(), "false 7 7", {{4, {0x03}}}, kTooShort},
        {"get mode",
         kBlend,
         {reply({0x01, 0x02, 0})},
         on<Blend>([](Blend& f) {
             // Button -1 is sent as the single byte 0xFF.
             int button = 9;
             Mode mode = Mode::MicrophoneGain;
             return show(f.getMode(-1, &button, &mode), button, mode);
         }),
         "true 1 2",
         {{5, {0xFF}}},
         kOk},
        {"set mode: any mode byte kept",
         kBlend,
         {reply({0x00, 0x07, 0})},
         setMode(),
         "true 0 7",
         {{6, {0x00, 0x02}}},
         kOk},
        {"set mode: failed request",
         kBlend,
         {ScriptedAnswer::failure(ErrorCode::Hpp20Busy)},
         setMode(),
         "false 9 1",
         {{6, {0x00, 0x02}}},
         ErrorCode::Hpp20Busy},
        {"set mode: no mode output",
         kBlend,
         {},
         on<Blend>([](Blend& f) {
             int button = 9;
             return show(f.setMode(0, Mode::SidetoneBlend, &button, nullptr), button);
         }),
         "false 9",
         {},
         kUnchanged},
    });
}

// Names are looked up on the whole int, so 256 is UNKNOWN MODE rather than wrapping to Microphone
// Gain.
TEST_F(Feature8350MicrophoneBlendAdjustTest, ModesAreNamedOnTheWholeInt) {
    auto blend = scripted<Blend>(kBlend);
    ASSERT_NE(blend, nullptr);
    const struct {
        int mode;
        const char* name;
    } cases[] = {{0, "Microphone Gain"}, {1, "Headphone Volume"}, {2, "Sidetone Blend"},
                 {3, "UNKNOWN MODE"},    {-1, "UNKNOWN MODE"},    {256, "UNKNOWN MODE"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(blend->getModeFromInt(c.mode), c.name);
    }
}

} // namespace feature8350_test
