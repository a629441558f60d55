// Feature discovery, lookup and enumeration of devio::Device, and the delivery of reports to its
// feature objects, over the simulated device.

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/Features/Feature0000VerrinRoot.h"
#include "devio/Source/Features/Feature0001FeatureSet.h"
#include "devio/Source/Features/Feature0005DeviceNameType.h"
#include "support/DevioTraceCapture.h"
#include "support/RecordingFeature.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace {

using devio::ErrorCode;
using devio::FeatureProtocol;
using devio::IFeature;
using devio::IIDevice;
using testsupport::RecordingFeature;
using testsupport::SimFault;
using testsupport::SimFilter;
using testsupport::SimPersonality;

// A class registered for an id whose objects are plain features: the lookup by its type finds an
// object of another interface.
class IMismatched {
public:
    virtual ~IMismatched() = default;
};
constexpr int kMismatchedId = 0x7E58;
unsigned char inclusion = 0;
// The registration is an object at namespace scope, so it is in place before any test runs. It
// files typeid(IMismatched) under kMismatchedId, with a creator that makes a plain devio::Feature,
// for HID++ 2.0 only. The lookup by this type therefore finds an object that is not an
// IMismatched.
const devio::FeatureRegistration regMismatched(inclusion, typeid(IMismatched), kMismatchedId,
                                               &devio::FeatureCreator<devio::Feature>::create_feature,
                                               FeatureProtocol::Hpp20);

// Each test starts from makeUndiscovered, which leaves the feature protocol undecided. `sim` then
// records every request that the Device writes, so the tests can count traffic exactly.
class DeviceFeaturesTest : public DeviceFixture {
protected:
    // `count` features beyond Root and FeatureSet, ids 0x1000 and up.
    void addFeatures(int count) {
        // The simulator places the added ids after Root (index 0) and FeatureSet (index 1). With
        // count 10, ids 0x1000..0x1009 sit at indices 2..11, so index 11 holds 0x1009.
        for (int i = 0; i < count; ++i) {
            sim->addFeature(static_cast<std::uint16_t>(0x1000 + i));
        }
    }
    // The error a lookup fails with. The job thread drops its copies of the exception before the
    // test reads it: their count lives in the uninstrumented C++ runtime, which ThreadSanitizer
    // cannot see order the reading before the freeing.
    template <typename T>
    ErrorCode failure(devio::future<T> result) {
        // The result is awaited first, and the paths_async call is awaited only to order the job
        // thread's release before the rethrow below.
        result.wait();
        device->paths_async().get();
        // The returned value is thrown away; the failure is read back from devio::errcode, which
        // get_and_catch leaves set.
        devio::get_and_catch(std::move(result));
        return devio::errcode;
    }
    // Root function 1 without a ping byte: the protocol probe (TargetSw).
    SimFilter targetSw() const {
        return [](const testsupport::Report& r) {
            // Byte 2 is the feature index (0, Root), the high nibble of byte 3 is the function
            // (1), and byte 6 is the ping byte, which must be zero. The size check keeps r[6] in
            // range.
            return r.size() > 6 && r[2] == 0 && (r[3] >> 4) == 1 && r[6] == 0;
        };
    }
    // An index of -1 matches FeatureSet function 1 for any index. Otherwise byte 4 must equal the
    // index asked for.
    SimFilter getFeatureId(int index = -1) const {
        auto call = sim->featureCall(0x0001, 1);
        return [call, index](const testsupport::Report& r) {
            return call(r) && (index < 0 || (r.size() > 4 && r[4] == index));
        };
    }
    // The one request whose answer the simulator holds times out; requests go one at a time, so its
    // wait is the one running.
    bool timeOutHeldAnswer() {
        // If the held count never reaches 1, the && stops there and no wait is expired.
        return sim->waitFor([](const auto& counts) { return counts.held == 1; }) &&
               clock->expireRunningWait();
    }
    // Byte 4 of each FeatureSet function 1 request is kept in send order, duplicates included, so
    // a retried index appears twice.
    std::vector<int> askedIndices() const {
        std::vector<int> indices;
        for (const auto& request : sim->requests()) {
            if (getFeatureId()(request)) {
                indices.push_back(request[4]);
            }
        }
        return indices;
    }
};

