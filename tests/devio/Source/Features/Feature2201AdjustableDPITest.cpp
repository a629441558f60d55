// Sensor resolutions of feature 0x2201: the list walk, the reads, and the set whose layout follows
// the feature version learned once from the device's Root feature.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature2201AdjustableDPI.h"
#include "devio/Source/Features/FeatureVersion.h"
#include "support/FeatureFixture.h"

namespace feature2201_test {

using devio::Byte;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimFault;
using testsupport::SimReply;

// Checks feature 0x2201 against scripted and simulated devices. The resolution list is walked from
// its big-endian entries up to the zero end marker, and the count, current and default reads are
// decoded, each either cached or sent on every call. The set's parameter layout depends on the
// feature version, which is asked of the Root once it is needed. An unknown version is asked again
// on the next set, and a learned one is never asked again. The simulated cases depend on
// onSimulated building the feature directly, so no version is known before the first set.
constexpr std::uint16_t kId = 0x2201;
constexpr std::uint16_t kRoot = 0x0000;

class Feature2201AdjustableDPITest : public testsupport::FeatureFixture {
protected:
    // Made by id rather than looked up, so that the Root has not been asked about 0x2201 yet.
    std::shared_ptr<devio::Feature2201AdjustableDPI> onSimulated(std::uint8_t version, Bytes list = {}) {
        // Resetting the simulator before makeDevice gives every call a fresh device with no
        // learned version and no recorded requests, so a loop over versions starts each case
        // clean.
        sim.reset();
        makeDevice();
        const auto index = listFeature(kId, version);
        // Function 1 replies with the caller's list bytes and function 3 accepts any set with an
        // empty reply, so set tests only inspect what was sent.
        sim->onFeature(kId, 1, [list](const testsupport::Report&) { return SimReply::ok(list); });
        sim->onFeature(kId, 3, [](const testsupport::Report&) { return SimReply::ok(); });
        return std::dynamic_pointer_cast<devio::Feature2201AdjustableDPI>(
            devio::Feature::create_feature(kId, index, device, devio::FeatureProtocol::Hpp20));
    }
    // Gathers the parameter bytes of every function-3 request in send order, so a test can compare
    // the exact layout of each set.
    std::vector<Bytes> setsSent() const {
        std::vector<Bytes> sent;
        for (const auto& request : requestsTo(kId, 3)) {
            sent.push_back(paramsOf(request));
        }
        return sent;
    }
    // The Root's GetFeature for 0x2201 itself; the Device asks the Root for other features too.
    testsupport::SimFilter versionQuery() const {
        auto root = sim->featureCall(kRoot, 0);
        // Matches Root function 0 only when bytes 4 and 5 carry 0x22 0x01, this feature's id; the
        // size check keeps that indexing inside the report.
        return [root](const testsupport::Report& r) { return root(r) && r.size() > 5 && r[4] == 0x22 && r[5] == 0x01; };
    }
    std::size_t versionQueries() const { return sim->requestCount(versionQuery()); }
};

TEST_F(Feature2201AdjustableDPITest, ResolutionListWalksEntriesToTheEndMarker) {
    struct Case {
        const char* name;
        unsigned int index;
        Bytes reply;
        devio::ErrorCode error; // Success: the read succeeds
        std::vector<unsigned short> list;
        unsigned int step;
    };
    // Each reply is the sensor echo followed by 16-bit big-endian entries: in the first case
    // 0x0190 is 400, 0xE064 becomes the step 100, 0x0C80 is 3200 and 0x0000 ends the walk. A later
    // step replaces an earlier one (20 over 10). Whole pairs without a zero are accepted. The
    // sixteen-byte reply fails after six values and step 5 but keeps what it read. A wrong echo or
    // a four-byte reply fails with both outputs reset.
    const Case cases[] = {
        {"values and a step", 0, {0x00, 0x01, 0x90, 0xE0, 0x64, 0x0C, 0x80, 0x00, 0x00}, devio::ErrorCode::Success,
         {400, 3200}, 100},
        {"a later step wins", 2, {0x02, 0xE0, 0x0A, 0xE0, 0x14, 0x00, 0x64, 0x00, 0x00}, devio::ErrorCode::Success,
         {100}, 20},
        {"seven entries and no end", 0,
         {0x00, 0x01, 0x00, 0x02, 0x00, 0xE0, 0x05, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07},
         devio::ErrorCode::CommandResponseInvalid, {0x100, 0x200, 0x300, 0x400, 0x500, 0x600}, 5},
        {"whole pairs without an end", 0, {0x00, 0x01, 0x90, 0x0C, 0x80}, devio::ErrorCode::Success, {400, 3200}, 0},
        {"an empty list", 0, {0x00, 0x00, 0x00, 0x00, 0x00}, devio::ErrorCode::Success, {}, 0},
        {"four bytes", 0, {0x00, 0x01, 0x90, 0x00}, devio::ErrorCode::CommandResponseTooShort, {}, 0},
        {"another sensor answers", 1, {0x00, 0x01, 0x90, 0x00, 0x00}, devio::ErrorCode::CommandResponseInvalid, {}, 0},
    };
    auto feature = scripted<devio::Feature2201AdjustableDPI>(kId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        // Seeding with 9999 and 77 shows that both outputs are replaced, not appended to, on
        // success and on failure alike.
        std::vector<unsigned short> list{9999};
        unsigned int step = 77;
        EXPECT_EQ(feature->GetSensorDPIList(list, step, c.index), c.error == devio::ErrorCode::Success);
        if (c.error != devio::ErrorCode::Success) {
            EXPECT_EQ(devio::errcode, c.error);
        }
        EXPECT_EQ(lastScriptedFunction(), 1);
        EXPECT_EQ(lastScriptedParams(), Bytes{static_cast<Byte>(c.index)});
        // The list read is served through the response cache, unlike the current-resolution read.
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::Yes);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(step, c.step);
    }
}

