// Illumination light 0x1990: the level tables written and read packet by packet, control
// descriptions, the on state read two ways, and the five change events.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1990IlluminationLight.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature1990_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using Light = devio::IIFeature1990IlluminationLight;
using Levels = Light::ControlLevels;
using testsupport::SimReply;

// The feature number for listing, scripted replies and request lookups.
constexpr std::uint16_t kId = 0x1990;
// Function numbers for reading and writing the brightness levels, used to pick out exchanges.
constexpr std::uint8_t kGetBrightnessLevels = 5;
constexpr std::uint8_t kSetBrightnessLevels = 6;

class LightRecorder : public Light::Report {
public:
    // The bool is printed as 0 or 1.
    void onIlluminationChanged(bool on) override { log.add("illumination " + std::to_string(on)); }
    void onBrightnessChanged(std::uint16_t v) override { log.add("brightness " + std::to_string(v)); }
    void onColorTemperatureChanged(std::uint16_t v) override { log.add("temperature " + std::to_string(v)); }
    void onBrightnessEffectiveMaxChanged(std::uint16_t v) override { log.add("max " + std::to_string(v)); }
    // The source enum is printed as its number.
    void onBrightnessClamped(Light::BrightnessClampedEventSource source, std::uint16_t v) override {
        log.add("clamped " + std::to_string(source) + ' ' + std::to_string(v));
    }
    testsupport::EventLog log;
};

// A list packet: count and position/length bytes, then the values big-endian.
Bytes listPacket(Byte head, Byte where, const std::vector<std::uint16_t>& values) {
    // Two header bytes, then each value high byte first. The packet is then padded with zeros, or
    // cut, to 16 bytes, so seven values fill it exactly. For example, (0x60, 0x03, {5, 6, 7})
    // starts 0x60, 0x03, 0x00, 0x05.
    Bytes packet{head, where};
    for (const auto value : values) {
        packet.push_back(static_cast<Byte>(value >> 8));
        packet.push_back(static_cast<Byte>(value));
    }
    packet.resize(16, 0);
    return packet;
}

class Feature1990IlluminationLightTest : public testsupport::FeatureFixture {
protected:
    // Lists the feature before fetching it, so every test that uses this helper finds the feature.
    std::shared_ptr<devio::IFeature1990IlluminationLight> light() {
        listFeature(kId);
        return feature<devio::IFeature1990IlluminationLight>();
    }
    // Answers level reads by the asked position (the parameter byte).
    void answerLevels(std::map<Byte, Bytes> by_parameter) {
        // Byte 4 of the request is the asked position, such as 0x00 for the first packet or 0x70
        // for the second. A position that is not in the map gets a failure reply.
        sim->onFeature(kId, kGetBrightnessLevels, [by_parameter](const testsupport::Report& request) {
            const auto found = by_parameter.find(request.at(4));
            return found == by_parameter.end() ? SimReply::fail(0x02) : SimReply::ok(found->second);
        });
    }
    // Parameters of every request sent to one function, in send order.
    std::vector<Bytes> sentPackets(std::uint8_t function) const {
        std::vector<Bytes> packets;
        for (const auto& request : requestsTo(kId, function)) {
            packets.push_back(paramsOf(request));
        }
        return packets;
    }
};