// With the HID++ 1.0 personality, the first lookup probes and settles on Hpp10. Every later call
// then fails with NotHpp20 from the remembered protocol, which the unchanged request count proves.
TEST_F(DeviceFeaturesTest, Hidpp10DeviceIsRememberedAndFailsLaterWithoutTraffic) {
    testsupport::SimConfig config;
    config.personality = SimPersonality::Hidpp10;
    makeUndiscovered(config);
    EXPECT_EQ(failure(device->feature_by_id_async(0x0003)), ErrorCode::NotHpp20);
    EXPECT_EQ(device->feature_protocol(), FeatureProtocol::Hpp10);
    const std::size_t sent = sim->requests().size();
    EXPECT_EQ(failure(device->feature_by_id_async(0x0003)), ErrorCode::NotHpp20);
    EXPECT_EQ(device->feature_count(), 0u);
    EXPECT_EQ(devio::errcode, ErrorCode::NotHpp20);
    EXPECT_TRUE(device->features().empty());
    EXPECT_EQ(sim->requests().size(), sent);
}

TEST_F(DeviceFeaturesTest, UnansweredProbeDecidesNothingAndTheNextRequestProbesAgain) {
    makeUndiscovered();
    device->set_retries(9, 0, 0);
    // Only the first probe's answer is held. Its wait is expired by hand, so the lookup ends with
    // NoResponse without real time passing.
    sim->injectNext(SimFault::hold(), 1, targetSw());
    auto first = device->feature_by_id_async(0x0001);
    ASSERT_TRUE(timeOutHeldAnswer());
    EXPECT_EQ(failure(std::move(first)), ErrorCode::NoResponse);
    // A protocol of 0 means undecided, so the next lookup sends a second probe, and that one is
    // answered normally.
    EXPECT_EQ(static_cast<int>(device->feature_protocol()), 0);
    EXPECT_NE(device->feature_by_id(0x0001), nullptr);
    EXPECT_EQ(sim->requestCount(targetSw()), 2u);
    EXPECT_EQ(device->feature_protocol(), FeatureProtocol::Hpp20);
}

// Both lookups are started before either resolves. Both get the same object, and features_found
// holds only Root and FeatureSet, so the second probe's Root was not stored twice.
TEST_F(DeviceFeaturesTest, TwoFirstRequestsBothProbeAndOneRootIsStored) {
    makeUndiscovered();
    auto first = device->feature_by_id_async(0x0001);
    auto second = device->feature_by_id_async(0x0001);
    const auto a = devio::get_and_catch(std::move(first));
    const auto b = devio::get_and_catch(std::move(second));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    const auto found = device->features_found();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->id(), 0x0000);
    EXPECT_EQ(device->feature_by_id(0x0000), found[0]);
}

TEST_F(DeviceFeaturesTest, AbsentFeatureIsRememberedByLookupsButAskedAgainByLoading) {
    makeUndiscovered();
    // Counts Root function 0 requests, which are the GetFeature calls that map an id to an index.
    const auto asks = [&] { return sim->requestCount(sim->featureCall(0x0000, 0)); };
    EXPECT_EQ(failure(device->feature_by_id_async(0x4321)), ErrorCode::FeatureNotPresent);
    const std::size_t asked = asks();
    EXPECT_EQ(failure(device->feature_by_id_async(0x4321)), ErrorCode::FeatureNotPresent);
    EXPECT_EQ(asks(), asked);
    // load_feature with Cached::No skips the remembered absence and sends one more GetFeature,
    // whereas the second lookup by id sent none.
    EXPECT_EQ(failure(device->load_feature(0x4321, devio::Cached::No)), ErrorCode::FeatureNotPresent);
    EXPECT_EQ(asks(), asked + 1);
}

TEST_F(DeviceFeaturesTest, IdAnsweredWithAnIndexAlreadyHeldGetsThatIndexsObject) {
    makeUndiscovered();
    sim->addFeature(0x1111);
    const auto held = device->feature_by_id(0x1111);
    ASSERT_NE(held, nullptr);
    // Every GetFeature is now answered with index 2, the first payload byte. Index 2 already holds
    // 0x1111, so the lookup of 0x2222 returns that same object.
    sim->onFeature(0x0000, 0, [](const testsupport::Report&) {
        return testsupport::SimReply::ok({2, 0, 0});
    });
    const auto other = device->feature_by_id(0x2222);
    EXPECT_EQ(other, held);
    EXPECT_EQ(other->id(), 0x1111);
}

