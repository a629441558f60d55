// The hidden-features switch: on only for the byte 1, and a debug line for every outcome but a
// successful read.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1E00EnableHiddenFeatures.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1e00_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedCase;

class Feature1E00EnableHiddenFeaturesTest : public testsupport::ScriptedFeatureFixture {
protected:
    // Each call asks the scripted fixture for the feature bound to 0x1E00.
    std::shared_ptr<devio::Feature1E00EnableHiddenFeatures> hidden() {
        return scripted<devio::Feature1E00EnableHiddenFeatures>(0x1E00);
    }
};

TEST_F(Feature1E00EnableHiddenFeaturesTest, SwitchIsReadAndSetWithItsDebugLines) {
    // Pairs a scripted request with the debug text it must leave, or nullptr where it writes none.
    struct Case {
        ScriptedCase request;
        const char* line; // the debug line it writes, or none
    };
    bool enabled = false;
    // Reads send function 0 and sets send function 1 with the single byte 0x01 or 0x00. A reply of
    // 0x02 reads as off, an empty reply fails with CommandResponseTooShort, and a set that gets no
    // reply fails with NoResponse.
    const Case cases[] = {
        {{"on",
          {Bytes{0x01, 0, 0}},
          [&] { return hidden()->GetEnableHiddenFeatures(enabled); },
          true,
          {},
          0,
          {},
          [&] { EXPECT_TRUE(enabled); }},
         nullptr},
        {{"any other byte is off",
          {Bytes{0x02, 0, 0}},
          [&] { return hidden()->GetEnableHiddenFeatures(enabled); },
          true,
          {},
          0,
          {},
          [&] { EXPECT_FALSE(enabled); }},
         nullptr},
        {{"an empty reply fails in the send",
          {Bytes{}},
          [&] { return hidden()->GetEnableHiddenFeatures(enabled); },
          false,
          ErrorCode::CommandResponseTooShort,
          0,
          {}},
         "Feature1E00EnableHiddenFeatures::GetEnableHiddenFeatures failed"},
        {{"enable",
          {Bytes{0, 0, 0}},
          [&] { return hidden()->SetEnableHiddenFeatures(true); },
          true,
          {},
          1,
          {0x01}},
         "Hidden Features have been enabled"},
        {{"disable",
          {Bytes{0, 0, 0}},
          [&] { return hidden()->SetEnableHiddenFeatures(false); },
          true,
          {},
          1,
          {0x00}},
         "Hidden Features have been disabled"},
        {{"a failed set",
          {std::nullopt},
          [&] { return hidden()->SetEnableHiddenFeatures(true); },
          false,
          ErrorCode::NoResponse,
          1,
          {0x01}},
         "Feature1E00EnableHiddenFeatures::SetEnableHiddenFeatures failed"},
    };
    // Created before the cases run so that it captures every line they write.
    testsupport::DevioTraceCapture trace;
    // Counts the cases that expect a line: four of the six, because the successful reads write
    // none.
    std::size_t lines = 0;
    for (const auto& c : cases) {
        run(c.request);
        lines += c.line ? 1 : 0;
    }
    const std::string text = trace.text();
    std::size_t found = 0;
    // Counts each occurrence of the feature's marker at that level, moving one character past each
    // hit so no occurrence is counted twice.
    for (auto at = text.find("\t3\t-Feature1E00EnableHiddenFeatures-"); at != std::string::npos;
         at = text.find("\t3\t-Feature1E00EnableHiddenFeatures-", at + 1)) {
        ++found;
    }
    // Exactly one line per expecting case: no extra lines and no missing ones.
    EXPECT_EQ(found, lines);
    for (const auto& c : cases) {
        if (c.line) {
            // Each expected text must also appear somewhere in the captured trace.
            EXPECT_NE(text.find(c.line), std::string::npos) << c.line;
        }
    }
}

} // namespace feature1e00_test