// Ten values need two packets. The first is headed 0xE0 (7 shifted left by 5) and 0x0A (length
// 10). The second is headed 0x60 (3 values) and 0x7A (position 7 over length 10). Its tail repeats
// 103 to 106 because the same buffer is reused unclear.
TEST_F(Feature1990IlluminationLightTest, ListIsWrittenSevenValuesAPacketInOneReusedBuffer) {
    auto lamp = light();
    ASSERT_NE(lamp, nullptr) << devio::errstring();
    sim->onFeature(kId, kSetBrightnessLevels, [](const auto&) { return SimReply::ok(); });
    Levels levels;
    levels.levelType = Levels::kList;
    levels.levels = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    ASSERT_TRUE(lamp->SetBrightnessLevels(levels));
    EXPECT_EQ(sentPackets(kSetBrightnessLevels),
              (std::vector<Bytes>{listPacket(0xE0, 0x0A, {100, 101, 102, 103, 104, 105, 106}),
                                  listPacket(0x60, 0x7A, {107, 108, 109, 103, 104, 105, 106})}));

    levels = Levels{};
    levels.levelType = Levels::kRange;
    levels.range0 = 0x0102;
    levels.range1 = 0x0304;
    levels.range2 = 0x0506;
    ASSERT_TRUE(lamp->SetBrightnessLevels(levels));
    // A range goes out as one packet headed 0x01, 0x00, with its three values high byte first.
    EXPECT_EQ(sentPackets(kSetBrightnessLevels).back(), listPacket(0x01, 0x00, {0x0102, 0x0304, 0x0506}));

    sim->onFeature(kId, 11, [](const auto&) { return SimReply::ok(); });
    ASSERT_TRUE(lamp->ResetColorTemperatureLevels());
    // Resetting the colour temperature levels sends one packet headed 0x02 with no values.
    EXPECT_EQ(sentPackets(11), (std::vector<Bytes>{listPacket(0x02, 0x00, {})}));
}

TEST_F(Feature1990IlluminationLightTest, WritesThatCannotBeSentSendNothing) {
    testsupport::DevioTraceCapture trace;
    auto lamp = light();
    ASSERT_NE(lamp, nullptr);
    Levels empty;
    empty.levelType = Levels::kList;
    // An empty list succeeds without sending anything.
    EXPECT_TRUE(lamp->SetBrightnessLevels(empty));
    Levels unsupported;
    unsupported.levels = {1};
    // This Levels keeps its type as constructed, which the setter rejects with the "unsupported
    // levelType" trace line.
    EXPECT_FALSE(lamp->SetBrightnessLevels(unsupported));
    Levels sixteen;
    sixteen.levelType = Levels::kList;
    sixteen.levels.assign(16, 7);
    sentinel();
    // Sixteen values are refused with Hpp20InvalidArgument before any request goes out.
    EXPECT_FALSE(lamp->SetColorTemperatureLevels(sixteen));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20InvalidArgument);
    EXPECT_TRUE(requestsTo(kId).empty());
    EXPECT_NE(trace.text().find("SetBrightnessLevels failed, unsupported levelType"), std::string::npos);
}

