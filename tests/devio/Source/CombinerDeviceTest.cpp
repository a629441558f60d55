// The combined device: wholeness, write routing, merged events, and its pieces changing while
// subscribers come and go.

#include "devio/Source/CombinerDevice.h"

#include <atomic>
#include <thread>

#include "devio/Source/DevioException.h"
#include "support/HidEventRecorder.h"
#include "tests/devio/Source/CombinerFixture.h"

namespace devio::test {
namespace combiner_device_test {

using CombinerDeviceTest = CombinerFixture;
using Pieces = std::vector<std::shared_ptr<testsupport::SimulatedHardwareDevice>>;

// Builds the combined device from the first piece and then adds the rest in list order.
// `pieces.at(0)` throws std::out_of_range on an empty list, so every caller passes at least one
// piece.
std::shared_ptr<CombinerDevice> combined(const std::shared_ptr<CombinerBus>& bus, const Pieces& pieces) {
    auto device = std::make_shared<CombinerDevice>(bus, pieces.at(0));
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        device->add_piece(pieces[i]);
    }
    return device;
}

// Blocks on the write's future. Success becomes ErrorCode::Success and a DevioException becomes
// its status code; any other exception leaves this helper and fails the test.
ErrorCode outcome(future<void> written) {
    try {
        written.get();
        return ErrorCode::Success;
    } catch (const DevioException& failure) {
        return failure.status().code();
    }
}

// Each piece is numbered by `values` and carries `mask` as its expected piece mask. The device
// counts as whole once the OR of its piece numbers covers that mask, in any order. For example,
// {1, 4} under mask 5 gives 1|4 = 5, which is whole, while {1, 2} under 5 gives 3 and leaves bit 4
// uncovered.
TEST_F(CombinerDeviceTest, IsWholeWhenItsPiecesCoverTheFirstPiecesMask) {
    struct Case {
        std::vector<int> values;
        int mask;
        bool whole;
    };
    // Reading the rows: a single piece 1 cannot cover 3; {2, 1} shows that the order in which
    // pieces are added makes no difference.
    const Case cases[] = {
        {{1}, 3, false}, {{1, 2}, 3, true}, {{1, 4}, 5, true}, {{1, 2}, 5, false}, {{2, 1}, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.mask << " pieces " << c.values.size() << " second "
                                          << c.values.back());
        Pieces pieces;
        for (const int value : c.values) {
            pieces.push_back(piece(value, c.mask));
        }
        auto device = combined(combiner, pieces);
        EXPECT_EQ(device->whole(), c.whole);
        // The test expects remove_piece to return true only when the removed piece was the only
        // one. Losing the second piece of a pair always leaves the device not whole, because every
        // two-piece row needs both pieces.
        EXPECT_EQ(device->remove_piece(pieces.back()), pieces.size() == 1);
        if (pieces.size() > 1) {
            EXPECT_FALSE(device->whole());
        }
    }
}

// The first piece accepts writes of up to 7 bytes and the second up to 20. A 7-byte report reaches
// only the first piece and a 20-byte report only the second. A 21-byte report fits neither, so it
// fails with WriteExceedsCollectionSize and no request reaches either simulator.
TEST_F(CombinerDeviceTest, AWriteGoesToTheLowestPieceThatCarriesIt) {
    const auto short_collection = piece(1, 3, 7);
    const auto long_collection = piece(2, 3, 20);
    for (const auto& p : {short_collection, long_collection}) {
        // Both pieces are opened before combining so that writes reach their simulators.
        p->open();
    }
    auto device = combined(combiner, {short_collection, long_collection});
    struct Case {
        std::size_t size;
        ErrorCode code;
        std::size_t to_short;
        std::size_t to_long;
    };
    const Case cases[] = {{7, ErrorCode::Success, 1, 0}, {20, ErrorCode::Success, 0, 1},
                          {21, ErrorCode::WriteExceedsCollectionSize, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The request counts are taken before each write so that each row checks only the requests
        // its own write sent.
        const auto short_before = short_collection->sim().requests().size();
        const auto long_before = long_collection->sim().requests().size();
        std::vector<Byte> report(c.size, 0x00);
        report[0] = 0x11;
        report[1] = 0xFF;
        EXPECT_EQ(outcome(device->write(report, false)), c.code);
        EXPECT_EQ(short_collection->sim().requests().size() - short_before, c.to_short);
        EXPECT_EQ(long_collection->sim().requests().size() - long_before, c.to_long);
    }
    // After the loop, the thread's last error still holds the failure of the oversize write, which
    // was the last row.
    EXPECT_EQ(errcode, ErrorCode::WriteExceedsCollectionSize);
}

// Each piece's disconnect gives its own onDisconnect, two in all. The reconnect of the second
// piece alone gives nothing, and onConnect comes only once the first piece is back too.
TEST_F(CombinerDeviceTest, ConnectsOnlyWithItsLastPieceAndDisconnectsWithEach) {
    const auto first = piece(1, 3);
    const auto second = piece(2, 3);
    auto device = combined(combiner, {first, second});
    testsupport::HidEventRecorder events;
    events.listen(device);
    first->sim().disconnect(false);
    second->sim().disconnect(false);
    second->sim().reconnect(true);
    // The test waits for the second piece to go idle so that its reconnect is fully handled before
    // the first piece's. This fixes which reconnect is the last one.
    ASSERT_TRUE(second->sim().waitUntilIdle());
    first->sim().reconnect(true);
    ASSERT_TRUE(testsupport::eventually([&] { return events.count("onConnect") == 1; }));
    EXPECT_EQ(events.events(), (std::vector<std::string>{"onDisconnect", "onDisconnect", "onConnect"}));
}

// While the device has a Read subscriber, a piece added later gets exactly one Read subscription
// and its input reaches the reader. Unsubscribing from the device takes the subscription off every
// piece.
TEST_F(CombinerDeviceTest, FollowsThePiecesOnlyWhileSomeoneReads) {
    const auto first = piece(1, 3);
    auto device = combined(combiner, {first});
    testsupport::HidEventRecorder reader;
    reader.Subscriber<IIHardwareDevice::Read>::subscribe(device, testsupport::HidEventRecorder::inline_executor());
    const auto second = piece(2, 3);
    device->add_piece(second);
    EXPECT_EQ(second->Producer<IIHardwareDevice::Read>::subscriptions_total(), 1);
    second->sim().sendInput({0x11, 0xFF, 0x01});
    ASSERT_TRUE(testsupport::eventually([&] { return reader.count("onRead") == 1; }));
    reader.Subscriber<IIHardwareDevice::Read>::unsubscribe(device);
    EXPECT_EQ(first->Producer<IIHardwareDevice::Read>::subscriptions_total(), 0);
    EXPECT_EQ(second->Producer<IIHardwareDevice::Read>::subscriptions_total(), 0);
}

// Subscribers coming and going and pieces added and removed on other threads must not cost a
// subscriber that stays any report of the piece that stays.
TEST_F(CombinerDeviceTest, ASteadySubscriberMissesNoReportWhileEverythingElseChanges) {
    constexpr int kReports = 200;
    constexpr int kRounds = 200;
    const auto steady_piece = piece(1, 3);
    const auto coming_piece = piece(2, 3);
    auto device = combined(combiner, {steady_piece});
    testsupport::HidEventRecorder steady;
    steady.Subscriber<IIHardwareDevice::Read>::subscribe(device, testsupport::HidEventRecorder::inline_executor());

    std::thread subscribers([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Events already on their way may still reach it: they keep it alive while they run.
            auto passing = std::make_shared<testsupport::HidEventRecorder>();
            // Delivery to the passing recorder goes through a weak reference to it. Once the
            // recorder is gone at the end of the round, later events to its remaining Write,
            // Connect and FastDisconnect subscriptions are not delivered to it.
            const auto delivery = immediate().weakref(passing);
            passing->Subscriber<IIHardwareDevice::Read>::subscribe(device, delivery);
            passing->Subscriber<IIHardwareDevice::Write>::subscribe(device, delivery);
            passing->Subscriber<IIHardwareDevice::Connect>::subscribe(device, delivery);
            passing->Subscriber<IIHardwareDevice::FastDisconnect>::subscribe(device, delivery);
            passing->Subscriber<IIHardwareDevice::Read>::unsubscribe(device);
        }
    });
    std::thread pieces([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Each round adds and removes the same piece, which races with the subscription
            // changes above and the input sent below.
            device->add_piece(coming_piece);
            device->remove_piece(coming_piece);
        }
    });
    for (int i = 0; i < kReports; ++i) {
        steady_piece->sim().sendInput({0x11, 0xFF, static_cast<Byte>(i)});
    }
    subscribers.join();
    pieces.join();
    // Delivery can lag behind sendInput, so the test polls until all 200 reports have arrived
    // instead of counting at once.
    EXPECT_TRUE(testsupport::eventually([&] { return steady.count("onRead") == kReports; }));
    // Exactly one Read subscription stays on the steady piece after all the churn, so none was
    // dropped and none was left over.
    EXPECT_EQ(steady_piece->Producer<IIHardwareDevice::Read>::subscriptions_total(), 1);
}

} // namespace combiner_device_test
} // namespace devio::test
