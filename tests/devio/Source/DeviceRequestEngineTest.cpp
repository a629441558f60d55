// The request engine of devio::Device against the simulated HID++ device: time-outs, retries,
// silent devices and quarantine, the queue's order, coalescing and the destructor's outcomes.

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>

#include "devio/Source/DeviceClock.h"
#include "support/DevioTraceCapture.h"
#include "tests/devio/Source/DeviceTestFixture.h"

namespace devicetest {
namespace device_request_engine_test {

using devio::Cached;
using devio::ErrorCode;
using devio::RequestOptions;
using testsupport::SimFault;

// Index of the byte that protocolRequest fills with its argument: protocolRequest(0x01) is
// answered with 0x01 at byte 6, and byte 6 of a write tells the tests which request it was.
constexpr std::size_t kPingByte = 6;

// Picks out the one write whose byte 6 equals `ping`, so that an injected fault hits just that
// request. The size test keeps short reports from being indexed past their end.
testsupport::SimFilter withPing(Byte ping) {
    return [ping](const testsupport::Report& r) { return r.size() > kPingByte && r[kPingByte] == ping; };
}

// FeatureSet getCount: a command that no ping resembles.
const Bytes kFeatureCount{0x10, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00};

// A long report for another device index: the read path looks at the pending command and lets it be.
const Bytes kOtherIndexReport{0x11, 0x05, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The engine's pings: Root function 1, whatever the software id.
testsupport::SimFilter isPing() {
    // Byte 3 holds the function in its high nibble and the software id in its low one, so only the
    // high nibble is compared. The size test guards the reads of bytes 2 and 3.
    return [](const testsupport::Report& r) { return r.size() > 3 && r[2] == 0x00 && (r[3] >> 4) == 1; };
}

// Byte `at` of every write from the `from`-th on (counted from 0).
std::vector<Byte> bytesWritten(const testsupport::SimulatedHidppDevice& sim, std::size_t at,
                               std::size_t from = 0) {
    // One entry per write from `from` on, so entry k belongs to write from+k. With from = 1 the
    // held first write is skipped.
    std::vector<Byte> written;
    const auto requests = sim.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        // A write too short to have byte `at` gives 0 rather than being dropped, which keeps
        // entries and writes aligned.
        written.push_back(requests[i].size() > at ? requests[i][at] : 0);
    }
    return written;
}

// Parameter 0 of a request.
constexpr std::size_t kValueByte = 4;

// Adds nothing to DeviceFixture; every test uses the make(), sim, clock, manager and device it
// provides, and calls make() again for a fresh device per case.
class DeviceRequestEngineTest : public DeviceFixture {};

TEST_F(DeviceRequestEngineTest, SilentDeviceTimesOutPingsClosesHandlesAndIsQuarantined) {
    make();
    ConnectRecorder events;
    // An immediate executor delivers each event on the thread that raises it, so the recorder sees
    // events in the order they happen.
    events.subscribe(device, devio::safe_executor(devio::immediate().get_executor_impl()));
    // Every command wait ends as soon as it starts, so the silent device produces time-outs
    // without real time passing.
    clock->expireAtOnce("command");
    clock->expireAtOnce("back-off");
    sim->injectFromNowOn(SimFault::silence());

    EXPECT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::NoResponse);

    // The command, then a ping with the raised time-out, the handles closed, a last ping.
    EXPECT_EQ(clock->waits("command"), (std::vector<std::int64_t>{3000, 6000, 6000}));
    EXPECT_TRUE(clock->waits("back-off").empty());
    // Three writes in all: the command and the two pings; the handles are closed between them.
    EXPECT_EQ(sim->requests().size(), 3u);
    EXPECT_EQ(sim->counts().closes, 1u);
    EXPECT_TRUE(device->quarantined());
    ASSERT_TRUE(events.waitForCount(1));
    EXPECT_EQ(events.events().back(), "unresponsive");
    // The timer is started once, with the quarantine period of 3600 seconds given in milliseconds
    // (3600 * 1000).
    EXPECT_EQ(clock->timer(devio::Device::kQuarantineTimer)->starts(), std::vector<int>{3600 * 1000});
    const auto reports = manager->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "device pid 0xC0DE after 2 no response, closing handles");
    EXPECT_EQ(reports[0].severity, 3);
    EXPECT_EQ(reports[0].category, 1);

    // Quarantined: the next request fails at once, without traffic, until the timer ends it.
    EXPECT_EQ(outcome(sendOne(protocolRequest(0x33))), ErrorCode::NoResponse);
    // The count still at 3 shows the quarantined request was refused before any write.
    EXPECT_EQ(sim->requests().size(), 3u);
    // The test fires the timer itself; firing it lifts the quarantine and raises a second event.
    ASSERT_TRUE(clock->timer(devio::Device::kQuarantineTimer)->fire());
    ASSERT_TRUE(events.waitForCount(2));
    EXPECT_EQ(events.events().back(), "unresponsive timeout");
    EXPECT_FALSE(device->quarantined());
}

TEST_F(DeviceRequestEngineTest, QueueStoppedBeforeTheHandlesAreClosedStillEndsTheRequest) {
    make();
    sim->injectFromNowOn(SimFault::silence());
    auto request = sendOne(protocolRequest());
    // Ends the command's wait, which starts the ping.
    ASSERT_TRUE(clock->expireRunningWait()); // the command
    // A second recorded command wait is the ping's, with the raised time-out.
    ASSERT_TRUE(eventually([&] { return clock->waits("command").size() == 2; }));
    // The ping waits; the queue is held so that the close that follows stays pending, then stopped.
    devio::executor queue = manager->internal_job_queue();
    // The job blocks the internal queue until the "closing handles" report exists, since the close
    // is posted right after it. It then stops the queue, so the close never runs. The returned
    // future is ignored.
    queue
        .run_impl(
            [this] {
                eventually([&] { return !manager->reports().empty(); }); // about to post the close
                manager->queue().stop();
            },
            "hold then stop the queue")
        .ignore();
    // The ping now times out, and the engine's next write has to go through the stopped queue.
    ASSERT_TRUE(clock->expireRunningWait()); // the ping

    // Without its close the request still ends: the next write meets the stopped queue.
    EXPECT_EQ(outcome(std::move(request)), ErrorCode::JobQueueStopped);
    // No close ever ran, because its job was posted to the stopped queue.
    EXPECT_EQ(sim->counts().closes, 0u);
}