TEST_F(DeviceFeaturesTest, IndexWithinTheCountLoadsAndTheCountItselfFailsWithoutAsking) {
    makeUndiscovered();
    addFeatures(10);
    // 12 = Root + FeatureSet + the 10 added features. The valid indices are therefore 0..11, and
    // index 12 is rejected from the count alone, without a FeatureSet request.
    EXPECT_EQ(device->feature_count(), 12u);
    const auto last = device->feature_by_index(11);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->id(), 0x1009);
    EXPECT_EQ(last->feature_index(), 11);
    EXPECT_EQ(failure(device->feature_by_index_async(12)), ErrorCode::FeatureNotPresent);
    EXPECT_EQ(sim->requestCount(getFeatureId(12)), 0u);
}

TEST_F(DeviceFeaturesTest, OnceAllAreLoadedUnknownIdsAndIndicesFailWithoutTraffic) {
    makeUndiscovered();
    addFeatures(2);
    // features() loads all four (Root, FeatureSet and the two added). After that, unknown ids and
    // indices are settled from the tables, with no traffic.
    ASSERT_EQ(device->features().size(), 4u);
    const std::size_t sent = sim->requests().size();
    EXPECT_EQ(failure(device->feature_by_id_async(0x9999)), ErrorCode::FeatureNotPresent);
    EXPECT_EQ(failure(device->feature_by_index_async(40)), ErrorCode::FeatureNotPresent);
    EXPECT_EQ(sim->requests().size(), sent);
}

TEST_F(DeviceFeaturesTest, VerrinDeviceGetsItsRootAPingAndVerrinErrors) {
    testsupport::SimConfig config;
    // With this configuration, the probe settles on Verpp, as the assertions below check, and the
    // root made is the Verrin class.
    config.feature_protocol = 3;
    makeUndiscovered(config);
    ASSERT_TRUE(devio::get_and_catch(device->load_feature_root()));
    EXPECT_EQ(device->feature_protocol(), FeatureProtocol::Verpp);
    const auto root = device->feature_by_index(0);
    EXPECT_NE(std::dynamic_pointer_cast<devio::Feature0000VerrinRoot>(root), nullptr);

    const std::size_t before = sim->requests().size();
    Bytes response;
    // The raw command for index 1 makes the Device write two requests. The first is a Root
    // function 1 ping; the second is the command itself, with byte 2 equal to 0x01.
    ASSERT_EQ(outcome(sendOne({0x10, 0xFF, 0x01, 0x01}), &response), ErrorCode::Success);
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_TRUE(sim->featureCall(0x0000, 1)(requests[before])); // the ping
    EXPECT_EQ(requests[before + 1][2], 0x01);

    // Under Verpp, the same error report is mapped to a Verpp error code rather than to a HID++
    // 2.0 one.
    sim->injectNext(SimFault::errorReport(0x01), 1, sim->featureCall(0x0000, 0));
    EXPECT_EQ(failure(device->feature_by_id_async(0x2222)), ErrorCode::VerppInvalidFeature);
}

TEST_F(DeviceFeaturesTest, FoundObjectOfAnotherInterfaceIsACastFailure) {
    testsupport::DevioTraceCapture trace;
    makeUndiscovered();
    // Putting kMismatchedId in the simulated table lets the lookup by type find and create the
    // plain Feature, so the failure comes from the cast and not from absence.
    sim->addFeature(kMismatchedId);
    EXPECT_EQ(failure(device->feature_async<IMismatched>()), ErrorCode::Failure);
    EXPECT_STREQ(devio::errcode_str.c_str(), "cannot cast feature to proper type");
    EXPECT_EQ(device->feature<IMismatched>(), nullptr);
    EXPECT_EQ(devio::errcode, ErrorCode::Failure);
    // The trace names the created object's type by its mangled name, which is that of
    // devio::Feature.
    EXPECT_NE(trace.text().find("cannot cast feature type N5devio7FeatureE"), std::string::npos);
}

TEST_F(DeviceFeaturesTest, AbsentFeatureOfATypeIsAnEmptyPointerWithoutCastTrace) {
    testsupport::DevioTraceCapture trace;
    makeUndiscovered();
    // The id is not in the table, so the lookup fails before any cast. errcode shows
    // FeatureNotPresent, and the trace has no cast message.
    EXPECT_EQ(device->feature<testsupport::IRecordingFeature>(), nullptr);
    EXPECT_EQ(devio::errcode, ErrorCode::FeatureNotPresent);
    EXPECT_EQ(trace.text().find("cannot cast"), std::string::npos);
}

