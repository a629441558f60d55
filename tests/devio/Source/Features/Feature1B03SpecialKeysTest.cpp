// Special keys 0x1B03's own part: reading and setting a control's reporting, the set only after
// configuring, and another program's set echoed with its software id.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1B03SpecialKeys.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1b03_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

constexpr std::uint16_t kId = 0x1B03;

// Logs the software id, the control in hex and the diverted flag as 0 or 1.
class DivertedRecorder : public devio::IIFeature1B03SpecialKeys::KeyReport {
public:
    void OnKeyDiverted(unsigned int swid, unsigned int control, bool diverted) override {
        std::ostringstream line;
        line << swid << ' ' << std::hex << control << ' ' << diverted;
        log.add(line.str());
    }
    testsupport::EventLog log;
};

class Feature1B03SpecialKeysTest : public testsupport::FeatureFixture {};

TEST_F(Feature1B03SpecialKeysTest, ReportingIsReadAtFunctionFourAndSetAtFiveAfterConfiguring) {
    auto keys = scripted<devio::Feature1B03SpecialKeys>(kId);
    Byte flags = 0xAA;
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x52, 0x03}));
    ASSERT_TRUE(keys->GetCtrlIdReporting(0x52, &flags));
    EXPECT_EQ(flags, 0x03);
    const auto read = scriptedDevice->requests().back();
    // The high nibble of command byte 3 holds the function, so this read goes to function 4.
    EXPECT_EQ(read.command[3] >> 4, 4);
    EXPECT_EQ(paramsOf(read.command), (Bytes{0x00, 0x52}));
    EXPECT_EQ(read.cached, devio::Cached::No);
    // configurations() counts configuration steps; a read must not add one.
    EXPECT_EQ(scriptedDevice->configurations(), 0) << "reads do not configure";

    // Two bytes lack the flag byte, so the call fails and flags keeps its 0x03.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x52}));
    EXPECT_FALSE(keys->GetCtrlIdReporting(0x52, &flags));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(flags, 0x03);

    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
    EXPECT_TRUE(keys->SetCtrlIdReporting(0x52, 0x01));
    const auto set = scriptedDevice->requests().back();
    // The set goes to function 5 with the control as 16 bits and then the flag byte. It is
    // preceded by exactly one configuration step.
    EXPECT_EQ(set.command[3] >> 4, 5);
    EXPECT_EQ(paramsOf(set.command), (Bytes{0x00, 0x52, 0x01}));
    EXPECT_EQ(scriptedDevice->configurations(), 1);

    // A transport failure on the set comes back as its own error code.
    scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::NoResponse));
    EXPECT_FALSE(keys->SetCtrlIdReporting(0x52, 0x00));
    EXPECT_EQ(devio::errcode, ErrorCode::NoResponse);
}

TEST_F(Feature1B03SpecialKeysTest, RefusedConfigurationSendsNothing) {
    testsupport::DevioTraceCapture trace;
    auto keys = scripted<devio::Feature1B03SpecialKeys>(kId);
    // When configuration is refused, the set fails with that refusal's error before any request is
    // built. The trace text records the failed step.
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::NotConnected));
    EXPECT_FALSE(keys->SetCtrlIdReporting(0x52, 0x01));
    EXPECT_EQ(devio::errcode, ErrorCode::NotConnected);
    EXPECT_TRUE(scriptedDevice->requests().empty());
    EXPECT_NE(trace.text().find("set_configured failed"), std::string::npos);
}

TEST_F(Feature1B03SpecialKeysTest, AnotherProgramsSetReportingIsEchoedWithItsSoftwareId) {
    listFeature(kId);
    auto keys = feature<devio::IFeature1B03SpecialKeys>();
    ASSERT_NE(keys, nullptr) << devio::errstring();
    DivertedRecorder first, second;
    keys->manual_subscribe(&first, executor());
    keys->manual_subscribe(&second, executor());
    // Replies from another program to function 5 are echoed as key-diverted events. Without an
    // explicit id, the echo carries software id 3, as the expected log shows.
    otherProgramReply(kId, 5, {0x00, 0x52, 0x01});
    // Control 0x0100 logs as "100". 0xFE has its lowest bit clear, so diverted reads 0 even though
    // the other bits are set.
    otherProgramReply(kId, 5, {0x01, 0x00, 0xFE}, 2);
    // A reply to function 3 produces no echo; only the two function-5 replies reach the log.
    otherProgramReply(kId, 3, {0x00, 0x52, 0x01});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(first.log.events(), (std::vector<std::string>{"3 52 1", "2 100 0"}));
    EXPECT_EQ(second.log.events(), first.log.events());
    // Two echoes times two subscribers.
    EXPECT_EQ(jobsNamed("Feature1B03SpecialKeys::KeyReport::OnKeyDiverted"), 4u);
}

TEST_F(Feature1B03SpecialKeysTest, GoneDeviceIsNeitherConfiguredNorAsked) {
    listFeature(kId);
    auto keys = feature<devio::IFeature1B03SpecialKeys>();
    ASSERT_NE(keys, nullptr);
    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    Byte flags = 0xAA;
    EXPECT_FALSE(keys->GetCtrlIdReporting(0x52, &flags));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    // flags keeps 0xAA: the read fails before it writes anything.
    EXPECT_EQ(flags, 0xAA);
    EXPECT_FALSE(keys->SetCtrlIdReporting(0x52, 0x01));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1b03_test
