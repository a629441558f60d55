// Feature 0x8070: the zone table built once from the device and rebuilt after a failure, the version
// read from the Root and its gate, the request bytes, the streamed writes that fold into the newest
// one, the addressing by location and effect id, and the sync event next to the generic report.

#include "devio/Source/Features/Feature8070ColorLEDEffects.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/FeatureFixture.h"
#include "support/RecordingFeature.h"

namespace feature8070_test {

using devio::Byte;
using devio::ErrorCode;
using Effects = devio::IFeature8070ColorLEDEffects;
using Bytes = std::vector<Byte>;
using testsupport::Report;
using testsupport::ScriptedAnswer;
using testsupport::SimFault;
using testsupport::SimReply;

// The feature id, sent as the two bytes 0x80 and 0x70 when the Root is asked about it.
constexpr std::uint16_t kId = 0x8070;
// The Root feature, whose function 0 the feature asks for its version (see rootAsksForUs).
constexpr std::uint16_t kRoot = 0x0000;
constexpr Byte kVersion1 = 1;

// A zone of the simulated device: its location and the ids of its effects in index order.
struct SimZone {
    // A 16-bit location, sent by the simulated device as two bytes with the high byte first.
    int location;
    std::vector<int> effects;
};

// Function, first and second parameter byte of a request: enough to tell the enumeration's steps.
using Step = std::vector<int>;

// A fixture that simulates the zone table through functions 0 to 2 and reads the feature's
// requests back as short steps.
class Feature8070ColorLEDEffectsTest : public testsupport::FeatureFixture {
protected:
    // The feature at `version` over a simulated device with these zones; every other function
    // answers 40 41 42 43 44.
    std::shared_ptr<devio::Feature8070ColorLEDEffects> simulated(const std::vector<SimZone>& zones,
                                                                 Byte version = kVersion1) {
        // The version given here is the one the Root reports for the feature.
        listFeature(kId, version);
        answerZones(zones);
        // Functions 3 to 14 answer 40 41 42 43 44 whatever they are asked, so a read's outputs can
        // be traced to a reply position.
        for (std::uint8_t function = 3; function <= 14; ++function) {
            sim->onFeature(kId, function, [](const Report&) { return SimReply::ok({0x40, 0x41, 0x42, 0x43, 0x44}); });
        }
        return std::dynamic_pointer_cast<devio::Feature8070ColorLEDEffects>(feature<Effects>());
    }

    // Functions 0 to 2 describe `zones`; an index the device does not have is refused.
    void answerZones(const std::vector<SimZone>& zones) {
        // Function 0's first reply byte is the zone count, so an empty list gives a count of 0.
        sim->onFeature(kId, 0, [count = zones.size()](const Report&) {
            return SimReply::ok({static_cast<Byte>(count), 0x00, 0x0F, 0x00, 0x03});
        });
        // Function 1 answers for the zone index in request byte 4: the index echoed, the location
        // high and low, the effect count, and 0x07.
        sim->onFeature(kId, 1, [zones](const Report& request) {
            // An index the device does not have is refused with error 0x02.
            if (request[4] >= zones.size()) {
                return SimReply::fail(0x02);
            }
            const SimZone& zone = zones[request[4]];
            return SimReply::ok({request[4], static_cast<Byte>(zone.location >> 8), static_cast<Byte>(zone.location),
                                 static_cast<Byte>(zone.effects.size()), 0x07});
        });
        // Function 2 answers for zone byte 4 and effect byte 5: both indexes echoed, the id high
        // and low, then A0 A1 and B0 B1.
        sim->onFeature(kId, 2, [zones](const Report& request) {
            if (request[4] >= zones.size() || request[5] >= zones[request[4]].effects.size()) {
                return SimReply::fail(0x02);
            }
            const int id = zones[request[4]].effects[request[5]];
            return SimReply::ok({request[4], request[5], static_cast<Byte>(id >> 8), static_cast<Byte>(id), 0xA0,
                                 0xA1, 0xB0, 0xB1});
        });
    }

