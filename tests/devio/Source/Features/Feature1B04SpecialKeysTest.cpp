// Special keys with diverted input, feature 0x1B04: futures and their blocking wrappers, short replies
// decoded as zeros, the notifications and another program's set-reporting echo.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/Feature1B04SpecialKeys.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1b04_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Keys = devio::IIFeature1B04SpecialKeys;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

constexpr std::uint16_t kId = 0x1B04;

// Hex values, each followed by a space, so the expected strings keep a trailing space.
std::string joined(const std::vector<unsigned int>& values) {
    std::ostringstream out;
    for (const auto value : values) {
        out << std::hex << value << ' ';
    }
    return out.str();
}

// One recorder takes all three report kinds. The two onKeyChange overloads separate plain control
// lists from control-and-code lists by the log prefix.
class KeysRecorder : public Keys::KeyReport, public Keys::RawXYReport, public Keys::RawWheelReport {
public:
    void onKeyChange(std::vector<unsigned int> controls) override { log.add("keys " + joined(controls)); }
    void onKeyChange(std::vector<unsigned int> controls, std::vector<unsigned int> codes) override {
        log.add("codes " + joined(controls) + "/ " + joined(codes));
    }
    void OnKeyDiverted(unsigned int swid, unsigned int control, bool bit1, bool diverted, unsigned int remap) override {
        std::ostringstream line;
        // bit1 and diverted are printed with no space between them, so "10" means bit1 set and
        // diverted clear.
        line << "diverted " << swid << ' ' << std::hex << control << ' ' << bit1 << diverted << ' ' << remap;
        log.add(line.str());
    }
    void onRawXY(int x, int y) override { log.add("xy " + std::to_string(x) + ' ' + std::to_string(y)); }
    void onRawWheel(bool bit4, unsigned int low, int delta) override {
        log.add("wheel " + std::to_string(bit4) + ' ' + std::to_string(low) + ' ' + std::to_string(delta));
    }

    // Each report kind has its own Producer base, so each manual_subscribe is qualified to name
    // the kind it registers for.
    void subscribeTo(devio::IFeature1B04SpecialKeys& keys, devio::safe_executor executor) {
        keys.devio::Producer<Keys::KeyReport>::manual_subscribe(this, executor);
        keys.devio::Producer<Keys::RawXYReport>::manual_subscribe(this, executor);
        keys.devio::Producer<Keys::RawWheelReport>::manual_subscribe(this, executor);
    }

    testsupport::EventLog log;
};

class Feature1B04SpecialKeysTest : public testsupport::FeatureFixture {
protected:
    // Lists the feature and fetches it through the engine; the result is null if the lookup fails,
    // so callers assert on it.
    std::shared_ptr<devio::IFeature1B04SpecialKeys> listed() {
        listFeature(kId);
        return feature<devio::IFeature1B04SpecialKeys>();
    }
};

TEST_F(Feature1B04SpecialKeysTest, ShortRepliesDecodeAsZerosAndTheReadsOfFixedFactsMayBeCached) {
    auto keys = scripted<devio::Feature1B04SpecialKeys>(kId);
    // Unlike 0x1B00, an empty reply here is not an error: the count decodes as 0.
    scriptedDevice->answerNext(ScriptedAnswer::payload({}));
    EXPECT_EQ(keys->GetCount().get().count, 0u);
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);

    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x50}));
    // Only the low byte 0x34 of 0x1234 is sent. The two-byte reply fills ctrlId with 0x50 and
    // leaves every other field 0.
    const auto info = keys->GetCtrlIdInfo(0x1234).get();
    EXPECT_EQ(lastScriptedParams(), Bytes{0x34});
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
    EXPECT_EQ(info.ctrlId, 0x50u);
    EXPECT_EQ(info.secondId + info.flags + info.value5 + info.value6 + info.flags7 + info.additionalFlags, 0u);

    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0xC3, 0x01}));
    const auto reporting = keys->GetCtrlIdReporting(0x00C3).get();
    // Count and control info are marked cached, while reporting is read fresh each time, because
    // it can change.
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    EXPECT_EQ(reporting.flags, 0x01);
    EXPECT_EQ(reporting.remap + reporting.additionalFlags, 0u);
}

