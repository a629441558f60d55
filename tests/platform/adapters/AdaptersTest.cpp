/*
 * Checks that a fake adapter source, installed as the process-wide Adapters instance, passes
 * change events to its subscribers. A subscriber that stays hears both fires. One that
 * unsubscribes hears only the first. Firing after the third subscriber's only shared pointer is
 * released must not fail. A second case subscribes to the instance made after a Reset and resets
 * it again; it passes if that start and teardown return.
 */
#include "platform/adapters/Adapters.h"

#include <gtest/gtest.h>

#include "support/FakeAdapters.h"

namespace adapters_test {

using namespace thekogans::stream;

class Recorder : public AdaptersEvents {
public:
    void OnAdaptersAdapterAdded(const AdapterAddresses&) override { ++added; }
    void OnAdaptersAdapterDeleted(const AdapterAddresses&) override { ++deleted; }
    void OnAdaptersAdapterChanged(const AdapterAddresses&, const AdapterAddresses& after) override {
        ++changed;
        name = after.name;
    }
    int added = 0, deleted = 0, changed = 0;
    std::string name;
};

TEST(Adapters, SubscribersHearChangesUntilTheyLeaveOrEnd) {
    auto adapters = testsupport::FakeAdapters::install();
    ASSERT_EQ(Adapters::Instance(), adapters);
    auto staying = std::make_shared<Recorder>();
    auto leaving = std::make_shared<Recorder>();
    auto ending = std::make_shared<Recorder>();
    adapters->Subscribe(staying);
    adapters->Subscribe(leaving);
    adapters->Subscribe(ending);
    adapters->fire();
    adapters->Unsubscribe(*leaving);
    ending.reset();
    adapters->fire();
    EXPECT_EQ(staying->changed, 2);
    // The name comes from the after-state of the latest change.
    EXPECT_EQ(staying->name, "test0");
    EXPECT_EQ(leaving->changed, 1);
    Adapters::Reset();
}

TEST(Adapters, RtnetlinkProducerStartsAndEnds) {
    Adapters::Reset();
    auto subscriber = std::make_shared<Recorder>();
    Adapters::Instance()->Subscribe(subscriber);
    Adapters::Reset();
    SUCCEED();
}

} // namespace adapters_test