    // The feature's requests from the `from`-th on.
    std::vector<Step> steps(std::size_t from = 0) const {
        const auto requests = requestsTo(kId);
        std::vector<Step> out;
        for (std::size_t i = from; i < requests.size(); ++i) {
            const auto& request = requests[i];
            // The function is the high nibble of byte 3; bytes 4 and 5 are the first two
            // parameters.
            out.push_back({request[3] >> 4, devio::hidpp::byte_at(request, 4), devio::hidpp::byte_at(request, 5)});
        }
        return out;
    }

    // Another object of the feature over the same Device: its own empty table and unread version.
    std::shared_ptr<Effects> fresh() {
        // Built with the feature index the simulation gave to kId, over the same device and
        // protocol.
        return std::dynamic_pointer_cast<Effects>(devio::Feature::create_feature(
            kId, *sim->featureIndex(kId), device, devio::FeatureProtocol::Hpp20));
    }

    std::size_t stepsOf(int function) const { return requestsTo(kId, function).size(); }

    // The Root's GetFeature requests about this feature.
    testsupport::SimFilter rootAsksForUs() const {
        // Matches Root GetFeature requests whose first two parameters are this feature's id, high
        // byte first.
        return [is_get_feature = sim->featureCall(kRoot, 0)](const Report& request) {
            return is_get_feature(request) && request[4] == (kId >> 8) && request[5] == (kId & 0xFF);
        };
    }
    std::size_t rootQuestions() const { return sim->requestCount(rootAsksForUs()); }
};

// Zone 0 at 0x0101 has three effects and zone 1 at 0x0202 has one.
const std::vector<SimZone> kTwoZones{{0x0101, {0x10, 0x11, 0x12}}, {0x0202, {0x20}}};
// The full enumeration: info, then each zone's info followed by all its effects before the next
// zone: (0), (1,0), (2,0,0..2), (1,1), (2,1,0).
const std::vector<Step> kTwoZonesEnumerated{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {2, 0, 2}, {1, 1, 0}, {2, 1, 0}};

TEST_F(Feature8070ColorLEDEffectsTest, ZonesAreEnumeratedOnceInOrder) {
    auto effects = simulated(kTwoZones);
    int effect = 0;
    Bytes settings{0x99};
    // Two calls, but the table is enumerated only for the first of them.
    ASSERT_TRUE(effects->GetZoneEffect(1, effect, settings, false)) << devio::errstring();
    ASSERT_TRUE(effects->GetZoneEffect(0, effect, settings, true)) << devio::errstring();
    auto expected = kTwoZonesEnumerated;
    // Each call adds one function 14 read: zone 1 with false sends 0 as the second byte, and zone
    // 0 with true sends 1.
    expected.insert(expected.end(), {{14, 1, 0}, {14, 0, 1}});
    EXPECT_EQ(steps(), expected);
    // The effect is reply byte 1 of 40 41 42 43 44, that is 0x41.
    EXPECT_EQ(effect, 0x41);
    EXPECT_EQ(settings, (Bytes{0x42, 0x43, 0x44, 0, 0, 0, 0, 0, 0, 0})); // cleared, then ten bytes
}

TEST_F(Feature8070ColorLEDEffectsTest, FailedEnumerationEmptiesTheTableAndTheNextUseStartsAgain) {
    struct Case {
        const char* what;
        std::function<void()> spoil; // makes the next enumeration fail
        ErrorCode code;
        std::vector<Step> failedAt;
    };
    const Case cases[] = {
        {"effect (1,0) refused",
         [this] {
             // Zone 1's first effect-info request is refused with error 0x05, which the feature
             // reports as Hpp20NotAllowed, after all seven steps were sent.
             sim->injectNext(SimFault::errorReport(0x05), 1,
                             [is_effect_info = sim->featureCall(kId, 2)](const Report& request) {
                                 return is_effect_info(request) && request[4] == 1 && request[5] == 0;
                             });
         },
         ErrorCode::Hpp20NotAllowed, kTwoZonesEnumerated},
        {"zone 1 answers as zone 2",
         [this] {
             // Zone 1's info echoes index 2 in place of 1, so enumeration stops there with
             // CommandResponseInvalid and never asks for zone 1's effect.
             sim->onFeature(kId, 1, [](const Report& request) {
                 return SimReply::ok({static_cast<Byte>(request[4] == 1 ? 2 : 0), 0x01, 0x01, 3, 0});
             });
         },
         ErrorCode::CommandResponseInvalid, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {2, 0, 2}, {1, 1, 0}}},
    };
    // The simulation is set up once; each case then uses a fresh object whose table is empty.
    simulated(kTwoZones);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto effects = fresh();
        const auto before = requestsTo(kId).size();
        c.spoil();
        // Addressing by location needs the table, so this call enumerates and fails with the
        // case's code.
        EXPECT_EQ(outcome(effects->SetZoneEffectAsync(Effects::ZoneLocation{0x0202}, Effects::EffectId{0x20}, {})),
                  c.code);
        EXPECT_EQ(steps(before), c.failedAt);