TEST_F(Feature1B04SpecialKeysTest, ReportingIsReadByFutureAndByWrapperAndSetAfterConfiguring) {
    auto keys = listed();
    ASSERT_NE(keys, nullptr) << devio::errstring();
    // The reply to function 2 splits as control 00 C3, flags 01, remap 0x1234 (high byte first)
    // and additional flags 05.
    sim->onFeature(kId, 2, [](const auto&) { return SimReply::ok({0x00, 0xC3, 0x01, 0x12, 0x34, 0x05}); });
    const auto reporting = keys->GetCtrlIdReporting(0x00C3).get();
    EXPECT_EQ(paramsOf(requestsTo(kId, 2).back()), (Bytes{0x00, 0xC3}));
    EXPECT_EQ(reporting.flags, 0x01);
    EXPECT_EQ(reporting.remap, 0x1234u);
    EXPECT_EQ(reporting.additionalFlags, 0x05);

    Byte flags = 0;
    unsigned int remap = 0;
    Byte additional = 0;
    // Puts a non-success value in errcode first, so that Success afterwards can only come from the
    // wrapper.
    sentinel();
    ASSERT_TRUE(keys->GetCtrlIdReporting(0x00C3, &flags, &remap, &additional));
    EXPECT_EQ(devio::errcode, ErrorCode::Success) << "a success clears the record";
    EXPECT_EQ(flags, 0x01);
    EXPECT_EQ(remap, 0x1234u);
    EXPECT_EQ(additional, 0x05);

    // A device error reply fails the wrapper, and flags keeps its 0xAA.
    sim->onFeature(kId, 2, [](const auto&) { return SimReply::fail(0x02); });
    flags = 0xAA;
    EXPECT_FALSE(keys->GetCtrlIdReporting(0x00C3, &flags, nullptr, nullptr));
    EXPECT_NE(devio::errcode, ErrorCode::Success);
    EXPECT_EQ(flags, 0xAA);

    // The device's own configuration step is covered over the scripted device; here the wire bytes.
    auto over_script = scripted<devio::Feature1B04SpecialKeys>(kId);
    scriptedDevice->answerNext(ScriptedAnswer::payload({}));
    // The set sends the control as 16 bits, a flag byte, remap as 16 bits and the additional byte.
    // An empty reply counts as success.
    EXPECT_TRUE(over_script->SetCtrlIdReporting(0x00C3, 0x03, 0x00C4, 0x00));
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x00, 0xC3, 0x03, 0x00, 0xC4, 0x00}));
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    EXPECT_EQ(scriptedDevice->configurations(), 1);
}

TEST_F(Feature1B04SpecialKeysTest, RefusedConfigurationFailsTheSetWithItsErrorAndSendsNothing) {
    testsupport::DevioTraceCapture trace;
    auto keys = scripted<devio::Feature1B04SpecialKeys>(kId);
    scriptedDevice->refuseConfiguration(devio::ErrorStatus(ErrorCode::NotConnected));
    // Both forms are checked. The future throws the exception type that matches the refusal's
    // error, and the wrapper returns false with the error code set.
    EXPECT_THROW(keys->SetCtrlIdReportingAsync(0x52, 0x01, 0, 0).get(), devio::DevioExceptionNotConnected);
    EXPECT_FALSE(keys->SetCtrlIdReporting(0x52, 0x01, 0, 0));
    EXPECT_EQ(devio::errcode, ErrorCode::NotConnected);
    EXPECT_TRUE(scriptedDevice->requests().empty());
    EXPECT_NE(trace.text().find("set_configured failed"), std::string::npos);
}

