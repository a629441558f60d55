// Feature 0x8071: the device and cluster descriptions, the seven pages of effect-specific
// information, the read/write selector bytes of the settings, and the two events.

#include "devio/Source/Features/Feature8071RGBEffects.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/RecordingFeature.h"

namespace feature8071_test {

using devio::Byte;
using devio::ErrorCode;
using Effects = devio::IFeature8071RGBEffects;
using Bytes = std::vector<Byte>;
using testsupport::Report;
using testsupport::ScriptedAnswer;
using testsupport::SimFault;
using testsupport::SimReply;

// Feature number that routes both the scripted requests and the simulated replies; every request
// counted by pageRequests goes to function 0 of it.
constexpr std::uint16_t kId = 0x8071;
// Two distinct key values, so each page request shows which of its bytes carries which key.
constexpr Byte kKey1 = 0x10;
constexpr Byte kKey2 = 0x20;

// Page p of the effect-specific information: byte i reads p * 0x10 + i.
Bytes page(Byte p, std::size_t size = 16) {
    // Byte i holds p * 0x10 + i, so every decoded value names its source: in page 1, offset 5
    // reads 0x15, and offsets 5 and 6 read as the word 0x1516.
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<Byte>(p * 0x10 + i);
    }
    return out;
}

// Bytes `from` to `from + n - 1` of page p.
template <std::size_t N>
std::array<Byte, N> pageBytes(Byte p, std::size_t from) {
    // Follows the same rule as page(), cut to N bytes from offset from: pageBytes<11>(2, 5) gives
    // 0x25 through 0x2F, the last eleven bytes of a full page 2.
    std::array<Byte, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = static_cast<Byte>(p * 0x10 + from + i);
    }
    return out;
}

Effects::SpecificEffectInfo asking() {
    // 0xEE comes from none of the pages used here at these offsets: page 0, offset 5 reads 0x05
    // and page 2 reads 0x25 onward. A field still holding 0xEE was therefore never written.
    Effects::SpecificEffectInfo info;
    info.key1 = kKey1;
    info.key2 = kKey2;
    info.page0Byte5 = 0xEE;
    info.page2Bytes.fill(0xEE);
    return info;
}

class Feature8071RGBEffectsTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<devio::Feature8071RGBEffects> scriptedEffects() {
        return scripted<devio::Feature8071RGBEffects>(kId);
    }

    // Over the simulated device, which answers each page request with its page.
    std::shared_ptr<Effects> simulatedPages() {
        // The handler takes the page number from byte 8 of the request and answers with that whole
        // 16-byte page, so pages can be asked for in any order and any number.
        listFeature(kId);
        sim->onFeature(kId, 0, [](const Report& request) { return SimReply::ok(page(request[8])); });
        return feature<Effects>();
    }

    std::vector<Bytes> pageRequests() const {
        std::vector<Bytes> out;
        // Bytes 4 to 8 of each request to function 0 are its parameters, and the last of them is
        // the page number that simulatedPages answers from.
        for (const auto& request : requestsTo(kId, 0)) {
            out.push_back(Bytes(request.begin() + 4, request.begin() + 9));
        }
        return out;
    }
};

TEST_F(Feature8071RGBEffectsTest, GetInfoAndClusterInfoDecodeTheirReplies) {
    auto effects = scriptedEffects();
    // Bytes 3-4 and 5-6 are big-endian words, so 0x00, 0x0F gives nvCapabilities 0x000F.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0xFF, 0xFF, 0x04, 0x00, 0x0F, 0x00, 0x03, 0x01}));
    Effects::DeviceInfo device;
    ASSERT_TRUE(effects->GetInfo(device)) << devio::errstring();
    EXPECT_EQ(lastScriptedParams(), (Bytes{0xFF, 0xFF, 0x00}));
    EXPECT_EQ(device.clusterCount, 4);
    EXPECT_EQ(device.nvCapabilities, 0x000Fu);
    EXPECT_EQ(device.extCapabilities, 0x0003u);
    EXPECT_EQ(device.attributes, 1);

    // Every field starts at 9, so each one the call writes shows up.
    Effects::ClusterInfo cluster{9, 9, 9, 9};
    // Byte 0 echoes the asked cluster index 2. Bytes 2-3 give location 0x1234, then come
    // effectCount 5 and attributes 6.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x02, 0x00, 0x12, 0x34, 0x05, 0x06}));
    ASSERT_TRUE(effects->GetRgbClusterInfo(2, cluster)) << devio::errstring();
    EXPECT_EQ(lastScriptedParams(), (Bytes{0x02, 0xFF, 0x00}));
    EXPECT_EQ(cluster.location, 0x1234);
    EXPECT_EQ(cluster.effectCount, 5);
    EXPECT_EQ(cluster.attributes, 6);

    // A reply echoing index 3 for a request about cluster 2 fails as CommandResponseInvalid. The
    // cluster still ends with the asked index and a zeroed location and count, not the 9s and not
    // the reply's values.
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x03, 0x00, 0x12, 0x34, 0x05, 0x06}));
    EXPECT_FALSE(effects->GetRgbClusterInfo(2, cluster));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseInvalid);
    EXPECT_EQ(cluster.index, 2);
    EXPECT_EQ(cluster.location, 0);
    EXPECT_EQ(cluster.effectCount, 0);
}