        // Restores the zone handlers, so the next enumeration succeeds.
        answerZones(kTwoZones);
        int effect = 0;
        Bytes settings;
        ASSERT_TRUE(effects->GetZoneEffect(1, effect, settings, false)) << devio::errstring();
        auto expected = c.failedAt;
        // The next use enumerates again from the start and then reads zone 1, which shows that the
        // failed attempt left no partial table behind.
        expected.insert(expected.end(), kTwoZonesEnumerated.begin(), kTwoZonesEnumerated.end());
        expected.push_back({14, 1, 0});
        EXPECT_EQ(steps(before), expected);
    }
}

// A second caller during the first one's enumeration waits for the whole table, then finds its zone.
TEST_F(Feature8070ColorLEDEffectsTest, ACallDuringAnotherThreadsEnumerationWaitsForTheWholeTable) {
    auto effects = simulated(kTwoZones);
    ASSERT_NE(effects, nullptr) << devio::errstring();
    // The enumeration stops at zone 0's first effect, zone 0 already in the table.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 2));
    Effects::ZoneInfo first;
    bool first_found = false;
    // This thread blocks inside the enumeration, at zone 0's first effect-info request.
    std::thread enumerating([&] { first_found = effects->GetZoneInfo(1, first); });
    // Expectations, not assertions, from here to the joins: the threads must be joined.
    EXPECT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));

    Effects::ZoneInfo second;
    bool second_found = false;
    ErrorCode second_error = ErrorCode::Success;
    // Set just before the second call, so the held request is released only once the waiting
    // thread is about to ask.
    std::atomic<bool> asking{false};
    std::thread waiting([&] {
        sentinel();
        asking = true;
        second_found = effects->GetZoneInfo(1, second);
        second_error = devio::errcode;
    });
    EXPECT_TRUE(testsupport::eventually([&] { return asking.load(); }));
    // Releasing the held request lets the first enumeration finish and the waiting caller go on.
    sim->releaseHeld();
    enumerating.join();
    waiting.join();

    EXPECT_TRUE(first_found);
    EXPECT_TRUE(second_found) << static_cast<int>(second_error);
    // The waiting caller found zone 1 at 0x0202, so it did not act on the table while the table
    // was only partly built.
    EXPECT_EQ(second.location, 0x0202);
    auto expected = kTwoZonesEnumerated;
    // Only one enumeration ran; each thread then sent its own zone 1 info request.
    expected.insert(expected.end(), {{1, 1, 0}, {1, 1, 0}});
    EXPECT_EQ(steps(), expected);
}