TEST_F(Feature1B04SpecialKeysTest, WrapperWritesEveryFieldOnceTheDeviceAnswers) {
    auto keys = listed();
    ASSERT_NE(keys, nullptr);
    sim->onFeature(kId, 0, [](const auto&) { return SimReply::ok({0x07}); });
    sim->onFeature(kId, 1, [](const auto&) {
        return SimReply::ok({0x00, 0x50, 0x00, 0x38, 0x01, 0x02, 0x03, 0x04, 0x05});
    });
    unsigned int count = 0;
    // The single byte 07 gives the count. The second call passes a null output and only checks
    // success.
    ASSERT_TRUE(keys->GetCount(&count));
    EXPECT_EQ(count, 7u);
    ASSERT_TRUE(keys->GetCount(nullptr));
    EXPECT_EQ(requestsTo(kId, 0).size(), 1u) << "the second count comes from the response cache";

    unsigned int ids[4] = {};
    Byte bytes[3] = {};
    // The outputs map onto the reply 00 50 | 00 38 | 01 | 02 | 03 | 04 | 05 as ctrlId, secondId,
    // flags, value5, value6, flags7 and additionalFlags; only the two ids take 16 bits each.
    ASSERT_TRUE(keys->GetCtrlIdInfo(0x102, &ids[0], &ids[1], &bytes[0], &ids[2], &ids[3], &bytes[1], &bytes[2]));
    EXPECT_EQ(paramsOf(requestsTo(kId, 1).back()), Bytes{0x02});
    EXPECT_EQ(std::vector<unsigned int>(ids, ids + 4), (std::vector<unsigned int>{0x50, 0x38, 0x02, 0x03}));
    EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0x01, 0x04, 0x05}));
}

TEST_F(Feature1B04SpecialKeysTest, NotificationsBecomeTheirEvents) {
    struct Case {
        const char* name;
        int event;
        Bytes payload;
        std::vector<std::string> events;
        const char* job;
    };
    // Event 0 gives four 16-bit controls, and event 1 gives two signed 16-bit values, so 0xFFFF is
    // -1. Event 2 gives five triples of a 16-bit control and an 8-bit code. In event 4, 0xFF sets
    // bit 4 with a low nibble of 15, and 0x8000 is the delta -32768. Events 3 and 5 produce
    // nothing.
    const Case cases[] = {
        {"pressed controls", 0, {0x00, 0x50, 0x00, 0x51, 0x00, 0x00, 0x00, 0x00}, {"keys 50 51 0 0 "},
         "Feature1B04SpecialKeys::KeyReport::onKeyChange"},
        {"raw motion is signed", 1, {0xFF, 0xFF, 0x00, 0x01}, {"xy -1 1"},
         "Feature1B04SpecialKeys::RawXYReport::onRawXY"},
        {"five control and code pairs", 2,
         {0x00, 0x50, 0x01, 0x00, 0x51, 0x02, 0x00, 0x52, 0x03, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00},
         {"codes 50 51 52 100 0 / 1 2 3 4 0 "}, "Feature1B04SpecialKeys::KeyReport::onKeyChange"},
        {"raw wheel", 4, {0xFF, 0x80, 0x00}, {"wheel 1 15 -32768"},
         "Feature1B04SpecialKeys::RawWheelReport::onRawWheel"},
        {"event 3", 3, {0x01, 0x02}, {}, nullptr},
        {"event 5", 5, {0x01, 0x02}, {}, nullptr},
    };
    auto keys = listed();
    ASSERT_NE(keys, nullptr);
    KeysRecorder first, second;
    first.subscribeTo(*keys, executor());
    second.subscribeTo(*keys, executor());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The logs are cleared for each case, and jobs are counted before the notify, so each case
        // is checked on its own delta.
        first.log.clear();
        second.log.clear();
        const auto jobs_before = c.job ? jobsNamed(c.job) : 0;
        notify(kId, c.event, c.payload);
        ASSERT_TRUE(delivered());
        EXPECT_EQ(first.log.events(), c.events);
        EXPECT_EQ(second.log.events(), c.events);
        if (c.job) {
            // One job per subscriber for each notification.
            EXPECT_EQ(jobsNamed(c.job), jobs_before + 2);
        }
    }

    auto direct = scripted<devio::Feature1B04SpecialKeys>(kId);
    first.subscribeTo(*direct, executor());
    first.log.clear();
    // Seven bytes are too short for every handled event, so none of the four may produce a log
    // line.
    for (const int event : {0, 1, 2, 4}) {
        direct->onFeatureReport(event, Bytes(7, 0x11));
    }
    EXPECT_EQ(first.log.count(), 0u) << "seven bytes are no event";
}

