// The combiner bus: grouping pieces into devices, announcing them whole, passing the rest through.

#include "devio/Source/CombinerBus.h"

#include "devio/Source/DevioException.h"
#include "tests/devio/Source/CombinerFixture.h"

namespace devio::test {
namespace combiner_bus_test {

using CombinerBusTest = CombinerFixture;
using Paths = std::vector<std::string>;

TEST_F(CombinerBusTest, ADeviceIsAnnouncedOnceItsLastPieceArrivesAndWithdrawnWithItsFirstLoss) {
    const auto first = piece(1, 3);
    const auto second = piece(2, 3);
    // With only piece 1 listed nothing is announced and the combiner lists nothing.
    inner->setDevices({first});
    inner->plug(first);
    settle();
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(recorder.count(), 0u);

    inner->setDevices({first, second});
    inner->plug(second);
    settle();
    // The second piece completes the device, so phys/1 is announced once and listed.
    EXPECT_EQ(recorder.events(), (Paths{"+phys/1"}));
    EXPECT_EQ(listed(), (Paths{"phys/1"}));
    EXPECT_EQ(recorder.count(), 1u); // listing again announces nothing

    recorder.clear();
    inner->setDevices({first});
    inner->unplug(second);
    settle();
    // Losing piece 2 passes its own unplug through first, then withdraws phys/1; losing piece 1
    // afterwards only passes through its unplug.
    EXPECT_EQ(recorder.events(), (Paths{"-phys/1/2", "-phys/1"}));
    recorder.clear();
    inner->setDevices({});
    inner->unplug(first);
    settle();
    EXPECT_EQ(recorder.events(), (Paths{"-phys/1/1"}));
    EXPECT_TRUE(listed().empty());
}

TEST_F(CombinerBusTest, SingleCompletePiecesPassThroughBehindTheWholeCombinedDevices) {
    const auto single = testsupport::SimulatedHardwareDevice::create(std::make_shared<testsupport::SimulatedHidppDevice>());
    inner->setDevices({single, piece(1, 3, 20, "phys/0"), piece(2, 3, 20, "phys/0")});
    EXPECT_EQ(listed(), (Paths{single->path(), "phys/0"}));
    EXPECT_EQ(listed(), (Paths{"phys/0", single->path()}));
    // The merge announced phys/0 once, though the list was read twice.
    EXPECT_EQ(recorder.events(), (Paths{"+phys/0"}));
    inner->plug(single);
    inner->unplug(single);
    inner->powerChange(true);
    settle();
    // Plug, unplug and power changes of a device that is not combined pass straight through, in
    // order.
    EXPECT_EQ(recorder.events(), (Paths{"+phys/0", testsupport::marked('+', single->path()),
                                        testsupport::marked('-', single->path()), "power 0"}));
}

// What the device manager relies on to take the combiner's devices away with it.
TEST_F(CombinerBusTest, EachDeviceItHandsOnNamesItOrTheBusItPassesThrough) {
    const auto single = piece(2, 2, 20, "usb/single");
    const auto first = piece(1, 3);
    const auto second = piece(2, 3);
    // Every piece names the inner bus, so owners can be compared with it.
    for (const auto& device : {single, first, second}) {
        device->setBus(inner);
    }
    inner->setDevices({first, second, single});
    const auto owners = on_jobs([this] {
        std::vector<std::shared_ptr<IHardwareBus>> named;
        for (const auto& device : combiner->devices()) {
            named.push_back(device->bus());
        }
        return named;
    });
    const std::shared_ptr<IHardwareBus> itself = combiner;
    // The combined device from first and second names the combiner, while the single piece keeps
    // naming the inner bus.
    EXPECT_EQ(owners, (std::vector<std::shared_ptr<IHardwareBus>>{itself, inner}));
    EXPECT_EQ(combiner->passed_through_bus(), inner);
}

TEST_F(CombinerBusTest, AnErrorLeftByTheInnerListEmptiesTheListAndIsReportedFromAPlug) {
    const auto first = piece(1, 3);
    const auto second = piece(2, 3);
    inner->setDevices({first, second});
    inner->setDevicesRecord(ErrorCode::Failure);
    // Runs on the job queue so the size and errcode are read on the thread where devices() ran.
    const auto outcome = on_jobs([this] {
        const auto devices = combiner->devices();
        return std::make_pair(devices.size(), errcode);
    });
    EXPECT_EQ(outcome.first, 0u);
    EXPECT_EQ(outcome.second, ErrorCode::Failure);
    // The inner list failed with Failure, and the combiner answers with an empty list carrying
    // that error. The merge still ran, so phys/1 was announced.
    EXPECT_EQ(recorder.events(), (Paths{"+phys/1"})); // the merge itself happened

    inner->setDevices({piece(1, 3, 20, "phys/2")});
    inner->plug(inner->listed()[0]);
    settle();
    // The error left in the record during the later plug is passed on as unreported, under
    // CombinerBus::onPlug.
    EXPECT_EQ(manager->unreported(), (Paths{"CombinerBus::onPlug"}));
}

TEST_F(CombinerBusTest, OnlyAListingOrASubscriberMakesItFollowTheInnerBus) {
    // A combiner that has neither been listed nor subscribed to does not subscribe to the inner
    // bus.
    auto quiet = std::make_shared<CombinerBus>(manager, inner);
    EXPECT_EQ(inner->subscriptions_total(), 1); // the fixture's combiner has a subscriber
    PlugRecorder second;
    second.subscribe(combiner, safe_executor(immediate().get_executor_impl()));
    // A second subscriber to the fixture's combiner adds no inner subscription.
    EXPECT_EQ(inner->subscriptions_total(), 1);
    on_jobs([&] { return quiet->devices().size(); });
    // Listing the quiet combiner makes it follow the inner bus too.
    EXPECT_EQ(inner->subscriptions_total(), 2);
}

} // namespace combiner_bus_test
} // namespace devio::test