TEST_F(Feature2201AdjustableDPITest, ReadsDecodeCountCurrentAndDefaultResolution) {
    struct Case {
        const char* name;
        std::function<bool(devio::Feature2201AdjustableDPI&, unsigned int&)> call;
        Bytes reply;
        int function;
        Bytes sent;
        devio::Cached cached;
        bool ok;
        unsigned int value;
    };
    // Adapts GetSensorDPI or GetDefaultDPI, both called for sensor 1 with a short seeded as 1234,
    // to the common Case signature by copying the short into the output.
    const auto dpi = [](auto read) {
        return [read](devio::Feature2201AdjustableDPI& f, unsigned int& out) {
            unsigned short value = 1234;
            const bool ok = (f.*read)(value, 1);
            out = value;
            return ok;
        };
    };
    const auto count = [](devio::Feature2201AdjustableDPI& f, unsigned int& out) { return f.GetSensorCount(out); };
    const auto current = dpi(&devio::Feature2201AdjustableDPI::GetSensorDPI);
    const auto fallback = dpi(&devio::Feature2201AdjustableDPI::GetDefaultDPI);
    // Count is function 0 with no parameters. Current and default are both function 2 with the
    // sensor byte. Current decodes bytes 1–2 (0x0640 = 1600) uncached, and default decodes bytes
    // 3–4 (0x0C80 = 3200) cached. A three-byte reply gives a default of 0 and still succeeds.
    const Case cases[] = {
        {"count", count, {0x02, 0x00, 0x00}, 0, {}, devio::Cached::Yes, true, 2},
        {"current", current, {0x09, 0x06, 0x40}, 2, {0x01}, devio::Cached::No, true, 1600},
        {"default", fallback, {0x01, 0x06, 0x40, 0x0C, 0x80}, 2, {0x01}, devio::Cached::Yes, true, 3200},
        {"default of three bytes", fallback, {0x01, 0x06, 0x40}, 2, {0x01}, devio::Cached::Yes, true, 0},
    };
    auto feature = scripted<devio::Feature2201AdjustableDPI>(kId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptedDevice->answerNext(ScriptedAnswer::payload(c.reply));
        unsigned int value = 4321;
        EXPECT_EQ(c.call(*feature, value), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(lastScriptedFunction(), c.function);
        EXPECT_EQ(lastScriptedParams(), c.sent);
        EXPECT_EQ(scriptedDevice->requests().back().cached, c.cached);
    }
    // A failed read has already reset the resolution.
    scriptedDevice->answerNext(ScriptedAnswer::failure(devio::ErrorCode::NoResponse));
    unsigned int value = 4321;
    // A NoResponse failure zeroes the seeded short before returning false, so the caller never
    // keeps a stale value.
    EXPECT_FALSE(current(*feature, value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(devio::errcode, devio::ErrorCode::NoResponse);
}

TEST_F(Feature2201AdjustableDPITest, SetCarriesTheLevelFromVersionTwoOn) {
    struct Case {
        std::uint8_t version;
        Bytes sent;
    };
    // Versions 0 and 1 send the sensor byte and 1600 as 0x06 0x40. From version 2 on, the level
    // argument 2 follows as a fourth byte, so version 7 sends the same bytes as version 2.
    const Case cases[] = {
        {0, {0x00, 0x06, 0x40}},
        {1, {0x00, 0x06, 0x40}},
        {2, {0x00, 0x06, 0x40, 0x02}},
        {7, {0x00, 0x06, 0x40, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.version});
        auto feature = onSimulated(c.version);
        ASSERT_TRUE(feature->SetSensorDPI(1600, 0, 2)) << devio::errstring();
        EXPECT_EQ(setsSent(), std::vector<Bytes>{c.sent});
        // version() then returns the version the Root listed, learned while the set chose its
        // layout.
        EXPECT_EQ(feature->version(), c.version);
    }
}

TEST_F(Feature2201AdjustableDPITest, VersionIsLearnedOnceAndAskedAgainWhileUnknown) {
    auto feature = onSimulated(1);
    // Only the first version query gets an error report. The set still succeeds, sending the
    // four-byte layout with level 3, and the version stays unknown.
    sim->injectNext(SimFault::errorReport(0x05), 1, versionQuery());
    ASSERT_TRUE(feature->SetSensorDPI(800, 0, 3));
    EXPECT_EQ(versionQueries(), 1u);
    // With the version still unknown, this set asks the Root again, learns version 1 and drops the
    // level byte. The third set asks nothing, so two queries are made in all.
    ASSERT_TRUE(feature->SetSensorDPI(800, 0, 3));
    ASSERT_TRUE(feature->SetSensorDPI(800, 0, 3));
    EXPECT_EQ(versionQueries(), 2u);
    EXPECT_EQ(setsSent(), (std::vector<Bytes>{{0x00, 0x03, 0x20, 0x03}, {0x00, 0x03, 0x20}, {0x00, 0x03, 0x20}}));
}

TEST_F(Feature2201AdjustableDPITest, AGoneDeviceLeavesTheVersionUnknownWithoutAsking) {
    auto feature = scripted<devio::Feature2201AdjustableDPI>(kId);
    // Without a device no Root query can be made, so version() reports unknown and leaves
    // DeviceRemoved in errcode.
    scriptedDevice.reset();
    EXPECT_EQ(feature->version(), devio::kFeatureVersionUnknown);
    EXPECT_EQ(devio::errcode, devio::ErrorCode::DeviceRemoved);
}

TEST_F(Feature2201AdjustableDPITest, ClampedSetHoldsTheResolutionWithinTheList) {
    struct Case {
        unsigned short wanted;
        Bytes sent;
    };
    // Against the list 400–3200 with step 100, 100 is raised to 400 and 5000 is lowered to 3200.
    // 1234 lies inside the range and goes out as 0x04D2, not rounded to a multiple of 100.
    const Case cases[] = {
        {100, {0x00, 0x01, 0x90}},
        {5000, {0x00, 0x0C, 0x80}},
        {1234, {0x00, 0x04, 0xD2}},
    };
    // Version 1, so every clamped set carries three bytes.
    auto feature = onSimulated(1, {0x00, 0x01, 0x90, 0xE0, 0x64, 0x0C, 0x80, 0x00, 0x00});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        ASSERT_TRUE(feature->SetSensorDPIwithClamping(c.wanted, 0, 1)) << devio::errstring();
        EXPECT_EQ(setsSent().back(), c.sent);
    }
    // The list comes from the response cache after the first read.
    EXPECT_EQ(requestsTo(kId, 1).size(), 1u);
}

TEST_F(Feature2201AdjustableDPITest, ClampedSetOnAnEmptyListSetsNothing) {
    // A list holding only the zero end marker leaves no bounds to clamp to.
    auto feature = onSimulated(2, {0x00, 0x00, 0x00});
    EXPECT_FALSE(feature->SetSensorDPIwithClamping(800, 0, 1));
    EXPECT_EQ(devio::errcode, devio::ErrorCode::Failure);
    EXPECT_STREQ(devio::errcode_str.c_str(), "empty resolution list");
    // The failure is reported before any set is built, so nothing reaches function 3.
    EXPECT_TRUE(setsSent().empty());
}

TEST_F(Feature2201AdjustableDPITest, CurrentResolutionAlwaysReachesTheDevice) {
    auto feature = onSimulated(1);
    // Function 2 replies with sensor 0 and 0x0320, which decodes as 800.
    sim->onFeature(kId, 2, [](const testsupport::Report&) { return SimReply::ok({0x00, 0x03, 0x20}); });
    unsigned short dpi = 0;
    ASSERT_TRUE(feature->GetSensorDPI(dpi, 0));
    ASSERT_TRUE(feature->GetSensorDPI(dpi, 0));
    EXPECT_EQ(dpi, 800);
    // The current resolution bypasses the cache, so both reads reach the device.
    EXPECT_EQ(requestsTo(kId, 2).size(), 2u);
    // The same feature is also reachable through the Device's lookup by interface.
    EXPECT_NE(this->feature<devio::IFeature2201AdjustableDPI>(), nullptr) << devio::errstring();
}

} // namespace feature2201_test