TEST_F(Feature1B04SpecialKeysTest, AnotherProgramsSetReportingIsEchoedWithItsSoftwareId) {
    testsupport::DevioTraceCapture trace;
    auto keys = listed();
    ASSERT_NE(keys, nullptr);
    KeysRecorder recorder;
    recorder.subscribeTo(*keys, executor());
    // Function 3 echoes with software id 2. Flags 0x02 give bit1 = 1 and diverted = 0, with remap
    // 0, which is logged as "10 0".
    otherProgramReply(kId, 3, {0x00, 0x52, 0x02, 0x00, 0x00}, 2);
    // With the default id 3, flags 0xFD give bit1 = 0 and diverted = 1, and remap is 0x1234.
    otherProgramReply(kId, 3, {0x00, 0xC4, 0xFD, 0x12, 0x34});
    // Function 2 replies are not echoed as events; the trace still names the function and the
    // software id.
    otherProgramReply(kId, 2, {0x00, 0x52, 0x01});
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.log.events(), (std::vector<std::string>{"diverted 2 52 10 0", "diverted 3 c4 01 1234"}));
    // One subscriber and two echoes make two jobs.
    EXPECT_EQ(jobsNamed("Feature1B04SpecialKeys::KeyReport::OnKeyDiverted"), 2u);
    const auto text = trace.text();
    EXPECT_NE(text.find("(func=2, swid=0x3)"), std::string::npos);
    // The trace prints the control in decimal: 0x52 is 82.
    EXPECT_NE(text.find("sending OnKeyDiverted(swid=0x2 control=82, diverted=0, remap=0)"), std::string::npos);
}

TEST_F(Feature1B04SpecialKeysTest, GoneDeviceFailsEveryOperationWithoutSending) {
    auto keys = listed();
    ASSERT_NE(keys, nullptr);
    const auto before = sim->requests().size();
    ASSERT_TRUE(dropDevice());
    // Futures fail through their exception type, while the wrappers below fail through errcode.
    EXPECT_THROW(keys->GetCount().get(), devio::DevioExceptionDeviceRemoved);
    EXPECT_THROW(keys->SetCtrlIdReportingAsync(0x52, 1, 0, 0).get(), devio::DevioExceptionDeviceRemoved);
    Byte flags = 0xAA;
    const std::function<bool()> wrappers[] = {
        [&] { return keys->GetCount(nullptr); },
        [&] { return keys->GetCtrlIdInfo(0, nullptr, nullptr, &flags, nullptr, nullptr, nullptr, nullptr); },
        [&] { return keys->GetCtrlIdReporting(0x52, &flags, nullptr, nullptr); },
        [&] { return keys->SetCtrlIdReporting(0x52, 1, 0, 0); },
    };
    for (const auto& call : wrappers) {
        EXPECT_FALSE(call());
        EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    }
    // No wrapper wrote flags, and nothing reached the simulator.
    EXPECT_EQ(flags, 0xAA);
    EXPECT_EQ(sim->requests().size(), before);
}

} // namespace feature1b04_test
