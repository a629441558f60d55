// The job-queue operations of devio::Device: the state queries with their synchronous twins, and
// forgetting what the Device learnt.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace device_operations_test {

using devio::Cached;
using devio::ErrorCode;
using testsupport::Report;

constexpr std::uint16_t kWheelId = 0x2121;
constexpr Byte kCachedMark = 0x44;

class DeviceOperationsTest : public DeviceFixture {
protected:
    // Holds the job queue while it lives, so that what is posted meanwhile waits behind it; at its
    // end the queue goes on, and the hold is over before the gate can go.
    class QueueHold {
    public:
        QueueHold(devio::job_queue& queue, std::mutex& gate) : m_closed(gate) {
            m_held = queue.run_impl([&gate] { std::lock_guard wait(gate); }, "hold the queue");
        }
        ~QueueHold() {
            m_closed.unlock();
            devio::get_and_catch(std::move(m_held));
        }
        QueueHold(const QueueHold&) = delete;
        QueueHold& operator=(const QueueHold&) = delete;

    private:
        std::unique_lock<std::mutex> m_closed;
        devio::future<void> m_held;
    };
    std::unique_ptr<QueueHold> holdQueue() { return std::make_unique<QueueHold>(manager->queue(), gate); }

    std::size_t cachedAsks() const {
        return sim->requestCount([](const Report& r) { return r.size() > 6 && r[6] == kCachedMark; });
    }

    std::mutex gate;
};

TEST_F(DeviceOperationsTest, ForgetDropsTheCacheAloneOrEverythingLearntAndKeepsNoneOfTheCallersText) {
    struct Case {
        const char* name;
        std::optional<std::string> what;
        bool features_kept;
    };
    const Case cases[] = {
        {"the cache", "cache", true},
        {"no text: everything", std::nullopt, false},
        {"other text: everything", "features", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeUndiscovered();
        sim->addFeature(kWheelId);
        const auto before = device->feature_by_id(kWheelId);
        ASSERT_TRUE(before);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(outcome(sendOne(protocolRequest(kCachedMark), Cached::Yes)), ErrorCode::Success);
        }
        ASSERT_EQ(cachedAsks(), 1u); // the second came from the cache

        devio::future<void> forgotten;
        {
            auto held = holdQueue();
            // The caller's text is gone before the job runs.
            auto text = c.what ? std::make_unique<std::string>(*c.what) : nullptr;
            forgotten = device->forget_async(text ? text->c_str() : nullptr);
        }
        EXPECT_TRUE(devio::get_and_catch(std::move(forgotten)));

        EXPECT_EQ(outcome(sendOne(protocolRequest(kCachedMark), Cached::Yes)), ErrorCode::Success);
        EXPECT_EQ(cachedAsks(), 2u);
        const auto after = device->feature_by_id(kWheelId);
        ASSERT_TRUE(after);
        EXPECT_EQ(after == before, c.features_kept);
    }

    // A Device released before the job runs forgets nothing.
    make();
    devio::future<void> forgotten;
    {
        auto held = holdQueue();
        forgotten = device->forget_async(nullptr);
        device.reset();
        hardware.reset();
    }
    EXPECT_FALSE(devio::get_and_catch(std::move(forgotten)));
    EXPECT_EQ(devio::errcode, ErrorCode::CaptureExpired);
}

TEST_F(DeviceOperationsTest, QueriesAnswerAndFailAsTheirJobsDo) {
    // A device found disconnected at the first query is reported so: losing the link again says
    // nothing, its return says connect.
    make();
    // Down before anyone subscribes, and the news of it passed on while no one listens: the
    // subscription's own start of connecting may run at once.
    sim->disconnect(true);
    ASSERT_TRUE(sim->waitUntilIdle());
    ConnectRecorder events;
    events.subscribe(device, inlineExecutor());
    EXPECT_FALSE(device->connected());
    std::shared_ptr<devio::IHardwareDevice> self = hardware;
    hardware->devio::Producer<devio::IIHardwareDevice::Connect>::produce(
        [self](devio::IIHardwareDevice::Connect* target) { target->onDisconnect(self); }, "test link-down");
    sim->reconnect();
    ASSERT_TRUE(events.waitForCount(1));
    EXPECT_EQ(events.events().front(), "connect");

    // The name is read once: later queries post no job.
    EXPECT_EQ(device->name(), "Simulated HID++ device");
    {
        auto held = holdQueue();
        auto name = device->name_async();
        EXPECT_TRUE(name.get_shared_state()->is_ready());
        EXPECT_EQ(name.get(), "Simulated HID++ device");
    }

    // A failed query empties what it fills and says why.
    make();
    manager->queue().stop();
    std::vector<std::string> paths{"stale"};
    device->paths(&paths);
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(devio::errcode, ErrorCode::JobQueueStopped);
    EXPECT_TRUE(device->name().empty());
    EXPECT_EQ(devio::errcode, ErrorCode::JobQueueStopped);
}

} // namespace device_operations_test
} // namespace devicetest
