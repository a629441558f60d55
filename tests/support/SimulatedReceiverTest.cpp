/*
 * Tests of the simulated receiver. It writes its software-present bit once per change on the
 * asking slot's wire, in order with that device's other requests. A receiver that has gone makes
 * its slots fail with DeviceRemoved and write nothing. Slots are numbered in pairing order with
 * the receiver as their bus. A request to a slot's device index is routed to the placed device or
 * refused with the receiver's 0x8F error.
 */
#include "support/SimulatedReceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "devio/Source/DevioException.h"
#include "support/Eventually.h"

namespace simulated_receiver_test {

using namespace testsupport;

// Returns devio::errcode as it stands once get_and_catch has taken the future, so each check
// compares an error code instead of catching an exception.
devio::ErrorCode outcomeOf(devio::future<void> result) {
    devio::get_and_catch(std::move(result));
    return devio::errcode;
}

TEST(SimulatedReceiver, SlotSetsAndClearsTheSoftwarePresentBitOnceInWireOrder) {
    auto receiver = std::make_shared<SimulatedReceiver>();
    auto sim = std::make_shared<SimulatedHidppDevice>();
    auto slot = receiver->pair(sim);
    EXPECT_EQ(slot->bus_type(), devio::BusType::Ombrix);
    // Recorded as a request sent before the bit writes, so the expected list below shows that the
    // receiver's writes land after it on this same wire.
    sim->noteRequest({0x10, 0xFF, 0x00, 0x1B}); // stands for the device's own traffic between

    EXPECT_EQ(outcomeOf(slot->set_configured_async()), devio::ErrorCode::Success);
    // Once the bit is set, the second set writes nothing, so only one kSetSoftwarePresent may
    // appear.
    EXPECT_EQ(outcomeOf(slot->set_configured_async()), devio::ErrorCode::Success);
    EXPECT_TRUE(receiver->softwarePresent());
    EXPECT_EQ(outcomeOf(slot->shutdown_async()), devio::ErrorCode::Success);
    // The bit is already clear here, so this clear writes nothing either.
    EXPECT_EQ(outcomeOf(slot->shutdown_async()), devio::ErrorCode::Success);
    EXPECT_FALSE(receiver->softwarePresent());

    // Exactly one set and one clear, both after the noted request, in wire order.
    EXPECT_EQ(sim->requests(), (std::vector<Report>{{0x10, 0xFF, 0x00, 0x1B},
                                                    SimulatedReceiver::kSetSoftwarePresent,
                                                    SimulatedReceiver::kClearSoftwarePresent}));
}

TEST(SimulatedReceiver, SlotOfAGoneReceiverFailsWithDeviceRemoved) {
    auto receiver = std::make_shared<SimulatedReceiver>();
    auto sim = std::make_shared<SimulatedHidppDevice>();
    auto slot = receiver->pair(sim);
    // This is the only reference, so the receiver is gone: the slot must fail without sending
    // anything on the device's wire.
    receiver.reset();
    EXPECT_EQ(outcomeOf(slot->set_configured_async()), devio::ErrorCode::DeviceRemoved);
    EXPECT_EQ(outcomeOf(slot->shutdown_async()), devio::ErrorCode::DeviceRemoved);
    EXPECT_TRUE(sim->requests().empty());
}

TEST(SimulatedReceiver, IsTheBusOfItsSlotsNumberedInPairingOrder) {
    auto receiver = std::make_shared<SimulatedReceiver>();
    auto first = receiver->pair(std::make_shared<SimulatedHidppDevice>());
    auto second = receiver->pair(std::make_shared<SimulatedHidppDevice>());
    EXPECT_EQ(first->slot(), 0);
    EXPECT_EQ(second->slot(), 1);
    // The slot's bus is the receiver itself, seen through its IHardwareBus base.
    EXPECT_EQ(first->bus().get(), static_cast<devio::IHardwareBus*>(receiver.get()));
    EXPECT_EQ(receiver->devices().size(), 2u);
    // devices() lists only slots someone still holds, so dropping the second leaves one.
    second.reset();
    EXPECT_EQ(receiver->devices().size(), 1u);
}

// Requests to a slot's device index reach its device, whose answer comes back on the receiver's
// link; an empty slot, or one whose link is down, answers with the receiver's error report.
TEST(SimulatedReceiver, RoutesSlotRequestsAndRefusesUnreachableSlots) {
    struct Row {
        const char* name;
        bool placed;
        bool up;
        Report answer;
    };
    // Slot i answers at device index i + 1, so index 0x03 targets slot 2; byte 6 (0x5A) marks the
    // request so its answer can be recognised.
    const Report ping{0x10, 0x03, 0x00, 0x1A, 0x00, 0x00, 0x5A};
    // The receiver's refusal echoes the request's sub-id and register and carries kUnreachable as
    // the error code.
    const Report refused{0x10, 0x03, 0x8F, 0x00, 0x1A, SimulatedReceiver::kUnreachable, 0x00};
    const std::vector<Row> rows = {
        {"paired and reachable", true, true, {}},
        {"link down", true, false, refused},
        {"empty slot", false, true, refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto receiver = std::make_shared<SimulatedReceiver>();
        std::mutex mutex;
        std::vector<Report> heard;
        receiver->wire().setListener({[&](const Report& report) {
                                          std::lock_guard lock(mutex);
                                          heard.push_back(report);
                                      },
                                      {}});
        ASSERT_TRUE(receiver->wire().open());
        if (row.placed) {
            // Slot 2, to match the device index 0x03 of the ping.
            receiver->place(2, 0x4071);
            if (!row.up) {
                receiver->link(2, false);
            }
        }
        receiver->wire().write(ping);
        // The link-down announcement may come first.
        Report answer;
        ASSERT_TRUE(testsupport::eventually([&] {
            std::lock_guard lock(mutex);
            for (const auto& report : heard) {
                // Skips the 0x41 link notifications and keeps the last other report, so an early
                // link-down announcement is not taken as the answer.
                if (report[2] != 0x41) {
                    answer = report;
                }
            }
            return !answer.empty();
        }));
        if (row.answer.empty()) {
            // A routed answer comes from the device as a long report (0x11) with the ping's index
            // and address; byte 6 still carries 0x5A.
            EXPECT_EQ(Report(answer.begin(), answer.begin() + 4), (Report{0x11, 0x03, 0x00, 0x1A}));
            EXPECT_EQ(answer[6], 0x5A);
        } else {
            EXPECT_EQ(answer, row.answer);
        }
    }
}

} // namespace simulated_receiver_test