TEST_F(Feature1990IlluminationLightTest, ListIsReadPacketByPacketUntilItsLength) {
    struct Case {
        const char* name;
        std::map<Byte, Bytes> answers;
        bool result;
        ErrorCode error;
        Levels expected;
        std::vector<Bytes> asked; // the parameters of each exchange
    };
    const auto list = [](std::vector<std::uint16_t> values) {
        Levels levels;
        levels.levelType = Levels::kList;
        levels.levels = std::move(values);
        return levels;
    };
    // The expected result when a range packet follows seven list values: the type becomes range,
    // the three range words are set, and the listed values stay, with the unfilled three left at
    // zero.
    Levels ranged = list({1, 2, 3, 4, 5, 6, 7, 0, 0, 0});
    ranged.levelType = Levels::kRange;
    ranged.range0 = 10;
    ranged.range1 = 20;
    ranged.range2 = 30;
    // Read headers follow the write layout. For example, 0x80, 0x13 means 4 values at position 1
    // in a list of length 3, giving {0, 1, 2} with the fourth value dropped. The length comes from
    // the first packet, so 0x7F in the second packet does not change the length of 10. A packet
    // that carries no values while some are still missing fails with CommandResponseInvalid.
    const Case cases[] = {
        {"one exchange", {{0x00, listPacket(0x60, 0x03, {5, 6, 7})}}, true, ErrorCode::Success, list({5, 6, 7}),
         {{0x00}}},
        {"two exchanges",
         {{0x00, listPacket(0xE0, 0x0A, {1, 2, 3, 4, 5, 6, 7})}, {0x70, listPacket(0x60, 0x7F, {8, 9, 10})}}, true,
         ErrorCode::Success, list({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), {{0x00}, {0x70}}},
        {"a range after list packets ends the read",
         {{0x00, listPacket(0xE0, 0x0A, {1, 2, 3, 4, 5, 6, 7})}, {0x70, listPacket(0x01, 0x00, {10, 20, 30})}},
         true, ErrorCode::Success, ranged, {{0x00}, {0x70}}},
        {"no values while some are missing",
         {{0x00, listPacket(0x40, 0x05, {1, 2})}, {0x20, listPacket(0x00, 0x25, {})}}, false,
         ErrorCode::CommandResponseInvalid, list({1, 2, 0, 0, 0}), {{0x00}, {0x20}}},
        {"values past the length are dropped", {{0x00, listPacket(0x80, 0x13, {1, 2, 3, 4})}}, true,
         ErrorCode::Success, list({0, 1, 2}), {{0x00}}},
        {"a failed exchange keeps what came before",
         {{0x00, listPacket(0xE0, 0x0A, {1, 2, 3, 4, 5, 6, 7})}}, false, ErrorCode::Hpp20InvalidArgument,
         list({1, 2, 3, 4, 5, 6, 7, 0, 0, 0}), {{0x00}, {0x70}}},
    };
    auto lamp = light();
    ASSERT_NE(lamp, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerLevels(c.answers);
        // Counted before the read, so only this case's exchanges are compared with the asked list.
        const auto before = requestsTo(kId, kGetBrightnessLevels).size();
        Levels levels;
        sentinel();
        EXPECT_EQ(lamp->GetBrightnessLevels(levels), c.result);
        if (!c.result) {
            EXPECT_EQ(devio::errcode, c.error);
        }
        EXPECT_EQ(levels.levelType, c.expected.levelType);
        EXPECT_EQ(levels.levels, c.expected.levels);
        // The three range words are compared by their sum. This catches a range that was left
        // unset while lists stay at zero.
        EXPECT_EQ(levels.range0 + levels.range1 + levels.range2,
                  c.expected.range0 + c.expected.range1 + c.expected.range2);
        const auto sent = sentPackets(kGetBrightnessLevels);
        EXPECT_EQ(std::vector<Bytes>(sent.begin() + static_cast<long>(before), sent.end()), c.asked);
    }
}

// A reply byte of 0x02 reads as on, so any nonzero byte counts as on.
TEST_F(Feature1990IlluminationLightTest, InfoAndValuesAreDecodedAndTheOnStateIsAnyNonZeroByte) {
    auto lamp = light();
    ASSERT_NE(lamp, nullptr);
    sim->onFeature(kId, 0, [](const auto&) { return SimReply::ok({0x02}); });
    // From the colour temperature info: 0x05 sets flags 0 and 2, 0x01, 0x02 and 0x05, 0x06 are the
    // first and third words, and the trailing 0xF3 yields a count of 3.
    sim->onFeature(kId, 7, [](const auto&) {
        return SimReply::ok({0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF3});
    });
    sim->onFeature(kId, 12, [](const auto&) { return SimReply::ok({0x12, 0x34}); });
    bool on = false;
    ASSERT_TRUE(lamp->GetIllumination(on));
    EXPECT_TRUE(on);
    Light::ControlInfo info;
    ASSERT_TRUE(lamp->GetColorTemperatureInfo(info));
    EXPECT_TRUE(info.flag0 && !info.flag1 && info.flag2 && !info.flag3);
    EXPECT_EQ(info.count, 3);
    EXPECT_EQ(info.word1, 0x0102);
    EXPECT_EQ(info.word3, 0x0506);
    std::uint16_t max = 0;
    ASSERT_TRUE(lamp->GetBrightnessEffectiveMax(max));
    EXPECT_EQ(max, 0x1234);
}

TEST_F(Feature1990IlluminationLightTest, FailuresAreTracedAndKeepTheOutputs) {
    testsupport::DevioTraceCapture trace;
    auto lamp = light();
    ASSERT_NE(lamp, nullptr);
    // From now on every request is answered with an error report, so each call below fails.
    sim->injectFromNowOn(testsupport::SimFault::errorReport(0x05));
    bool on = true;
    std::uint16_t value = 7;
    Light::ControlInfo info;
    info.word1 = 7;
    EXPECT_FALSE(lamp->GetIllumination(on));
    EXPECT_FALSE(lamp->GetBrightness(value));
    EXPECT_FALSE(lamp->GetBrightnessInfo(info));
    EXPECT_FALSE(lamp->SetIllumination(false));
    // The failed reads leave their outputs as preset: true, 7 and word1 7.
    EXPECT_TRUE(on);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(info.word1, 7);
    const auto text = trace.text();
    for (const char* line : {"GetIllumination failed", "GetBrightness failed", "GetBrightnessInfo failed",
                             "SetIllumination failed"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    const auto before = sim->requests().size();
    // After the drop, both the read and the write fail with DeviceRemoved and send nothing.
    ASSERT_TRUE(dropDevice());
    EXPECT_FALSE(lamp->GetBrightness(value));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_FALSE(lamp->SetBrightness(1));
    EXPECT_EQ(sim->requests().size(), before);
}

TEST_F(Feature1990IlluminationLightTest, FiveEventsReachEverySubscriber) {
    struct Case {
        int event;
        Bytes payload;
        const char* event_text;
        const char* job;
    };
    // Event 0 takes only the low bit of its first byte: 0x02 reports off, unlike the read above.
    // Events 1 and 2 are big-endian words, so 0x0FA0 gives 4000. Event 4 carries a source byte,
    // then a word, so 0x03, 0x01, 0x00 gives source 3 and value 256.
    const Case cases[] = {
        {0, {0x02, 0x00}, "illumination 0", "IFeature1990IlluminationLight::Report::onIlluminationChanged"},
        {0, {0x01, 0x00}, "illumination 1", "IFeature1990IlluminationLight::Report::onIlluminationChanged"},
        {1, {0x01, 0x02}, "brightness 258", "IFeature1990IlluminationLight::Report::onBrightnessChanged"},
        {2, {0x0F, 0xA0}, "temperature 4000", "IFeature1990IlluminationLight::Report::onColorTemperatureChanged"},
        {3, {0x00, 0xFF}, "max 255", "IFeature1990IlluminationLight::Report::onBrightnessEffectiveMaxChanged"},
        {4, {0x03, 0x01, 0x00}, "clamped 3 256", "IFeature1990IlluminationLight::Report::onBrightnessClamped"},
    };
    auto lamp = light();
    ASSERT_NE(lamp, nullptr);
    LightRecorder first, second;
    lamp->manual_subscribe(&first, executor());
    lamp->manual_subscribe(&second, executor());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event_text);
        first.log.clear();
        second.log.clear();
        // The job count before delivery, so each case must add exactly one job per subscriber.
        const auto jobs = jobsNamed(c.job);
        notify(kId, c.event, c.payload);
        ASSERT_TRUE(delivered());
        EXPECT_EQ(first.log.events(), std::vector<std::string>{c.event_text});
        EXPECT_EQ(second.log.events(), first.log.events());
        EXPECT_EQ(jobsNamed(c.job), jobs + 2);
    }

    first.log.clear();
    // Event 5 has no callback, so it must add nothing to the log that was just cleared.
    notify(kId, 5, {0x01, 0x02});
    ASSERT_TRUE(delivered());
    auto direct = scripted<devio::Feature1990IlluminationLight>(kId);
    direct->devio::IFeature1990IlluminationLight::manual_subscribe(&first, executor());
    sentinel();
    // A one-byte brightness event is too short to deliver, and the record check expects it to
    // leave no change.
    direct->onFeatureReport(1, {0x01});
    EXPECT_TRUE(recordUnchanged());
    // Two bytes of a clamp event are enough to deliver: the missing low byte of the value reads 0,
    // so 0x01 becomes 256.
    direct->onFeatureReport(4, {0x03, 0x01});
    EXPECT_EQ(first.log.events(), std::vector<std::string>{"clamped 3 256"}) << "the missing byte reads 0";
}

} // namespace feature1990_test