TEST_F(DeviceRequestEngineTest, CommandMonitorSeesEveryAttemptAndEveryFailure) {
    make();
    // Records each notification as text. The mutex is there because notifications arrive on the
    // engine's thread while entries() is read on the test thread.
    class Monitor : public devio::Subscriber<devio::IIDevice::CommandMonitor> {
    public:
        // Only the size is logged: "sent 7" is the 7-byte protocol request.
        void onCommandSent(const std::vector<Byte>& command) override {
            std::lock_guard lock(mutex);
            log.push_back("sent " + std::to_string(command.size()));
        }
        void onCommandFailed(ErrorCode code, unsigned int sys) override {
            std::lock_guard lock(mutex);
            log.push_back(std::string("failed ") + devio::error_code_name(code) + " " + std::to_string(sys));
        }
        std::vector<std::string> entries() {
            std::lock_guard lock(mutex);
            return log;
        }
        std::mutex mutex;
        std::vector<std::string> log;
    } monitor;
    monitor.subscribe(device, devio::safe_executor(devio::immediate().get_executor_impl()));
    // A period of 0 leaves the device out of quarantine (see QuarantinePeriodDecidesTheTimer).
    device->set_retries(9, 0, 0);
    clock->expireAtOnce("command");
    // Only the next write is silent; later traffic is answered.
    sim->injectNext(SimFault::silence());

    EXPECT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::NoResponse);
    ASSERT_TRUE(eventually([&] { return monitor.entries().size() >= 2; }));
    // Exactly two entries: the one write and its NoResponse failure, with 0 as the system code.
    EXPECT_EQ(monitor.entries(), (std::vector<std::string>{"sent 7", "failed NoResponse 0"}));
}

TEST_F(DeviceRequestEngineTest, SilentVerrinDeviceIsResetWithinTheLimitThenQuarantined) {
    testsupport::SimConfig config;
    config.feature_protocol = 3;
    make(config);
    // Resets report success, so each one counts against the process-wide limit.
    sim->setHardwareResetResult(true);
    clock->expireAtOnce("command");
    sim->injectFromNowOn(SimFault::silence());

    EXPECT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::NoResponse);

    // Quarantined once 8 attempts stayed silent; handles closed at silent counts 2 to 7; resets asked
    // at 5 to 8, of which the process-wide limit lets 3 through.
    EXPECT_EQ(clock->waits("command").size(), 8u);
    EXPECT_EQ(sim->counts().closes, 6u);
    EXPECT_TRUE(device->quarantined());
    // Resets run as jobs apart from the request, so the count is awaited rather than read at once.
    ASSERT_TRUE(eventually([&] { return sim->counts().hardware_resets == 3; }));
    device->paths_async().get(); // every reset job queued before it has run
    // Still 3 once every queued reset job has run: the fourth request was held back by the limit.
    EXPECT_EQ(sim->counts().hardware_resets, 3u);
}

TEST_F(DeviceRequestEngineTest, BusyDeviceBacksOffBetweenTenAttemptsThenFailsWithNoResponse) {
    testsupport::SimConfig config;
    config.personality = testsupport::SimPersonality::Hidpp10;
    make(config);
    clock->expireAtOnce("back-off");
    sim->injectFromNowOn(SimFault::busy());

    // Sent as raw bytes, because the HID++ 1.0 personality is in use here.
    EXPECT_EQ(outcome(sendOne({0x10, 0xFF, 0x81, 0x00, 0x00, 0x00, 0x00})), ErrorCode::NoResponse);

    // Ten attempts, all answered busy; the last busy answer ends the request as NoResponse.
    EXPECT_EQ(sim->requests().size(), 10u);
    const auto back_offs = clock->waits("back-off");
    // One back-off between each pair of the ten attempts.
    ASSERT_EQ(back_offs.size(), 9u);
    for (std::size_t i = 0; i < back_offs.size(); ++i) {
        // The base doubles from 20: 10 << 1 = 20 for the first back-off, 40 for the second, and
        // for i = 8, 10 << 9 = 5120. Each wait lies in [base, base + 500), leaving room for an
        // added random part.
        const std::int64_t base = std::int64_t{10} << (i + 1);
        EXPECT_GE(back_offs[i], base) << i;
        EXPECT_LT(back_offs[i], base + 500) << i;
    }
}

TEST_F(DeviceRequestEngineTest, OnlySoftFailuresOfAnAttemptAreRetriedAfterABackOff) {
    struct Case {
        const char* name;
        SimFault fault;
        bool ignore_busy;
        ErrorCode outcome;
        std::size_t back_offs;
    };
    // Only the soft write failure and the busy answers get one back-off and then succeed. The hard
    // write failure and the error answer end the request at once with no back-off. A busy answer
    // to the command is retried even while busy is ignored.
    const Case cases[] = {
        {"soft write failure", SimFault::spuriousWriteError(), false, ErrorCode::Success, 1},
        {"busy answer", SimFault::busy(), false, ErrorCode::Success, 1},
        {"busy answer while busy is ignored", SimFault::busy(), true, ErrorCode::Success, 1},
        {"hard write failure", SimFault::writeError(), false, ErrorCode::WriteError, 0},
        {"error answer", SimFault::errorReport(0x05), false, ErrorCode::Hpp20NotAllowed, 0},
    };
    // Set once for all cases. The back-off count therefore grows across cases, and each case
    // compares against the count taken before it.
    clock->expireAtOnce("back-off");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before make(), so each case's device is created with this setting already in place.
        manager->config()->set(devio::ConfigItem::IgnoreHpp20Busy, c.ignore_busy);
        const auto back_offs_before = clock->waits("back-off").size();
        make();
        sim->injectNext(c.fault);
        EXPECT_EQ(outcome(sendOne(protocolRequest())), c.outcome);
        EXPECT_EQ(clock->waits("back-off").size() - back_offs_before, c.back_offs);
    }
}

