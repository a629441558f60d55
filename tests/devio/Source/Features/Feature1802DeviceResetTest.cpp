// Device reset and out-of-box state: one bare request each, whose outcome shows only in the trace
// and the last-error record.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1802DeviceReset.h"
#include "devio/Source/Features/Feature1805OOBState.h"
#include "support/FeatureFixture.h"

namespace feature1802_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

class Feature1802DeviceResetTest : public testsupport::FeatureFixture {};

// Per feature: a failed request, a reply too short to be one, a good reply. The reset traces the
// two failures, the out-of-box state only the good reply.
TEST_F(Feature1802DeviceResetTest, EachSendsOneBareRequestAndTracesOnlyItsOwnOutcome) {
    struct Case {
        const char* name;
        int id;
        std::function<void()> call;
        const char* tag; // as the trace line shows it
        std::size_t lines;
    };
    const Case cases[] = {
        {"reset", 0x1802, [this] { scripted<devio::Feature1802DeviceReset>(0x1802)->forceDeviceReset(); },
         "-Feature1802DeviceReset-", 2},
        {"out-of-box state", 0x1805, [this] { scripted<devio::Feature1805OOBState>(0x1805)->SetOobState(); },
         "-Feature1805OOBState-", 1},
    };
    testsupport::DevioTraceCapture trace;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDevice.reset();
        scripted<devio::Feature>(c.id);
        scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
        scriptedDevice->answerNext(ScriptedAnswer::payload({}));
        scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
        c.call();
        EXPECT_EQ(devio::errcode, ErrorCode::NoResponse);
        c.call();
        EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
        c.call();
        const Bytes header{0x10, 0xFF, kScriptedIndex, static_cast<Byte>(scriptedDevice->swid())};
        EXPECT_EQ(scriptedDevice->requests().back().command, header);
        EXPECT_EQ(scriptedDevice->requests().size(), 3u);
    }
    const std::string text = trace.text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t found = 0;
        for (auto at = text.find(c.tag); at != std::string::npos; at = text.find(c.tag, at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, c.lines);
    }
}

} // namespace feature1802_test