TEST_F(Feature8071RGBEffectsTest, SpecificInfoAsksSevenPagesAndFillsFromThem) {
    auto effects = simulatedPages();
    auto info = asking();
    ASSERT_TRUE(effects->GetEffectSpecificInfo(info)) << devio::errstring();
    std::vector<Bytes> expected;
    // Every page request carries the same four bytes ahead of its page number, and pages go out in
    // order from 0 to 6.
    for (Byte p = 0; p < 7; ++p) {
        expected.push_back({0xFF, kKey1, 0x01, kKey2, p});
    }
    EXPECT_EQ(pageRequests(), expected);
    EXPECT_EQ(info.key1, kKey1);
    EXPECT_EQ(info.key2, kKey2);
    // Each field comes from its page at its offset, with words read big-endian: page0Word6 is
    // bytes 6 and 7 of page 0, which are 0x06 and 0x07.
    EXPECT_EQ(info.page0Byte5, 0x05);
    EXPECT_EQ(info.page0Word6, 0x0607);
    EXPECT_EQ(info.page0Word8, 0x0809);
    EXPECT_EQ(info.page1Word5, 0x1516);
    EXPECT_EQ(info.page1Word7, 0x1718);
    EXPECT_EQ(info.page1Word9, 0x191A);
    EXPECT_EQ(info.page1Byte11, 0x1B);
    EXPECT_EQ(info.page2Bytes, (pageBytes<11>(2, 5)));
    EXPECT_EQ(info.page3Bytes, (pageBytes<5>(3, 5)));
    EXPECT_EQ(info.page4Bytes, (pageBytes<11>(4, 5)));
    EXPECT_EQ(info.page5Bytes, (pageBytes<11>(5, 5)));
    EXPECT_EQ(info.page6Bytes, (pageBytes<11>(6, 5)));
}

TEST_F(Feature8071RGBEffectsTest, FailedFourthPageLeavesTheInfoAndAsksNoFifth) {
    auto effects = simulatedPages();
    // Only the request for page 3, the fourth, gets error report 0x05, which surfaces as
    // Hpp20NotAllowed.
    sim->injectNext(SimFault::errorReport(0x05), 1,
                    [is_page = sim->featureCall(kId, 0)](const Report& request) {
                        return is_page(request) && request[8] == 3;
                    });
    auto info = asking();
    EXPECT_FALSE(effects->GetEffectSpecificInfo(info));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20NotAllowed);
    // Pages 0 to 3 were asked for and none after them. Even the fields of pages that did arrive
    // keep their earlier values: page0Byte5 keeps its 0xEE marker and page0Word6 its default 0.
    EXPECT_EQ(pageRequests().size(), 4u);
    EXPECT_EQ(info.page0Byte5, 0xEE);
    EXPECT_EQ(info.page0Word6, 0);
}

TEST_F(Feature8071RGBEffectsTest, ShortPageReadsZerosBeyondItsEndAndTooShortAPageFails) {
    struct Case {
        const char* what;
        std::size_t thirdPage; // bytes of page 2
        ErrorCode code;        // Success: true
    };
    const Case cases[] = {
        {"five bytes", 5, ErrorCode::Success},
        {"three bytes", 3, ErrorCode::CommandResponseTooShort},
    };
    auto effects = scriptedEffects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only as many answers are queued as the call will take, seven on success and three when
        // page 2 fails. That way no answer is left over for the next case on the same object.
        const Byte answered = c.code == ErrorCode::Success ? 7 : 3;
        for (Byte p = 0; p < answered; ++p) {
            scriptedDevice->answerNext(ScriptedAnswer::payload(page(p, p == 2 ? c.thirdPage : 16)));
        }
        auto info = asking();
        EXPECT_EQ(effects->GetEffectSpecificInfo(info), c.code == ErrorCode::Success);
        EXPECT_EQ(devio::errcode, c.code);
        // A five-byte page 2 has nothing at offset 5 or beyond, so all eleven page2Bytes read zero
        // over the 0xEE markers. A three-byte page fails with CommandResponseTooShort and leaves
        // the markers.
        EXPECT_EQ(info.page2Bytes, (c.code == ErrorCode::Success ? std::array<Byte, 11>{} : asking().page2Bytes));
    }
}