TEST_F(DeviceRequestEngineTest, TransportThatThrowsFailsTheWriteAndLeavesTheDeviceUsable) {
    struct Case {
        const char* name;
        std::function<void(testsupport::SimulatedHidppDevice&)> arm;
    };
    // A throwing write and a throwing open must both end in WriteError, never in an escaped
    // exception or a request that hangs.
    const Case cases[] = {
        {"write throws a standard exception",
         [](testsupport::SimulatedHidppDevice& s) { s.injectNext(SimFault::throwStd()); }},
        {"write throws an int",
         [](testsupport::SimulatedHidppDevice& s) { s.injectNext(SimFault::throwForeign()); }},
        {"open throws", [](testsupport::SimulatedHidppDevice& s) { s.throwOnNextOpen(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        c.arm(*sim);

        auto failed = sendOne(protocolRequest(0x01));
        // finishes checks that the request ends at all before its outcome is read.
        ASSERT_TRUE(finishes(failed));
        EXPECT_EQ(outcome(std::move(failed)), ErrorCode::WriteError);
        // A second request on the same device succeeds, so the throw left the device usable.
        auto next = sendOne(protocolRequest(0x02));
        ASSERT_TRUE(finishes(next));
        EXPECT_EQ(outcome(std::move(next)), ErrorCode::Success);

        // Dropping the test's reference must let the device die. The check is eventual because
        // running jobs may still hold it for a short time.
        std::weak_ptr<devio::Device> weak = device;
        device.reset();
        EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    }
}

TEST_F(DeviceRequestEngineTest, BackOffStopsGrowingForLargeRetrySettings) {
    testsupport::SimConfig config;
    config.personality = testsupport::SimPersonality::Hidpp10;
    make(config);
    // A first argument of 70 gives 70 back-offs here, against 9 in the ten-attempt test above.
    device->set_retries(70, 2, 3600);
    clock->expireAtOnce("back-off");
    sim->injectFromNowOn(SimFault::busy());

    EXPECT_EQ(outcome(sendOne({0x10, 0xFF, 0x81, 0x00, 0x00, 0x00, 0x00})), ErrorCode::NoResponse);

    const auto back_offs = clock->waits("back-off");
    ASSERT_EQ(back_offs.size(), 70u);
    // cap = 10 << 20 = 10485760, the base the doubling reaches at i = 19. From there every wait
    // stays in [cap, cap + 500). Without a cap, the base for i = 69 would be 10 << 70, which does
    // not fit in 64 bits.
    const std::int64_t cap = std::int64_t{10} << 20;
    for (std::size_t i = 19; i < back_offs.size(); ++i) {
        EXPECT_GE(back_offs[i], cap) << i;
        EXPECT_LT(back_offs[i], cap + 500) << i;
    }
}

TEST_F(DeviceRequestEngineTest, PingFirstPingsBeforeTheCommandAndABusyPingMayCountAsAnswered) {
    struct Case {
        const char* name;
        RequestOptions options;
        std::optional<SimFault> ping_fault;
        bool ignore_busy;
        ErrorCode outcome;
        std::size_t pings;
        bool command_written;
        std::size_t back_offs;
    };
    // Expected outcome, ping count, whether the command went out, and back-offs for each case. For
    // example, "busy ping is retried otherwise" means two pings and the command, three writes,
    // with one back-off between the pings.
    const Case cases[] = {
        {"no option, no ping", RequestOptions::None, std::nullopt, false, ErrorCode::Success, 0, true, 0},
        {"ping first", RequestOptions::PingFirst, std::nullopt, false, ErrorCode::Success, 1, true, 0},
        {"busy ping counts as answered while busy is ignored", RequestOptions::PingFirst, SimFault::busy(),
         true, ErrorCode::Success, 1, true, 0},
        {"busy ping is retried otherwise", RequestOptions::PingFirst, SimFault::busy(), false,
         ErrorCode::Success, 2, true, 1},
        {"hard ping failure ends the request unsent", RequestOptions::PingFirst, SimFault::errorReport(0x05),
         false, ErrorCode::Hpp20NotAllowed, 1, false, 0},
    };
    clock->expireAtOnce("back-off");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before make(), as in OnlySoftFailuresOfAnAttemptAreRetriedAfterABackOff.
        manager->config()->set(devio::ConfigItem::IgnoreHpp20Busy, c.ignore_busy);
        make();
        if (c.ping_fault) {
            // The fault hits only the first ping, so a retried ping and the command are answered
            // normally.
            sim->injectNext(*c.ping_fault, 1, isPing());
        }
        const auto back_offs_before = clock->waits("back-off").size();

        // kFeatureCount is the command, so isPing() counts only the pings.
        EXPECT_EQ(outcome(sendOne(kFeatureCount, Cached::No, c.options)), c.outcome);

        EXPECT_EQ(sim->requestCount(isPing()), c.pings);
        const auto requests = sim->requests();
        // Every write is either a ping or the command. With the hard ping failure there is one
        // write, the ping, and the command is never written.
        ASSERT_EQ(requests.size(), c.pings + (c.command_written ? 1 : 0));
        if (c.command_written) {
            EXPECT_EQ(requests.back()[2], kFeatureCount[2]); // the command goes last
        }
        EXPECT_EQ(clock->waits("back-off").size() - back_offs_before, c.back_offs);
    }
}

TEST_F(DeviceRequestEngineTest, NoReplyRequestsCompleteOnTheWriteWithoutWaiting) {
    make();
    clock->expireAtOnce("command"); // a wait, had there been one, would end in NoResponse
    sim->injectFromNowOn(SimFault::silence());

    // Pre-filled, so that an empty response proves the engine cleared it.
    Bytes response{0xAA};
    EXPECT_EQ(outcome(sendOne(protocolRequest(0x01), Cached::No, RequestOptions::NoReply), &response),
              ErrorCode::Success);
    EXPECT_TRUE(response.empty());
    // The dedicated no-reply call also completes even though the device answers nothing.
    EXPECT_TRUE(devio::get_and_catch(device->sendCommandNoReply(protocolRequest(0x02))));

    // Both writes went out.
    EXPECT_EQ(sim->requests().size(), 2u);
    // No command wait was ever started, so the silence could not cause a time-out.
    EXPECT_TRUE(clock->waits("command").empty());
}

TEST_F(DeviceRequestEngineTest, SynchronousCommandFillsTheResponseAndTheErrorRecord) {
    struct Case {
        const char* name;
        Bytes command;
        std::optional<SimFault> fault;
        bool result;
        ErrorCode error;
        std::size_t writes;
    };
    const Case cases[] = {
        {"answered", protocolRequest(0x01), std::nullopt, true, ErrorCode::Success, 1},
        {"error answer", protocolRequest(0x01), SimFault::errorReport(0x05), false,
         ErrorCode::Hpp20NotAllowed, 1},
        {"empty command: nothing to write", {}, std::nullopt, true, ErrorCode::Success, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        if (c.fault) {
            sim->injectNext(*c.fault);
        }
        devio::ErrorStatus(ErrorCode::Failure).extract(); // an earlier call's error is not kept
        Bytes response{0xAA};

        // The bool result and devio::errcode are both checked: an error answer gives false
        // together with its code.
        EXPECT_EQ(device->sendSynchronousCommand(c.command, response, Cached::No, {}), c.result);

        EXPECT_EQ(devio::errcode, c.error);
        if (c.error == ErrorCode::Success && !c.command.empty()) {
            // A successful answer is a 20-byte long report echoing the request's byte 6.
            ASSERT_EQ(response.size(), 20u);
            EXPECT_EQ(response[kPingByte], 0x01);
        } else {
            // The pre-filled 0xAA is gone after an error answer and after an empty command.
            EXPECT_TRUE(response.empty());
        }
        // The empty command writes nothing, yet reports success.
        EXPECT_EQ(sim->requests().size(), c.writes);
    }
}

TEST_F(DeviceRequestEngineTest, AnswerAfterASilentSpellIsReportedAsRecovered) {
    make();
    sim->injectNext(SimFault::silence(), 2); // the command, then the ping before its retry
    auto request = sendOne(protocolRequest());
    // Ends the command's wait and then the ping's. The third write, the retried command, is
    // answered.
    for (std::size_t wait = 1; wait <= 2; ++wait) {
        ASSERT_TRUE(eventually([&] { return clock->waits("command").size() == wait; }));
        ASSERT_TRUE(clock->expireRunningWait());
    }

    EXPECT_EQ(outcome(std::move(request)), ErrorCode::Success);

    std::vector<std::string> texts;
    for (const auto& report : manager->reports()) {
        texts.push_back(report.text);
    }
    // The first report comes when the silent count reaches 2 and the handles are closed. The
    // second comes once an answer arrives.
    EXPECT_EQ(texts, (std::vector<std::string>{"device pid 0xC0DE after 2 no response, closing handles",
                                               "device pid 0xC0DE after 2 no response, recovered"}));
}

TEST_F(DeviceRequestEngineTest, DisconnectEndsAQuarantine) {
    make();
    ConnectRecorder events;
    events.subscribe(device, devio::safe_executor(devio::immediate().get_executor_impl()));
    ASSERT_TRUE(device->connected()); // connection handling has started
    device->set_retries(9, 0, 3600);  // quarantined after one silent attempt
    sim->injectNext(SimFault::silence());
    auto silent = sendOne(protocolRequest(0x01));
    // The one silent attempt times out, which quarantines the device.
    ASSERT_TRUE(clock->expireRunningWait());
    ASSERT_EQ(outcome(std::move(silent)), ErrorCode::NoResponse);
    ASSERT_TRUE(device->quarantined());

    sim->disconnect(false);
    ASSERT_TRUE(events.waitForCount(2));
    // The disconnect is reported after the quarantine event.
    EXPECT_EQ(events.events(), (std::vector<std::string>{"unresponsive", "disconnect"}));
    EXPECT_FALSE(device->quarantined());
    // The disconnect also stops the quarantine timer, so nothing is left to fire later.
    EXPECT_FALSE(clock->timer(devio::Device::kQuarantineTimer)->active());

    sim->reconnect();
    // The reconnect raises two more events, making four, and the next request goes out normally.
    ASSERT_TRUE(events.waitForCount(4));
    EXPECT_EQ(outcome(sendOne(protocolRequest(0x02))), ErrorCode::Success);
}

TEST_F(DeviceRequestEngineTest, ResponseIsCachedOnlyWhenItCarriesOurSoftwareId) {
    struct Case {
        Byte function_byte; // function 1, and a software id
        bool cached;
    };
    // 0x11 carries software id 1, the device's own after make() (ResponseToAnotherProgram...
    // checks swid() == 1). 0x15 carries id 5.
    for (const auto& c : {Case{0x11, true}, Case{0x15, false}}) {
        SCOPED_TRACE(static_cast<int>(c.function_byte));
        make();
        // Until the protocol is known the engine sends byte 3 as the caller built it.
        device->set_feature_protocol(static_cast<devio::FeatureProtocol>(0));
        const Bytes command{0x10, 0xFF, 0x00, c.function_byte, 0x00, 0x00, 0x5A};
        Bytes first;
        Bytes second;
        ASSERT_EQ(outcome(sendOne(command, Cached::Yes), &first), ErrorCode::Success);
        ASSERT_EQ(outcome(sendOne(command, Cached::Yes), &second), ErrorCode::Success);
        // The answers match either way: with 0x15 the second one is fetched anew.
        EXPECT_EQ(second, first);
        // One write means the second answer came from the cache.
        EXPECT_EQ(sim->requests().size(), c.cached ? 1u : 2u);
    }
}

TEST_F(DeviceRequestEngineTest, NewSoftwareIdIsTheOneOtherProgramsUsedLeastRecently) {
    // Other programs' answers from feature index 3, and their protocol checks, by software id.
    const auto answer = [](Byte swid) { return Bytes{0x11, 0xFF, 0x03, static_cast<Byte>(0x20 | swid)}; };
    const auto protocol_check = [](Byte swid) {
        // A request to feature index 0, function 1, with the given id. As the last case shows, it
        // does not count as that id being used.
        return Bytes{0x11, 0xFF, 0x00, static_cast<Byte>(0x10 | swid), 0x04, 0x00, 0x00};
    };
    std::vector<Bytes> every_other_id;
    // Ids 2 to 15 are each used once, in that order, so 2 is the one used longest ago.
    for (Byte id = 2; id <= 15; ++id) {
        every_other_id.push_back(answer(id));
    }
    // With 2 used again last, 3 becomes the one used longest ago.
    auto two_again = every_other_id;
    two_again.push_back(answer(2));
    struct Case {
        const char* name;
        std::vector<Bytes> traffic;
        unsigned int chosen;
    };
    const Case cases[] = {
        {"every id used: the one used longest ago", every_other_id, 2},
        {"an id used again is recent", two_again, 3},
        {"ids never used come first, the highest of them", {answer(15), answer(14)}, 13},
        {"a protocol check is no use", {protocol_check(15)}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        for (const auto& report : c.traffic) {
            device->onReadHandler(report, 0);
        }
        device->onReadHandler(answer(1), 0); // our id: a clash

        // The clash makes the engine pick a new id before this request goes out.
        ASSERT_EQ(outcome(sendOne(protocolRequest(0x02))), ErrorCode::Success);

        EXPECT_EQ(device->swid(), c.chosen);
        const auto requests = sim->requests();
        // Two writes: a ping carrying the new id, then the request.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0][3], 0x10 | c.chosen); // the ping takes the new id
    }
}

TEST_F(DeviceRequestEngineTest, QuarantinePeriodDecidesTheTimer) {
    struct Case {
        unsigned int period;
        bool quarantined;
        std::vector<int> timer_starts;
    };
    // 2147483 s is 2147483000 ms, which fits in a signed 32-bit int. 2147484 s is 2147484000 ms,
    // which does not, so no timer is started. A period of 0 means no quarantine and no event.
    const Case cases[] = {
        {3600, true, {3600 * 1000}}, {2147483, true, {2147483000}},
        {2147484, true, {}}, // beyond the timer's range: until the device reconnects
        {4294967, true, {}},         {0, false, {}},
    };
    clock->expireAtOnce("command");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        make();
        ConnectRecorder events;
        events.subscribe(device, devio::safe_executor(devio::immediate().get_executor_impl()));
        device->set_retries(9, 0, c.period);
        sim->injectFromNowOn(SimFault::silence());
        EXPECT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::NoResponse);
        EXPECT_EQ(device->quarantined(), c.quarantined);
        EXPECT_EQ(clock->timer(devio::Device::kQuarantineTimer)->starts(), c.timer_starts);
        // Lets queued jobs, including the event delivery, finish before the events are counted.
        device->paths_async().get();
        const auto produced = events.events();
        // One "unresponsive" event exactly when the device is quarantined, none otherwise.
        EXPECT_EQ(std::count(produced.begin(), produced.end(), "unresponsive"), c.quarantined ? 1 : 0);
    }
}

TEST_F(DeviceRequestEngineTest, CachedAnswerComesBackWhileQuarantinedWithTheCurrentSoftwareId) {
    make();
    const Bytes cached_request = protocolRequest(0x44);
    Bytes first;
    ASSERT_EQ(outcome(sendOne(cached_request, Cached::Yes), &first), ErrorCode::Success);
    clock->expireAtOnce("command"); // only once the answer is in: silence from here on
    device->set_retries(9, 0, 3600);
    sim->injectFromNowOn(SimFault::silence());
    // Silent from here on, so this request quarantines the device.
    ASSERT_EQ(outcome(sendOne(protocolRequest(0x55))), ErrorCode::NoResponse);
    ASSERT_TRUE(device->quarantined());
    // The number of writes at the moment the quarantine began.
    const auto written = sim->requests().size();

    Bytes again;
    EXPECT_EQ(outcome(sendOne(cached_request, Cached::Yes), &again), ErrorCode::Success);
    EXPECT_EQ(again, first);
    // The low nibble of byte 3 of the cached answer matches the device's current software id.
    EXPECT_EQ(again[3] & 0x0F, device->swid());
    // No write was made: the cached answer bypasses the quarantine.
    EXPECT_EQ(sim->requests().size(), written);
    // Without the cache, the quarantine refuses the same request.
    EXPECT_EQ(outcome(sendOne(cached_request, Cached::No)), ErrorCode::NoResponse);
}

TEST_F(DeviceRequestEngineTest, HigherPriorityOvertakesAndEqualPrioritiesKeepTheirOrder) {
    make();
    // Holds the answer to the first request, so the following five wait in the queue.
    sim->injectNext(SimFault::hold(), 1, withPing(0x01));
    auto first = sendOne(protocolRequest(0x01));
    // The first request is on the wire before the others are queued.
    ASSERT_TRUE(sim->waitForRequests(1));
    std::vector<devio::future<Bytes>> later;
    for (const auto& [ping, priority] :
         {std::pair<Byte, int>{0x02, 0}, {0x03, 0}, {0x04, 1}, {0x05, 0}, {0x06, 1}}) {
        later.push_back(sendOne(protocolRequest(ping), Cached::No, RequestOptions::None, priority));
    }
    sim->releaseHeld();
    for (auto& result : later) {
        EXPECT_EQ(outcome(std::move(result)), ErrorCode::Success);
    }
    EXPECT_EQ(outcome(std::move(first)), ErrorCode::Success);
    // 0x01 was already in flight. After it come priority 1 in send order (0x04, 0x06), then
    // priority 0 in send order (0x02, 0x03, 0x05).
    EXPECT_EQ(bytesWritten(*sim, kPingByte), (std::vector<Byte>{0x01, 0x04, 0x06, 0x02, 0x03, 0x05}));
}

TEST_F(DeviceRequestEngineTest, CoalescingSupersedesLaterMatchesAndRefreshesTheEarliest) {
    // Requests to feature index 5, function 2; the match function compares nothing, so every
    // request with that header is a candidate. A goes to feature index 6 unless it is a candidate.
    auto feature5 = [](Byte value) { return Bytes{0x10, 0xFF, 0x05, 0x20, value, 0x00, 0x00}; };
    struct Case {
        const char* name;
        bool front_is_candidate;
        std::vector<Byte> written_values; // byte 4 of every write after the held one
        ErrorCode b, c;
    };
    // Front not a candidate: A goes out, B goes out with D's value 0xDD, C is cancelled, and D
    // goes out too. Front a candidate: B and C are both cancelled, and only A and D are written
    // after the held request.
    const Case cases[] = {
        {"front not a candidate",
         false,
         {0xAA, 0xDD, 0xDD},
         ErrorCode::Hpp20InvalidFeatureIndex,
         ErrorCode::RequestCancelled},
        {"front a candidate", true, {0xAA, 0xDD}, ErrorCode::RequestCancelled, ErrorCode::RequestCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // Any two requests count as a match; only the header decides whether a request is a
        // candidate.
        auto match = [](const Bytes&, const Bytes&) { return true; };
        // Holds the first write's answer, so A to D all queue up behind it.
        sim->injectNext(SimFault::hold(), 1, withPing(0x01));
        auto held = sendOne(protocolRequest(0x01));
        ASSERT_TRUE(sim->waitForRequests(1));
        Bytes a = feature5(0xAA);
        if (!c.front_is_candidate) {
            a[2] = 0x06;
        }
        auto fa = device->send(a, Cached::No, {}, match, 0, RequestOptions::None);
        auto fb = device->send(feature5(0xBB), Cached::No, {}, match, 0, RequestOptions::None);
        auto fc = device->send(feature5(0xCC), Cached::No, {}, match, 0, RequestOptions::None);
        auto fd = device->send(feature5(0xDD), Cached::No, {}, match, 0, RequestOptions::None);
        // A superseded request ends before the queue goes on: C is over before A is written.
        std::atomic<std::size_t> writes_when_c_ended{0};
        // With an immediate executor the continuation runs on the thread that ends C. The write
        // count it records is therefore the one at the moment C ended.
        fc.on(devio::immediate());
        auto c_ended = fc.then(
            [this, &writes_when_c_ended](devio::future<Bytes> result) {
                writes_when_c_ended = sim->requests().size();
                return result.get();
            },
            "note the writes");
        sim->releaseHeld();
        EXPECT_EQ(outcome(std::move(c_ended)), c.c);
        // Only the held write had gone out when C ended.
        EXPECT_EQ(writes_when_c_ended, 1u);
        EXPECT_EQ(outcome(std::move(fb)), c.b);
        EXPECT_EQ(outcome(std::move(fd)), ErrorCode::Hpp20InvalidFeatureIndex);
        // A's outcome is only waited for, not checked.
        outcome(std::move(fa));
        outcome(std::move(held));
        // Byte 4 of every write after the held one.
        EXPECT_EQ(bytesWritten(*sim, kValueByte, 1), c.written_values);
    }
}

// Coalescing hands the kept request the newer one's bytes, not its options: a sensitive request
// takes part in none, so that neither its bytes nor its place go to a plain request.
TEST_F(DeviceRequestEngineTest, SensitiveRequestNeverCoalesces) {
    // B waits behind A, which is no candidate (another feature index); then D, a candidate for B.
    struct Case {
        // b and d are both candidates with the same header; exactly one of them is sensitive in
        // each case.
        const char* name;
        Bytes b;
        RequestOptions b_options;
        Bytes d;
        RequestOptions d_options;
        const char* secret; // the sensitive request's parameters as a trace would show them
    };
    const Case cases[] = {
        {"sensitive newcomer",
         {0x10, 0xFF, 0x05, 0x20, 0xBB, 0x01, 0x02},
         RequestOptions::None,
         {0x10, 0xFF, 0x05, 0x20, 0xDD, 0xE1, 0xF2},
         RequestOptions::Sensitive,
         "dd e1 f2"},
        {"sensitive request waiting",
         {0x10, 0xFF, 0x05, 0x20, 0xBB, 0xC4, 0xD5},
         RequestOptions::Sensitive,
         {0x10, 0xFF, 0x05, 0x20, 0xDD, 0x03, 0x04},
         RequestOptions::None,
         "bb c4 d5"},
    };
    // One capture for both cases, so its text covers the traces of every case so far.
    testsupport::DevioTraceCapture capture;
    auto match = [](const Bytes&, const Bytes&) { return true; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        sim->injectNext(SimFault::hold(), 1, withPing(0x01));
        auto held = sendOne(protocolRequest(0x01));
        ASSERT_TRUE(sim->waitForRequests(1));
        // A goes to feature index 6, so it is no candidate; B and D therefore wait together behind
        // it.
        auto fa = device->send({0x10, 0xFF, 0x06, 0x20, 0xAA, 0x00, 0x00}, Cached::No, {}, match, 0,
                               RequestOptions::None);
        auto fb = device->send(c.b, Cached::No, {}, match, 0, c.b_options);
        auto fd = device->send(c.d, Cached::No, {}, match, 0, c.d_options);
        sim->releaseHeld();
        for (auto* result : {&held, &fa, &fb, &fd}) {
            // Every request is waited on before the writes and traces are checked.
            outcome(std::move(*result));
        }

        // Every request went out with its own bytes, after the held one.
        EXPECT_EQ(bytesWritten(*sim, kValueByte, 1), (std::vector<Byte>{0xAA, 0xBB, 0xDD}));
        const std::string traces = capture.text();
        EXPECT_NE(traces.find("10 ff 05 20"), std::string::npos); // the headers are traced
        EXPECT_EQ(traces.find(c.secret), std::string::npos);
    }
}

TEST_F(DeviceRequestEngineTest, DestroyedOnItsWriteThreadFailsWhatIsLeftAndDoesNotWaitForItself) {
    make();
    // Period 0: the time-out below does not quarantine the device.
    device->set_retries(9, 0, 0);
    // Only the first request is silent, so it stays in flight until its wait is ended.
    sim->injectNext(SimFault::silence(), 1, withPing(0x01));
    auto match = [](const Bytes&, const Bytes&) { return true; };
    auto in_flight = sendOne(protocolRequest(0x01));
    ASSERT_TRUE(sim->waitForRequests(1));
    auto queued = sendOne(protocolRequest(0x02));
    const Bytes like{0x10, 0xFF, 0x05, 0x20, 0x00, 0x00, 0x00};
    // kept, superseded and newest share one header and a match that accepts all, so they coalesce.
    auto kept = device->send(like, Cached::No, {}, match, 0, RequestOptions::None);
    auto superseded = device->send(like, Cached::No, {}, match, 0, RequestOptions::None);
    auto newest = device->send(like, Cached::No, {}, match, 0, RequestOptions::None);
    std::weak_ptr<devio::Device> weak = device;
    // Jobs of the first write (connection start) hold the Device while they run, and a job still
    // waiting on the queue takes it only when it runs: let every job posted so far run first.
    manager->queue().run_impl([] {}, "let the posted jobs run").get();
    // Two owners: the test's `device` and the write thread working on the in-flight request.
    ASSERT_TRUE(eventually([&] { return weak.use_count() == 2; }));
    device.reset(); // the write thread now holds the last reference

    // Ends the in-flight request's wait while the write thread holds the only reference.
    ASSERT_TRUE(clock->expireRunningWait());
    EXPECT_EQ(outcome(std::move(in_flight)), ErrorCode::NoResponse);
    // The requests still queued end as DeviceRemoved, except the superseded one, which had already
    // been cancelled.
    EXPECT_EQ(outcome(std::move(queued)), ErrorCode::DeviceRemoved);
    EXPECT_EQ(outcome(std::move(kept)), ErrorCode::DeviceRemoved);
    EXPECT_EQ(outcome(std::move(superseded)), ErrorCode::RequestCancelled);
    EXPECT_EQ(outcome(std::move(newest)), ErrorCode::DeviceRemoved);
    // The device is gone: its destructor ran on the write thread without waiting for that thread.
    EXPECT_TRUE(weak.expired());
}

TEST_F(DeviceRequestEngineTest, ResponseToAnotherProgramWithOurSoftwareIdMovesUsToTheLeastUsedId) {
    make();
    // The first request settles the device on software id 1.
    ASSERT_EQ(outcome(sendOne(protocolRequest(0x01))), ErrorCode::Success);
    ASSERT_EQ(device->swid(), 1u);
    // Another program's answer from feature index 3 with software id 1, not a late answer of ours.
    sim->sendInput({0x11, 0xFF, 0x03, 0x21, 0x00, 0x00, 0x00});
    // Waits until the simulator has delivered the input, so the clash is seen before the next
    // request.
    ASSERT_TRUE(sim->waitUntilIdle());

    EXPECT_EQ(outcome(sendOne(protocolRequest(0x02))), ErrorCode::Success);

    // 15, the highest id never used, as in NewSoftwareIdIsTheOneOtherProgramsUsedLeastRecently.
    EXPECT_EQ(device->swid(), 15u);
    const auto requests = sim->requests();
    // The first request, a ping with the new id, then the second request with the new id.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1][3], 0x1F); // the ping, with the new id
    // The ping is not the request itself.
    EXPECT_NE(requests[1][kPingByte], 0x02);
    EXPECT_EQ(requests[2][3], 0x1F); // the request again, with the new id
    EXPECT_EQ(requests[2][kPingByte], 0x02);
}

// A write reported as failed softly may have reached the device all the same: its late answer,
// with our software id, is known for ours and not taken for another program's, so the id stays.
TEST_F(DeviceRequestEngineTest, LateAnswerToASoftlyFailedWriteKeepsOurSoftwareId) {
    make();
    // The write is reported as failed, but the device takes it and its answer is held.
    sim->injectNext(SimFault::spuriousWriteErrorTaken(), 1, withPing(0x01));
    auto request = sendOne(protocolRequest(0x01));
    // The answer arrives during the back-off before the retry.
    ASSERT_TRUE(eventually([&] { return !clock->waits("back-off").empty(); }));
    // Exactly one held answer, the late one, is released during the back-off.
    ASSERT_EQ(sim->releaseHeld(), 1u);
    ASSERT_TRUE(sim->waitUntilIdle());
    // Ends the back-off so the retry can proceed.
    ASSERT_TRUE(clock->expireRunningWait("back-off"));
    EXPECT_EQ(outcome(std::move(request)), ErrorCode::Success);

    EXPECT_EQ(device->swid(), 1u);
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 3u); // the failed write, the ping, the request again
    for (const auto& written : requests) {
        // 0x11 is function 1 with id 1: every write keeps our id.
        EXPECT_EQ(written[3], 0x11);
    }
    // The last write is the request again.
    EXPECT_EQ(requests[2][kPingByte], 0x01);
}

TEST_F(DeviceRequestEngineTest, LostConnectionEndsTheRequestWithNotConnected) {
    struct Case {
        const char* name;
        SimFault fault;
        bool link_lost_after_timeout;
    };
    const Case cases[] = {
        {"fast disconnect during the wait", SimFault::disconnect(), false},
        {"connection not verified after a time-out", SimFault::silence(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        if (c.link_lost_after_timeout) {
            // The command times out at once, and the connection check that follows reports the
            // link as gone.
            clock->expireAtOnce("command");
            sim->setVerifyConnectionAnswer(false);
        }
        sim->injectNext(c.fault);
        EXPECT_EQ(outcome(sendOne(protocolRequest())), ErrorCode::NotConnected);
        // From now on uncached requests fail before they are queued.
        const auto written = sim->requests().size();
        EXPECT_EQ(outcome(sendOne(protocolRequest(0x22))), ErrorCode::NotConnected);
        // No write: the request was refused up front.
        EXPECT_EQ(sim->requests().size(), written);
    }
}

TEST_F(DeviceRequestEngineTest, AbandonDuringTheWaitEndsItWithAbandoned) {
    make();
    sim->injectNext(SimFault::hold());
    auto waiting = sendOne(protocolRequest());
    ASSERT_TRUE(sim->waitForRequests(1));
    // The command's wait has started before the abandon.
    ASSERT_TRUE(eventually([&] { return !clock->waits("command").empty(); }));
    device->abandon();
    sim->releaseHeld(); // an answer arriving now does not help
    EXPECT_EQ(outcome(std::move(waiting)), ErrorCode::Abandoned);
    // Abandoning also refuses every later request.
    EXPECT_EQ(outcome(sendOne(protocolRequest(0x22))), ErrorCode::Abandoned);
}

TEST_F(DeviceRequestEngineTest, HardwareResetsAreLimitedToThreeInFiveMinutesOverTheProcess) {
    make();
    // This reset reports that nothing was done.
    sim->setHardwareResetResult(false);
    device->do_hardware_reset(); // a no-op does not count
    sim->setHardwareResetResult(true);
    for (int i = 0; i < 4; ++i) {
        device->do_hardware_reset();
    }
    EXPECT_EQ(sim->counts().hardware_resets, 4u); // one no-op, three performed, one skipped
    // 299 s after the three resets, they are all still inside the five-minute window, so this
    // reset is skipped.
    clock->advance(std::chrono::seconds(299));
    device->do_hardware_reset();
    EXPECT_EQ(sim->counts().hardware_resets, 4u);
    // At 300 s the earliest reset drops out of the window, making room for one more.
    clock->advance(std::chrono::seconds(1));
    device->do_hardware_reset();
    EXPECT_EQ(sim->counts().hardware_resets, 5u);
}

TEST_F(DeviceRequestEngineTest, BufferedResponseWorkaroundFollowsALateAnswerOnlyBehindAReceiver) {
    struct Case {
        const char* name;
        int bus_type;
        bool workaround;
    };
    // Bus type 1 is the receiver case and 0 the USB case, as the case names say.
    const Case cases[] = {{"behind a receiver", 1, true}, {"on USB", 0, false}};
    clock->expireAtOnce("back-off");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SimConfig config;
        config.bus_type = c.bus_type;
        make(config);
        const auto reports_before = manager->reports().size();
        // The report reaches the manager with the command lock let go: the manager may end in that
        // call, and its end waits for the read path, which takes that lock.
        std::future<void> reading;
        bool read_path_free = false;
        // The hook calls onRead from another thread and waits at most kEventBound for it. If the
        // command lock were still held during the report, the call would not finish and
        // read_path_free would stay false.
        manager->onReport([&] {
            reading = std::async(std::launch::async, [&] { device->onRead(kOtherIndexReport, 0, 0); });
            read_path_free = reading.wait_for(testsupport::kEventBound) == std::future_status::ready;
        });

        // A times out; the ping before its retry is pending when A's answer arrives late; then the
        // ping times out too.
        const testsupport::SimFilter is_ping = [](const testsupport::Report& r) {
            // A short report to feature index 0, function 1, with byte 6 other than 0x01, so A
            // itself does not match.
            return r[0] == 0x10 && r[2] == 0x00 && (r[3] & 0xF0) == 0x10 && r[kPingByte] != 0x01;
        };
        // Holds A's answer, and below, the answer to the ping sent before A's retry.
        sim->injectNext(SimFault::hold(), 1, withPing(0x01));
        sim->injectNext(SimFault::hold(), 1, is_ping);
        auto a = sendOne(protocolRequest(0x01));
        // Ends A's wait. The ping is written next.
        ASSERT_TRUE(clock->expireRunningWait());
        ASSERT_TRUE(sim->waitForRequests(1, is_ping));
        // Releases only A's answer, while the ping is still pending.
        ASSERT_EQ(sim->releaseHeld(1), 1u); // A's answer
        ASSERT_TRUE(sim->waitUntilIdle());
        // Ends the ping's wait, after which A is retried.
        ASSERT_TRUE(clock->expireRunningWait());
        ASSERT_EQ(outcome(std::move(a)), ErrorCode::Success); // retried after another ping
        const auto reports = manager->reports();
        // Behind a receiver, one report on the late answer; on USB, none.
        ASSERT_EQ(reports.size() - reports_before, c.workaround ? 1u : 0u);
        if (c.workaround) {
            EXPECT_EQ(reports.back().text, "buffered response detected with timeout");
            // Only the receiver case reaches this report, and it has logfile set.
            EXPECT_TRUE(reports.back().logfile);
            EXPECT_TRUE(read_path_free);
        }

        const auto before = sim->requests().size();
        ASSERT_EQ(outcome(sendOne(protocolRequest(0x03))), ErrorCode::Success);
        const auto requests = sim->requests();
        if (!c.workaround) {
            EXPECT_EQ(requests.size(), before + 1);
            // On USB the next request goes out alone.
            continue;
        }
        // Four writes: a ping, a flush, the request, and a second flush.
        ASSERT_EQ(requests.size(), before + 4);
        // The flush goes to index 0 with function 1 and the current software id in byte 3; all
        // other bytes are 0.
        const Byte flush_function = static_cast<Byte>(0x10 | device->swid());
        const Bytes flush{0x00, 0x00, 0x00, flush_function, 0x00, 0x00, 0x00};
        EXPECT_EQ(requests[before][0], 0x10); // the ping
        EXPECT_EQ(requests[before][2], 0x00);
        EXPECT_EQ(requests[before + 1], flush); // flushed after the ping
        EXPECT_EQ(requests[before + 2][kPingByte], 0x03);
        EXPECT_EQ(requests[before + 3], flush); // and after the request
    }
}

} // namespace device_request_engine_test
} // namespace devicetest
