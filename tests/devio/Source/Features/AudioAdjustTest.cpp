// The jack and microphone features 0x8360 and 0x8370, one shape: each operation's bytes, replies too
// short for the outputs read, and null outputs.

#include <gtest/gtest.h>

#include "AudioFeatureRows.h"
#include "devio/Source/Features/Feature8360MicrophoneHeadphoneAdjust.h"
#include "devio/Source/Features/Feature8370MicrophoneGainAdjust.h"

namespace audio_adjust_test {

using namespace audiotest;
using devio::ErrorCode;

// Each row of the table gives a case name, the feature id, the scripted answers, the call, the
// text that show yields for its result and outputs, the expected requests as function and
// parameters, and the expected error. Output variables start at 7, so a 7 in the text means the
// output was left untouched.
class AudioAdjustTest : public AudioFeatureTest {
protected:
    // The table of one of the two features, whose operations `count`, `info`, `partInfo` and
    // `setPartInfo` name.
    template <typename F, typename Count, typename Info, typename PartInfo, typename SetPartInfo>
    void runShape(std::uint16_t id, Count count, Info info, PartInfo partInfo, SetPartInfo setPartInfo) {
        // n starts at 7, so "false 7" shows that an empty reply left it unset.
        const Call getCount = on<F>([count](F& f) {
            int n = 7;
            return show((f.*count)(&n), n);
        });
        const Call getInfo = on<F>([info](F& f) {
            int a = 7, b = 7;
            // Index -1 goes out as the single parameter byte 0xFF, as the "info" row expects.
            return show((f.*info)(-1, &a, &b), a, b);
        });
        const Call getPart = on<F>([partInfo](F& f) {
            int a = 7, b = 7, c = 7, d = 7;
            // The arguments 1 and 3 become the parameters {0x01, 0x03}. Reply bytes 0x0A and 0x64
            // read as 10 and 100.
            return show((f.*partInfo)(1, 3, &a, &b, &c, &d), a, b, c, d);
        });
        const Call setPart = on<F>([setPartInfo](F& f) {
            int a = 7, b = 7, c = 7;
            // 300 is 0x12C, so only its low byte 0x2C is sent. The reply's echo of that byte reads
            // back as 44.
            return show((f.*setPartInfo)(0, 2, 300, &a, &b, &c), a, b, c);
        });
        run({
            {"count", id, {reply({0x02, 0, 0})}, getCount, "true 2", {{0, {}}}, kOk},
            {"count: empty reply", id, {reply({})}, getCount, "false 7", {{0, {}}}, kTooShort},
            {"count: no output",
             id,
             {},
             on<F>([count](F& f) { return show((f.*count)(nullptr)); }),
             "false",
             {},
             kUnchanged},
            {"info", id, {reply({0x04, 0x05, 0})}, getInfo, "true 4 5", {{1, {0xFF}}}, kOk},
            {"part info",
             id,
             {reply({0x01, 0x03, 0x0A, 0x64})},
             getPart,
             "true 1 3 10 100",
             {{2, {0x01, 0x03}}},
             kOk},
            {"part info: three bytes",
             id,
             {reply({0x01, 0x03, 0x0A})},
             getPart,
             "false 7 7 7 7",
             {{2, {0x01, 0x03}}},
             kTooShort},
            {"part info: no fourth output",
             id,
             {},
             on<F>([partInfo](F& f) {
                 // One variable serves as three outputs while the fourth output is null. The call
                 // fails before any request is made, and a stays 7.
                 int a = 7;
                 return show((f.*partInfo)(1, 3, &a, &a, &a, nullptr), a);
             }),
             "false 7",
             {},
             kUnchanged},
            {"set part info: low byte",
             id,
             {reply({0x00, 0x02, 0x2C})},
             setPart,
             "true 0 2 44",
             {{3, {0x00, 0x02, 0x2C}}},
             kOk},
            {"set part info: failed request",
             id,
             {ScriptedAnswer::failure(ErrorCode::Hpp20Busy)},
             setPart,
             "false 7 7 7",
             {{3, {0x00, 0x02, 0x2C}}},
             ErrorCode::Hpp20Busy},
        });
    }
};

// Both features run the same table, each with its own id and its own member pointers.
TEST_F(AudioAdjustTest, JacksAndMicrophonesShareOneShape) {
    using Jacks = devio::Feature8360MicrophoneHeadphoneAdjust;
    using Mics = devio::Feature8370MicrophoneGainAdjust;
    {
        SCOPED_TRACE("0x8360");
        runShape<Jacks>(0x8360, &Jacks::getNumberOfJacks, &Jacks::getJackInfo, &Jacks::getJackFeatureInfo,
                        &Jacks::setJackFeatureInfo);
    }
    {
        SCOPED_TRACE("0x8370");
        runShape<Mics>(0x8370, &Mics::getNumberOfMics, &Mics::getMicInfo, &Mics::getMicFeatureInfo,
                       &Mics::setMicFeatureInfo);
    }
}

} // namespace audio_adjust_test