TEST_F(Feature8071RGBEffectsTest, OperationsSendTheirSelectorAndBytes) {
    struct Case {
        const char* what;
        std::function<bool(Effects&)> call;
        int function;
        Bytes params;
    };
    // In the first three cases the selector byte 0x01 goes ahead of the arguments, and multi-byte
    // values go big-endian, as 0x0102 becomes 0x01, 0x02.
    const Case cases[] = {
        {"set nv config",
         [](Effects& e) { return e.SetNvConfig(Effects::NvCapability{0x0102}, 1, 2, 3, 4, 5, 6, 7); }, 3,
         {0x01, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}},
        {"set power mode config",
         [](Effects& e) {
             // Flags 0x8001 are sent as 0x80, 0x01. The pair {300, 5} follows as two big-endian
             // words, 0x01, 0x2C and 0x00, 0x05.
             return e.SetRgbPowerModeConfig(Effects::RgbPowerModeFlags{0x8001}, {300, 5});
         },
         7, {0x01, 0x80, 0x01, 0x01, 0x2C, 0x00, 0x05}},
        {"synchronize", [](Effects& e) { return e.SynchronizeEffect(1, 0x1234); }, 6, {0x01, 0x00, 0x12, 0x34}},
        {"set effect asynchronously",
         [](Effects& e) {
             // outcome() reduces the asynchronous result to its error code; the request itself is
             // checked like the synchronous ones.
             return outcome(e.SetEffectByIndex_Async(2, 3, {0x09})) == ErrorCode::Success;
         },
         1, {0x02, 0x03, 0x09}},
    };
    auto effects = scriptedEffects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every call gets the same three zero bytes, so the checks rest on what was sent, not on
        // what came back.
        scriptedDevice->answerNext(ScriptedAnswer::payload({0, 0, 0}));
        EXPECT_TRUE(c.call(*effects)) << devio::errstring();
        EXPECT_EQ(lastScriptedFunction(), c.function);
        EXPECT_EQ(lastScriptedParams(), c.params);
    }
    // The last request, the asynchronous one, carries a match rule. Requests sharing the first
    // byte 0x02 match even with different second bytes, while a different first byte does not.
    const auto merge = scriptedDevice->requests().back().match;
    ASSERT_TRUE(merge);
    EXPECT_TRUE(merge({0x02, 0x03}, {0x02, 0x04}));
    EXPECT_FALSE(merge({0x02, 0x03}, {0x01, 0x03}));
}

TEST_F(Feature8071RGBEffectsTest, GetNvConfigFillsTheLastFourOnlyFromTenBytes) {
    struct Case {
        std::size_t replied;
        bool result;
        Bytes values; // value1 to value7 afterwards, from 0xEE each
    };
    const Case cases[] = {
        {10, true, {3, 4, 5, 6, 7, 8, 9}},
        {6, true, {3, 4, 5, 0xEE, 0xEE, 0xEE, 0xEE}},
        {5, false, Bytes(7, 0xEE)},
    };
    auto effects = scriptedEffects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replied);
        // Reply byte i holds i, so values show their offsets: from ten bytes, value1 to value7 are
        // bytes 3 to 9.
        Bytes reply(c.replied);
        for (std::size_t i = 0; i < reply.size(); ++i) {
            reply[i] = static_cast<Byte>(i);
        }
        scriptedDevice->answerNext(ScriptedAnswer::payload(reply));
        Bytes v(7, 0xEE);
        EXPECT_EQ(effects->GetNvConfig(Effects::NvCapability{0x0A0B}, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]),
                  c.result);
        EXPECT_EQ(devio::errcode, ErrorCode::Success); // a short reply leaves the request's record
        // The get request sends selector 0x00, then capability 0x0A0B big-endian.
        EXPECT_EQ(lastScriptedParams(), (Bytes{0x00, 0x0A, 0x0B}));
        // Six bytes fill value1 to value3 and leave the last four at 0xEE. Five bytes fail without
        // writing any value.
        EXPECT_EQ(v, c.values);
    }
}

class EffectSubscriber : public devio::Subscriber<Effects::Report> {
public:
    // Each handler records its event in one shared log under its own number: 0 for onSyncReport, 1
    // for onUserActivity.
    void onSyncReport(const std::vector<Byte>& payload) override { log.report(0, payload); }
    void onUserActivity(const std::vector<Byte>& payload) override { log.report(1, payload); }
    testsupport::FeatureCallLog log;
};

TEST_F(Feature8071RGBEffectsTest, EventsZeroAndOneReachTheirMethodsAndTwoNobody) {
    listFeature(kId);
    auto effects = std::dynamic_pointer_cast<devio::Feature8071RGBEffects>(feature<Effects>());
    ASSERT_NE(effects, nullptr);
    EffectSubscriber subscriber;
    subscriber.subscribe(effects, executor());
    const Bytes payload = page(3);
    // Event 2 is sent first, and the calls and names checked below show that it reached no
    // handler.
    for (int event : {2, 0, 1}) {
        notify(kId, event, payload);
    }
    // Delivery runs on the executor, so the check waits until two calls have arrived.
    ASSERT_TRUE(testsupport::eventually([&] { return subscriber.log.calls().size() == 2; }));
    EXPECT_EQ(subscriber.log.calls(),
              (std::vector<testsupport::FeatureCall>{{"report", 0, 0, payload}, {"report", 1, 0, payload}}));
    // naming lists the handlers in the order they were dispatched, sync report before user
    // activity.
    EXPECT_EQ(naming->names(), (std::vector<std::string>{"IFeature8071RGBEffects::Report::onSyncReport",
                                                          "IFeature8071RGBEffects::Report::onUserActivity"}));
}

} // namespace feature8071_test
