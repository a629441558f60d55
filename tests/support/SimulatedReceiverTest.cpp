#include "support/SimulatedReceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devio/Source/DevioException.h"

using namespace testsupport;

namespace {

devio::ErrorCode outcomeOf(devio::future<void> result) {
    devio::get_and_catch(std::move(result));
    return devio::errcode;
}

TEST(SimulatedReceiver, SlotSetsAndClearsTheSoftwarePresentBitOnceInWireOrder) {
    auto receiver = std::make_shared<SimulatedReceiver>();
    auto sim = std::make_shared<SimulatedHidppDevice>();
    auto slot = receiver->pair(sim);
    EXPECT_EQ(slot->bus_type(), devio::BusType::Ombrix);
    sim->noteRequest({0x10, 0xFF, 0x00, 0x1B}); // stands for the device's own traffic between

    EXPECT_EQ(outcomeOf(slot->set_configured_async()), devio::ErrorCode::Success);
    EXPECT_EQ(outcomeOf(slot->set_configured_async()), devio::ErrorCode::Success);
    EXPECT_TRUE(receiver->softwarePresent());
    EXPECT_EQ(outcomeOf(slot->shutdown_async()), devio::ErrorCode::Success);
    EXPECT_EQ(outcomeOf(slot->shutdown_async()), devio::ErrorCode::Success);
    EXPECT_FALSE(receiver->softwarePresent());

    EXPECT_EQ(sim->requests(), (std::vector<Report>{{0x10, 0xFF, 0x00, 0x1B},
                                                    SimulatedReceiver::kSetSoftwarePresent,
                                                    SimulatedReceiver::kClearSoftwarePresent}));
}

TEST(SimulatedReceiver, SlotOfAGoneReceiverFailsWithDeviceRemoved) {
    auto receiver = std::make_shared<SimulatedReceiver>();
    auto sim = std::make_shared<SimulatedHidppDevice>();
    auto slot = receiver->pair(sim);
    receiver.reset();
    EXPECT_EQ(outcomeOf(slot->set_configured_async()), devio::ErrorCode::DeviceRemoved);
    EXPECT_EQ(outcomeOf(slot->shutdown_async()), devio::ErrorCode::DeviceRemoved);
    EXPECT_TRUE(sim->requests().empty());
}

TEST(SimulatedReceiver, IsTheBusOfItsSlotsNumberedInPairingOrder) {
    auto receiver = std::make_shared<SimulatedReceiver>();
    auto first = receiver->pair(std::make_shared<SimulatedHidppDevice>());
    auto second = receiver->pair(std::make_shared<SimulatedHidppDevice>());
    EXPECT_EQ(first->slot(), 1);
    EXPECT_EQ(second->slot(), 2);
    EXPECT_EQ(first->bus().get(), static_cast<devio::IHardwareBus*>(receiver.get()));
    EXPECT_EQ(receiver->devices().size(), 2u);
    second.reset();
    EXPECT_EQ(receiver->devices().size(), 1u);
}

} // namespace
