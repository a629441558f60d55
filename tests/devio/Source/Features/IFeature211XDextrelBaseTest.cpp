// The two ratchet-control features through their shared interface: each frames its own function
// numbers and parameters and decodes what the device answers.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2110Dextrel.h"
#include "devio/Source/Features/Feature2111DextrelWithTunableTorque.h"
#include "support/FeatureFixture.h"

namespace dextrel_base_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;

// Feature ids of the two ratchet-control features; dextrel() builds a scripted feature for either
// one.
constexpr std::uint16_t kDextrel = 0x2110;
constexpr std::uint16_t kTunableTorque = 0x2111;
// Every field of Outputs starts at this value. A field the call never writes still reads 0x77
// afterwards, so a case can expect it untouched.
constexpr Byte kUntouched = 0x77;

class DextrelTest : public testsupport::FeatureFixture {
protected:
    // Builds a feature for id over the scripted device and casts it to the shared interface.
    // dynamic_pointer_cast gives null when the class behind id does not derive from that
    // interface, and the callers assert against that.
    std::shared_ptr<devio::IFeature211XDextrelBase> dextrel(std::uint16_t id) {
        auto made = scripted<devio::Feature>(id);
        // Keeps each made feature alive until the fixture ends, whatever the caller does with the
        // returned pointer.
        keep.push_back(made);
        return std::dynamic_pointer_cast<devio::IFeature211XDextrelBase>(made);
    }
    std::vector<std::shared_ptr<devio::Feature>> keep;
};

// The three outputs of the mode calls. The defaulted == compares all three, so one check covers
// both the written fields and the untouched ones.
struct Outputs {
    unsigned int mode = kUntouched;
    Byte parameter = kUntouched;
    Byte torque = kUntouched;
    bool operator==(const Outputs&) const = default;
};

// The 0x2110 feature reads with function 0 and sets with function 1, sending only mode and
// parameter. 0x2111 reads with function 1 and sets with function 2, sending the torque as a third
// byte. Both decode the first three reply bytes, and 0x2110 leaves the torque output alone.
TEST_F(DextrelTest, ModeReadsAndWritesUseEachFeaturesFunctionsAndDecodeTheReply) {
    struct Case {
        const char* name;
        std::uint16_t id;
        bool set;
        Bytes reply;
        int function;
        Bytes sent;
        Outputs out;
    };
    const Case cases[] = {
        {"0x2110 set sends no torque and writes none", kDextrel, true, {0x02, 0x0A, 0x00}, 1, {0x02, 0x0A},
         {2, 0x0A, kUntouched}},
        {"0x2110 read", kDextrel, false, {0x01, 0x05, 0x09}, 0, {}, {1, 0x05, kUntouched}},
        {"0x2111 set sends the torque", kTunableTorque, true, {0x02, 0x0A, 0x33}, 2, {0x02, 0x0A, 0x33},
         {2, 0x0A, 0x33}},
        {"0x2111 set answers what the device took", kTunableTorque, true, {0x01, 0x04, 0x20}, 2,
         {0x02, 0x0A, 0x33}, {1, 0x04, 0x20}},
        {"0x2111 read", kTunableTorque, false, {0x01, 0x05, 0x09}, 1, {}, {1, 0x05, 0x09}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto feature = dextrel(c.id);
        ASSERT_NE(feature, nullptr);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        Outputs out;
        // Every set passes mode 2, parameter 0x0A and torque 0x33, which is what the cases' sent
        // bytes hold. The outputs come from the reply, so the case answering {1, 0x04, 0x20}
        // expects those values and not the ones asked for.
        const bool ok = c.set ? feature->SetRatchetControlMode(2, 0x0A, 0x33, &out.mode, &out.parameter, &out.torque)
                              : feature->GetRatchetControlMode(&out.mode, &out.parameter, &out.torque);
        EXPECT_TRUE(ok) << devio::errstring();
        EXPECT_EQ(lastScriptedFunction(), c.function);
        EXPECT_EQ(lastScriptedParams(), c.sent);
        // Mode requests go out with Cached::No, so each call reaches the device.
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
        EXPECT_TRUE(out == c.out);
    }
}

// Null outputs skip neither the request nor the length check. Three reply bytes pass, two fail as
// too short, and both calls reach the device.
TEST_F(DextrelTest, ModeReadWithNullOutputsStillAsksAndChecksTheLength) {
    auto feature = dextrel(kTunableTorque);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x02, 0x03}));
    EXPECT_TRUE(feature->GetRatchetControlMode(nullptr, nullptr, nullptr));
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x01, 0x02}));
    EXPECT_FALSE(feature->GetRatchetControlMode(nullptr, nullptr, nullptr));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(scriptedDevice->requests().size(), 2u);
}

// Only 0x2111 asks the device, with function 0, and it needs four reply bytes. A three-byte reply
// fails as too short, and the failing call leaves the outputs as the earlier success wrote them:
// first stays 5.
TEST_F(DextrelTest, CapabilitiesComeOnlyFromTheTunableTorqueFeature) {
    auto tunable = dextrel(kTunableTorque);
    bool flag = false;
    Byte first = 0, second = 0, third = 0;
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x03, 0x05, 0x06, 0x07}));
    ASSERT_TRUE(tunable->GetCapabilities(&flag, &first, &second, &third));
    EXPECT_EQ(lastScriptedFunction(), 0);
    EXPECT_TRUE(flag); // only bit 0 counts
    EXPECT_EQ((Bytes{first, second, third}), (Bytes{5, 6, 7}));

    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x01, 0x02}));
    EXPECT_FALSE(tunable->GetCapabilities(&flag, &first, &second, &third));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(first, 5);

    const std::size_t sent = scriptedDevice->requests().size();
    // Puts the fixture's sentinel in the error record, so the NoCapability code below must come
    // from the 0x2110 call, which fails without sending any request.
    sentinel();
    EXPECT_FALSE(dextrel(kDextrel)->GetCapabilities(&flag, &first, &second, &third));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::NoCapability);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(scriptedDevice->requests().size(), sent);
}

// When the scripted device fails the request, the call returns false and keeps the device's error
// code. Every output still holds kUntouched.
TEST_F(DextrelTest, FailedRequestKeepsTheEnginesErrorAndWritesNothing) {
    for (const std::uint16_t id : {kDextrel, kTunableTorque}) {
        SCOPED_TRACE(id);
        scriptedDevice.reset();
        auto feature = dextrel(id);
        scriptedDevice->answerNext(ScriptedAnswer::failure(devio::ErrorCode::Hpp20InvalidArgument));
        Outputs out;
        EXPECT_FALSE(feature->SetRatchetControlMode(1, 2, 3, &out.mode, &out.parameter, &out.torque));
        EXPECT_EQ(devio::errcode, devio::ErrorCode::Hpp20InvalidArgument);
        EXPECT_TRUE(out == Outputs{});
    }
}

// Listing both ids lets the device's lookup return each feature through its own interface.
TEST_F(DextrelTest, TheDeviceFindsBothByTheirInterfaces) {
    listFeature(kDextrel);
    listFeature(kTunableTorque);
    EXPECT_NE(feature<devio::IFeature2110Dextrel>(), nullptr) << devio::errstring();
    EXPECT_NE(feature<devio::IFeature2111DextrelWithTunableTorque>(), nullptr) << devio::errstring();
}

} // namespace dextrel_base_test