TEST_F(Feature8070ColorLEDEffectsTest, NoZonesAsksForTheInfoEachTimeAndFailsTheRange) {
    // A device with no zones: function 0 answers a count of 0.
    auto effects = simulated({});
    int effect = 0;
    Bytes settings;
    sentinel();
    EXPECT_FALSE(effects->GetZoneEffect(0, effect, settings, false));
    EXPECT_FALSE(effects->GetZoneEffect(0, effect, settings, false));
    // The info is asked again on each call, since an empty result is not kept, and no zone or
    // effect request follows.
    EXPECT_EQ(steps(), (std::vector<Step>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(devio::errcode, ErrorCode::Success); // as the info request left it
}

TEST_F(Feature8070ColorLEDEffectsTest, VersionZeroClosesTheVersionOneOperationsOnly) {
    // The Root reports version 0 for the feature.
    auto effects = simulated(kTwoZones, 0);
    const auto asked = rootQuestions();
    unsigned char value = 0;
    bool flag = false;
    int number = 0;
    Bytes settings;
    Effects::LedBinInfo bin;
    // Every operation in this list needs version 1 or later.
    const std::function<bool(Effects&)> versionOne[] = {
        [&](Effects& e) { return e.GetNvConfig(Effects::NvCapability{1}, &value, &value, &value, &value, &value); },
        [&](Effects& e) { return e.SetNvConfig(Effects::NvCapability{1}, 1, 2, 3); },
        [&](Effects& e) { return e.GetLEDBinInfo(0, 0, bin); },
        [&](Effects& e) { return e.GetSWControl(flag, flag); },
        [&](Effects& e) { return e.SetSWControl(true, true); },
        [&](Effects& e) { return e.GetEffectSettings(0, number, settings); },
        [&](Effects& e) { return e.ClearEffectSettings(0); },
        [&](Effects& e) { return e.SetCyclingSense(1); },
        [&](Effects& e) { return e.GetCurrentColor(0, number, number, number); },
        [&](Effects& e) { return e.SynchronizeEffect(0, 1); },
    };
    for (const auto& call : versionOne) {
        // Each is refused before any request to the feature is sent.
        EXPECT_FALSE(call(*effects));
    }
    EXPECT_FALSE(effects->isVersion1OrLater());
    EXPECT_TRUE(requestsTo(kId).empty());
    EXPECT_EQ(rootQuestions(), asked + 1); // version 0 is an answer, kept

    // Operations outside the version gate still reach the device at version 0.
    EXPECT_TRUE(effects->GetZoneEffect(0, number, settings, false)) << devio::errstring();
    EXPECT_TRUE(effects->SetZoneEffectByIndex(0, 1, {}, false)) << devio::errstring();
}

TEST_F(Feature8070ColorLEDEffectsTest, FailedRootQueryIsAskedAgainAndAnAnswerIsKept) {
    auto effects = simulated(kTwoZones);
    const auto asked = rootQuestions();
    // The first Root question about the feature is refused with 0x05, which the feature reports as
    // Hpp20NotAllowed.
    sim->injectNext(SimFault::errorReport(0x05), 1, rootAsksForUs());
    EXPECT_FALSE(effects->SetCyclingSense(2));
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20NotAllowed);
    // With the version unknown, the gated operation sends nothing.
    EXPECT_TRUE(requestsTo(kId).empty());

    EXPECT_TRUE(effects->SetCyclingSense(2)) << devio::errstring();
    EXPECT_TRUE(effects->SetCyclingSense(3)) << devio::errstring();
    // Two Root questions in all: the refused one and the one the second call asked; the third call
    // uses the kept answer.
    EXPECT_EQ(rootQuestions(), asked + 2);
    // Function 11 carries the cycling sense as its first parameter.
    EXPECT_EQ(steps(), (std::vector<Step>{{11, 2, 0}, {11, 3, 0}}));
}

TEST_F(Feature8070ColorLEDEffectsTest, OperationsSendTheirBytes) {
    struct Case {
        const char* what;
        std::function<bool(Effects&)> call;
        int function;
        Bytes params; // the rest of the report is zero
    };
    // Sync sends zone 1 and 0x1234 high byte first; the NV capability 0x0102 goes out high byte
    // first even with null outputs; GetZoneEffectInfo(0x101, 2) sends 01 02, and zone 1's effect 2
    // has id 0x12.
    const Case cases[] = {
        {"effect by index", [](Effects& e) { return e.SetZoneEffectByIndex(1, 2, {0xFF, 0x00, 0x00}, false); }, 3,
         {0x01, 0x02, 0xFF, 0x00, 0x00}},
        {"synchronize", [](Effects& e) { return e.SynchronizeEffect(1, 0x1234); }, 13, {0x01, 0x12, 0x34}},
        {"nv config, no outputs",
         [](Effects& e) {
             return e.GetNvConfig(Effects::NvCapability{0x0102}, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         4, {0x01, 0x02}},
        {"set nv config", [](Effects& e) { return e.SetNvConfig(Effects::NvCapability{0x0102}, 7, 8, 9); }, 5,
         {0x01, 0x02, 0x07, 0x08, 0x09}},
        {"zone effect info", [](Effects& e) {
             Effects::EffectInfo info;
             return e.GetZoneEffectInfo(0x101, 2, info) && info.effectId == 0x12 && info.attributes == 0xA0A1 &&
                    info.parameter == 0xB0B1;
         },
         2, {0x01, 0x02}},
    };
    // Zones at locations 1, 2 and 3; only the second has effects (0x10, 0x11, 0x12).
    auto effects = simulated({{1, {}}, {2, {0x10, 0x11, 0x12}}, {3, {}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.call(*effects)) << devio::errstring();
        const Bytes sent = paramsOf(requestsTo(kId).back());
        Bytes expected = c.params;
        // The expected bytes are padded with zeros to the sent length, so only the listed bytes
        // and zeros are compared.
        expected.resize(std::max(expected.size(), sent.size()), 0);
        // The high nibble of byte 3 is the function number.
        EXPECT_EQ(requestsTo(kId).back()[3] >> 4, c.function);
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(Feature8070ColorLEDEffectsTest, ZoneReadsKeepTheirOwnRulesForOutputs) {
    auto effects = simulated({{1, {}}, {2, {}}, {3, {}}});
    int first = 0;
    Bytes settings{1, 2, 3};
    // The first output is reply byte 0, 0x40, and the settings are appended after what the caller
    // passed.
    ASSERT_TRUE(effects->GetEffectSettings(2, first, settings)) << devio::errstring();
    EXPECT_EQ(first, 0x40);
    ASSERT_EQ(settings.size(), 18u); // appended: the caller's three, then reply bytes 1 to 15
    EXPECT_EQ(Bytes(settings.begin(), settings.begin() + 5), (Bytes{1, 2, 3, 0x41, 0x42}));

    const auto sent = requestsTo(kId).size();
    // Fields start at 9, so each field the refusal writes is visible.
    Effects::ZoneInfo info{9, 9, 9, 9};
    // Index 5 is past the three zones: the call fails without a request, sets index to 5, and
    // clears location and effect count.
    EXPECT_FALSE(effects->GetZoneInfo(5, info));
    EXPECT_EQ(info.index, 5);
    EXPECT_EQ(info.location, 0);
    EXPECT_EQ(info.effectCount, 0);
    EXPECT_EQ(requestsTo(kId).size(), sent);
}

TEST_F(Feature8070ColorLEDEffectsTest, StreamedWritesHandTheZonePredicateOn) {
    struct Pair {
        Bytes waiting;
        Bytes added;
        bool merged;
    };
    // The predicate merges two writes only when both are non-empty and their first bytes are equal
    // (the same zone); an empty side never merges.
    const Pair pairs[] = {
        {{0x00, 0x05}, {0x00, 0x07}, true},
        {{0x00, 0x05}, {0x01, 0x05}, false},
        {{}, {0x00}, false},
        {{0x00}, {}, false},
    };
    // The streamed synchronous form and the asynchronous form must both hand on the same
    // predicate.
    const std::function<void(Effects&)> forms[] = {
        [](Effects& e) { EXPECT_TRUE(e.SetZoneEffectByIndex(0, 1, {}, true)); },
        [](Effects& e) { EXPECT_EQ(outcome(e.SetZoneEffectByIndexAsync(0, 1, {})), ErrorCode::Success); },
    };
    auto effects = scripted<devio::Feature8070ColorLEDEffects>(kId);
    for (const auto& form : forms) {
        scriptedDevice->answerNext(ScriptedAnswer::payload({}));
        form(*effects);
        const auto asked = scriptedDevice->requests().back();
        // Streamed writes bypass the response cache and carry the merge predicate with them.
        EXPECT_EQ(asked.cached, devio::Cached::No);
        ASSERT_TRUE(asked.match);
        for (const auto& p : pairs) {
            EXPECT_EQ(asked.match(p.waiting, p.added), p.merged);
        }
    }
}

TEST_F(Feature8070ColorLEDEffectsTest, HeldStreamedWritesForOneZoneCarryItsNewestBytes) {
    // SetZoneEffectByIndex needs no zone table, so a device without zones is enough here.
    auto effects = simulated({});
    // The first function 3 write is held at the device, so the following writes have to queue
    // behind it.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kId, 3));
    ASSERT_TRUE(effects->SetZoneEffectByIndex(2, 0, {0xA0}, true));
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    ASSERT_TRUE(effects->SetZoneEffectByIndex(3, 0, {0xB0}, true)); // the queue's front stays as it is
    ASSERT_TRUE(effects->SetZoneEffectByIndex(0, 1, {0x01}, true));
    ASSERT_TRUE(effects->SetZoneEffectByIndex(1, 1, {0x11}, true));
    // A second write for zone 0 folds into the zone 0 write that is still waiting.
    ASSERT_TRUE(effects->SetZoneEffectByIndex(0, 2, {0x02}, true));
    sim->releaseHeld();
    ASSERT_TRUE(sim->waitForRequests(5, sim->featureCall(kId, 3)));
    ASSERT_TRUE(delivered());
    std::vector<Bytes> written;
    for (const auto& request : requestsTo(kId, 3)) {
        written.push_back(Bytes(request.begin() + 4, request.begin() + 7));
    }
    // Zone 0's queued write goes out with its newest bytes 0 2 02, and 0 1 01 is never sent; zone
    // 3's write, at the front of the queue, keeps its bytes.
    EXPECT_EQ(written, (std::vector<Bytes>{{2, 0, 0xA0}, {3, 0, 0xB0}, {0, 2, 0x02}, {1, 1, 0x11}, {0, 2, 0x02}}));
}

TEST_F(Feature8070ColorLEDEffectsTest, EffectsAreAddressedByLocationAndId) {
    struct Case {
        const char* what;
        std::function<bool(Effects&)> call; // false when the outcome differed from the case's
        std::vector<Step> written;
    };
    using Location = Effects::ZoneLocation;
    using Id = Effects::EffectId;
    // SetEffect writes every zone that has the id; SetZoneEffect searches each zone at the
    // location; the asynchronous form checks only the first zone at it; with no match at all,
    // SetEffect still returns true, while SetZoneEffect returns false.
    const Case cases[] = {
        {"every zone's match", [](Effects& e) { return e.SetEffect(Id{0x20}, {}, false); }, {{3, 0, 1}, {3, 1, 0}}},
        {"a later zone at the location",
         [](Effects& e) { return e.SetZoneEffect(Location{0x0101}, Id{0x30}, {}, false); }, {{3, 2, 0}}},
        {"only the first zone at the location, asynchronously",
         [](Effects& e) {
             return outcome(e.SetZoneEffectAsync(Location{0x0101}, Id{0x30}, {})) == ErrorCode::Hpp20InvalidArgument;
         },
         {}},
        {"asynchronously",
         [](Effects& e) {
             return outcome(e.SetZoneEffectAsync(Location{0x0202}, Id{0x20}, {})) == ErrorCode::Success;
         },
         {{3, 1, 0}}},
        {"no match anywhere", [](Effects& e) { return e.SetEffect(Id{0x99}, {}, false); }, {}},
        {"no match at the location",
         [](Effects& e) {
             sentinel();
             return !e.SetZoneEffect(Location{0x0202}, Id{0x10}, {}, false) && recordUnchanged();
         },
         {}},
        {"no match, asynchronously",
         [](Effects& e) {
             return outcome(e.SetZoneEffectAsync(Location{0x0303}, Id{0x10}, {})) == ErrorCode::Hpp20InvalidArgument;
         },
         {}},
    };
    // Two zones share location 0x0101: zone 0 without effect 0x30, and zone 2 with it at index 0.
    auto effects = simulated({{0x0101, {0x10, 0x20}}, {0x0202, {0x20}}, {0x0101, {0x30}}});
    // The table is built beforehand, so each case's steps are its writes alone.
    ASSERT_TRUE(effects->enumerateZones());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = requestsTo(kId).size();
        EXPECT_TRUE(c.call(*effects)) << devio::errstring();
        EXPECT_EQ(steps(before), c.written);
    }
}

TEST_F(Feature8070ColorLEDEffectsTest, SetEffectTriesEveryMatchAndReportsTheFirstFailure) {
    auto effects = simulated({{1, {0x20}}, {2, {0x20}}, {3, {0x20}}});
    ASSERT_TRUE(effects->enumerateZones());
    // The first of the three function 3 writes is refused.
    sim->injectNext(SimFault::errorReport(0x05), 1, sim->featureCall(kId, 3));
    EXPECT_FALSE(effects->SetEffect(Effects::EffectId{0x20}, {}, false));
    // SetEffect fails with the first write's error, even though the later writes succeed.
    EXPECT_EQ(devio::errcode, ErrorCode::Hpp20NotAllowed);
    // All three matching zones were still written after the first failure.
    EXPECT_EQ(stepsOf(3), 3u);
}

// Logs each sync payload as a report of function 0.
class SyncSubscriber : public devio::Subscriber<Effects::Report> {
public:
    void onSyncReport(const std::vector<Byte>& payload) override { log.report(0, payload); }
    testsupport::FeatureCallLog log;
};

TEST_F(Feature8070ColorLEDEffectsTest, SyncEventReachesEachSubscriberAndOtherFunctionsOnlyTheGenericReport) {
    listFeature(kId, kVersion1);
    auto effects = std::dynamic_pointer_cast<devio::Feature8070ColorLEDEffects>(feature<Effects>());
    ASSERT_NE(effects, nullptr);
    SyncSubscriber first;
    SyncSubscriber second;
    testsupport::FeatureReportRecorder generic;
    first.subscribe(effects, executor());
    second.subscribe(effects, executor());
    // The generic subscriber receives the report of every function, whereas the sync subscribers
    // receive function 0 only.
    generic.subscribe(std::static_pointer_cast<devio::Producer<devio::IIFeature::FeatureReport>>(effects),
                      executor());
    // Sixteen distinct bytes, 0x30 to 0x3F, so the payload can be checked to arrive whole and in
    // order.
    Bytes payload(16);
    for (Byte i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<Byte>(0x30 + i);
    }
    // Function 1 reaches only the generic subscriber; function 0 reaches the generic subscriber
    // and both sync subscribers.
    notify(kId, 1, payload);
    notify(kId, 0, payload);
    ASSERT_TRUE(testsupport::eventually([&] { return generic.calls().size() == 2; }));
    ASSERT_TRUE(testsupport::eventually(
        [&] { return first.log.calls().size() == 1 && second.log.calls().size() == 1; }));
    effects->onFeatureReport(0, {1, 2, 3}); // too short

    // One job per sync subscriber for the single function 0 event; the short direct call added
    // none.
    EXPECT_EQ(jobsNamed("IFeature8070ColorLEDEffects::Report::onSyncReport"), 2u);
    for (const auto* subscriber : {&first, &second}) {
        EXPECT_EQ(subscriber->log.calls(), (std::vector<testsupport::FeatureCall>{{"report", 0, 0, payload}}));
    }
    // The generic reports arrive in the order they were sent: function 1 first, then function 0.
    EXPECT_EQ(generic.calls()[0].function, 1u);
    EXPECT_EQ(generic.calls()[1].function, 0u);
}

} // namespace feature8070_test