TEST_F(DeviceFeaturesTest, TypeRegisteredOnlyForTheOtherProtocolIsNotPresentAfterTheProbe) {
    testsupport::SimConfig config;
    config.feature_protocol = 3;
    makeUndiscovered(config);
    // The recording feature's class does not apply once the probe has chosen Verpp, so it counts
    // as absent. The probe is sent only once.
    EXPECT_EQ(failure(device->feature_async<testsupport::IRecordingFeature>()), ErrorCode::FeatureNotPresent);
    EXPECT_EQ(sim->requestCount(targetSw()), 1u);
    // The FeatureSet object made in the same session carries the Verpp protocol.
    const auto feature_set = device->feature<devio::IFeature0001FeatureSet>();
    EXPECT_EQ(std::dynamic_pointer_cast<devio::Feature>(feature_set)->feature_protocol(),
              FeatureProtocol::Verpp);
}

// A lookup answered after the Device forgot its features (as a firmware change makes it) fails and
// leaves the fresh tables alone: the next lookup of that interface asks again and finds its class.
TEST_F(DeviceFeaturesTest, LookupAnsweredAfterAForgetStoresNothingInTheFreshTables) {
    constexpr std::uint16_t kNameId = 0x0005;
    // Matches the Root GetFeature that asks for id 0x0005: bytes 4 and 5 carry the id's high byte
    // and low byte.
    const auto getName = [this] {
        auto call = sim->featureCall(0x0000, 0);
        return SimFilter([call](const testsupport::Report& r) {
            return call(r) && r.size() > 5 && r[4] == 0x00 && r[5] == kNameId;
        });
    };
    struct Case {
        const char* name;
        std::function<SimFilter()> asked;
        std::function<devio::future<std::shared_ptr<IFeature>>()> lookup;
    };
    // The first case raises GetFeature for 0x0005 while the lookup by type runs discovery. The
    // second asks FeatureSet for index 2, which holds 0x0005, since the count is 3 (Root,
    // FeatureSet, name).
    const Case cases[] = {
        {"by id, during discovery", getName,
         [this] { return device->feature_by_type_async(typeid(devio::IFeature0005DeviceNameType)); }},
        {"by index", [this] { return getFeatureId(2); },
         [this] {
             EXPECT_EQ(device->feature_count(), 3u);
             return device->feature_by_index_async(2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeUndiscovered();
        // addFeature returns the index that the simulator assigned.
        ASSERT_EQ(sim->addFeature(kNameId), 2);
        // The matching request is held unanswered. forget then clears the tables while the lookup
        // is waiting, and the held answer is only released afterwards, so it arrives for tables
        // that no longer exist.
        sim->injectNext(SimFault::hold(), 1, c.asked());
        auto raced = c.lookup();
        ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
        ASSERT_TRUE(device->forget(nullptr));
        ASSERT_EQ(sim->releaseHeld(), 1u);
        EXPECT_EQ(failure(std::move(raced)), ErrorCode::FwVersionChanged);

        // This lookup sends its own request and stores a new HID++ 2.0 object, which shows that
        // the late answer left nothing behind.
        const auto name = device->feature<devio::IFeature0005DeviceNameType>();
        ASSERT_NE(name, nullptr) << devio::errcode_str;
        EXPECT_EQ(std::dynamic_pointer_cast<devio::Feature>(name)->feature_protocol(), FeatureProtocol::Hpp20);
    }
}

TEST_F(DeviceFeaturesTest, EnumerationAsksEachMissingIndexInTurnOnce) {
    struct Case {
        int extra;
        std::vector<int> asked;
    };
    // With no extra features, only indices 0 and 1 are known and FeatureSet is never asked. With
    // 10 extra, each of indices 2..11 is asked exactly once, in order.
    const Case cases[] = {{0, {}}, {10, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        makeUndiscovered();
        addFeatures(c.extra);
        const auto found = device->features();
        ASSERT_EQ(found.size(), static_cast<std::size_t>(c.extra + 2));
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i]->feature_index(), static_cast<int>(i));
        }
        EXPECT_EQ(askedIndices(), c.asked);

        // A second enumeration returns the same objects and writes nothing.
        const std::size_t sent = sim->requests().size();
        EXPECT_EQ(device->features(), found);
        EXPECT_EQ(sim->requests().size(), sent);
    }
}

TEST_F(DeviceFeaturesTest, EnumerationStoppedByAFailureGoesOnFromThereNextTime) {
    makeUndiscovered();
    addFeatures(10);
    // Only the first request for index 5 fails. Enumeration stops there, having stored indices
    // 0..4, which gives the 5 found.
    sim->injectNext(SimFault::errorReport(0x04), 1, getFeatureId(5));
    EXPECT_EQ(failure(device->features_async()), ErrorCode::Hpp20HwError);
    EXPECT_EQ(askedIndices(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(device->features_found().size(), 5u);

    ASSERT_EQ(device->features().size(), 12u);
    // The next enumeration restarts at index 5, so 5 is asked again, followed by 6..11, for 12
    // features in all.
    EXPECT_EQ(askedIndices(), (std::vector<int>{2, 3, 4, 5, 5, 6, 7, 8, 9, 10, 11}));
}

// Input path: what each report is classified as and which handlers of a loaded feature get it.
TEST_F(DeviceFeaturesTest, ReportsReachTheLoadedFeatureTheyBelongTo) {
    using testsupport::FeatureCall;
    // The payloads that handlers receive are 16 bytes long, so the expected values are padded with
    // zeros to match.
    const auto padded = [](Bytes payload) {
        payload.resize(16, 0);
        return payload;
    };
    struct Case {
        const char* name;
        std::function<void(devio::Device&)> before;
        Bytes report;
        IIDevice::ReportType type;
        std::vector<FeatureCall> delivered; // to the feature's handler and to its subscriber alike
    };
    // In the expected calls, the two numbers are the function and software id from byte 3: 0x30
    // gives 3 and 0, and 0x25 gives 2 and 5. 0x41 is function 4 with software id 1, the same as
    // the command sent below, so it counts as a late answer.
    const Case cases[] = {
        {"notification",
         {},
         {0x11, 0xFF, 0x02, 0x30, 0xAB},
         IIDevice::ReportType::Notification,
         {{"report", 3, 0, padded({0xAB})}}},
        {"notification while the session is inactive",
         [](devio::Device& d) { d.onActiveChanged(false); },
         {0x11, 0xFF, 0x02, 0x30, 0xAB},
         IIDevice::ReportType::Notification,
         {}},
        {"another program's response",
         {},
         {0x11, 0xFF, 0x02, 0x25, 0x01},
         IIDevice::ReportType::Unexpected,
         {{"unexpected", 2, 5, padded({0x01})}}},
        {"another program's response to an unknown index",
         {},
         {0x11, 0xFF, 0x09, 0x25},
         IIDevice::ReportType::Unexpected,
         {}},
        {"another program's ping answer",
         {},
         {0x11, 0xFF, 0x00, 0x13, 0x04, 0x00, 0x00},
         IIDevice::ReportType::Unexpected,
         {}},
        {"a late answer to our last command",
         {},
         {0x11, 0xFF, 0x02, 0x41, 0x42},
         IIDevice::ReportType::Unexpected,
         {{"unexpected", 4, 1, padded({0x42})}}},
        {"a HID++ 1.0 device",
         [](devio::Device& d) { d.set_feature_protocol(FeatureProtocol::Hpp10); },
         {0x11, 0xFF, 0x02, 0x30, 0xAB},
         IIDevice::ReportType::Unexpected,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeUndiscovered();
        // The recording feature gets index 2, and its function 4 is answered with 0x42.
        sim->addFeature(RecordingFeature::kId);
        sim->onFeature(RecordingFeature::kId, 4,
                       [](const testsupport::Report&) { return testsupport::SimReply::ok({0x42}); });
        auto feature =
            std::dynamic_pointer_cast<RecordingFeature>(device->feature_by_id(RecordingFeature::kId));
        ASSERT_NE(feature, nullptr);
        ASSERT_EQ(feature->feature_index(), 2);
        // Our last command: function 4 of the feature, answered.
        ASSERT_EQ(feature->send(4, {}, devio::Cached::No, {}, {}, 0, devio::RequestOptions::None).get(),
                  padded({0x42}));
        testsupport::FeatureReportRecorder subscriber;
        // The immediate executor delivers to the subscriber during onReadHandler, so its calls can
        // be read right after.
        subscriber.subscribe(feature, devio::safe_executor(devio::immediate().get_executor_impl()));
        if (c.before) {
            c.before(*device);
        }
        EXPECT_EQ(device->onReadHandler(c.report, 0), c.type);
        EXPECT_EQ(feature->calls(), c.delivered);
        EXPECT_EQ(subscriber.calls(), c.delivered);
        // None of these reports changes the software id of the test's last command, which stays 1.
        EXPECT_EQ(device->swid(), 1u);
    }
}

} // namespace
} // namespace devicetest
