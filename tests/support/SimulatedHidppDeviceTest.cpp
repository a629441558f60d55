/*
 * Checks the HID++ device simulator by writing requests to it and comparing what its read thread
 * hands to a listener. Recorder keeps reports and link events in delivery order under a mutex.
 * OpenSim builds a simulator, attaches a Recorder and opens it, so every test starts from an open
 * handle. Its answersTo writes each request, waits until the simulator is idle, and returns every
 * report recorded since construction, not only the new ones. That is why several tests first note
 * a count ("before") and then slice. The cases cover built-in and handler answers, faults, held
 * answers, link changes, handle counts, destruction from the listener, the firmware-update
 * bootloader, latency and a hub's accessories.
 */
#include "support/SimulatedHidppDevice.h"
#include "support/FakeDeviceClock.h"

#include "devio/Source/HidppFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace simulated_hidpp_device_test {

using namespace testsupport;
using namespace std::chrono_literals;

// Zero-fills up to the 7-byte size of a 0x10 report. For example, kGetRegisterB2's four listed
// bytes gain three zero parameters. A longer list would be cut to seven bytes.
Report shortReport(std::initializer_list<std::uint8_t> bytes) {
    Report report(bytes);
    report.resize(7, 0);
    return report;
}

// Pads to the 20 bytes of a 0x11 report. A feature-based device answers short requests with long
// reports, so most expected answers are built here.
Report longReport(std::initializer_list<std::uint8_t> bytes) {
    Report report(bytes);
    report.resize(20, 0);
    return report;
}

// Byte 3 is 0x1B: function 1 in the high nibble and software id 0xB in the low one. The answer
// echoes the ping byte 0xA7 in byte 6. As the HID++ 1.0 cases use it, sub-id 0x81 reads the short
// register 0xB2.
const Report kPing = shortReport({0x10, 0xFF, 0x00, 0x1B, 0x00, 0x00, 0xA7});
const Report kGetRegisterB2 = shortReport({0x10, 0xFF, 0x81, 0xB2});

// Everything the device delivers, in delivery order.
class Recorder {
public:
    using Item = std::variant<Report, SimLinkEvent>;

    // Both callbacks capture this and run on the simulator's read thread, so add must lock.
    void attach(SimulatedHidppDevice& sim) {
        sim.setListener(
            {[this](const Report& report) { add(report); }, [this](SimLinkEvent event) { add(event); }});
    }
    // Copies under the lock, so callers can inspect the items while the read thread keeps
    // appending.
    std::vector<Item> items() const {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    // Drops the link events and keeps the reports in delivery order.
    std::vector<Report> reports() const {
        std::vector<Report> out;
        for (const auto& item : items()) {
            if (auto* report = std::get_if<Report>(&item)) {
                out.push_back(*report);
            }
        }
        return out;
    }

private:
    void add(Item item) {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
    }
    mutable std::mutex m_mutex;
    std::vector<Item> m_items;
};

// A simulator opened and listened to, as the hardware-device face uses it.
struct OpenSim {
    // sim is declared before recorder, so it is built first. The recorder is attached before
    // open(), so no report delivered after opening is missed.
    explicit OpenSim(SimConfig config = {}) : sim(std::move(config)) {
        recorder.attach(sim);
        EXPECT_TRUE(sim.open());
    }
    // Every write must come back Written. waitUntilIdle makes sure all queued answers have reached
    // the recorder before reading it. Held or silenced answers are simply absent from the result.
    std::vector<Report> answersTo(const std::vector<Report>& requests) {
        for (const auto& request : requests) {
            EXPECT_EQ(sim.write(request), SimWriteResult::Written);
        }
        EXPECT_TRUE(sim.waitUntilIdle());
        return recorder.reports();
    }
    SimulatedHidppDevice sim;
    Recorder recorder;
};

// HID++ 2.0 is the default; 3 switches the device to Verrin++.
SimConfig withProtocol(int protocol) {
    SimConfig config;
    config.feature_protocol = protocol;
    return config;
}

// A registers-only device that refuses every feature request.
SimConfig hidpp10() {
    SimConfig config;
    config.personality = SimPersonality::Hidpp10;
    return config;
}

// Each case builds its own simulator, runs its setup after open() and before any write, and
// compares the full list of answers.
TEST(SimulatedHidppDevice, AnswersFromItsTablesHandlersAndRegisters) {
    struct Case {
        const char* what;
        SimConfig config;
        std::function<void(SimulatedHidppDevice&)> setup;
        std::vector<Report> requests;
        std::vector<Report> answers;
    };
    // Feature 0x1D4B sits at index 2 with version 1 and the software-hidden flag.
    auto wireless = [](SimulatedHidppDevice& sim) { sim.addFeature(0x1D4B, 1, 0x40); };
    // Reading the rows: getFeature answers bytes 4 to 6 with the index, the flags and the version,
    // for example 0x02, 0x40, 0x01, and an absent feature answers all zeros. FeatureSet's count is
    // 2 under HID++ 2.0 and 3 under Verrin++. Error answers have 0xFF in byte 2, then the
    // request's index and function byte, then the code. For example, an index beyond the table
    // gives 0x03, an unknown index gives 0x06 (0x01 on Verrin++), and an unknown function gives
    // 0x07.
    const Case cases[] = {
        {"root getFeature of a present feature",
         {},
         wireless,
         {shortReport({0x10, 0xFF, 0x00, 0x0A, 0x1D, 0x4B})},
         {longReport({0x11, 0xFF, 0x00, 0x0A, 0x02, 0x40, 0x01})}},
        {"root getFeature of an absent feature",
         {},
         wireless,
         {shortReport({0x10, 0xFF, 0x00, 0x0A, 0x12, 0x34})},
         {longReport({0x11, 0xFF, 0x00, 0x0A, 0x00, 0x00, 0x00})}},
        {"ping echoes the ping byte with the protocol version",
         {},
         {},
         {kPing},
         {longReport({0x11, 0xFF, 0x00, 0x1B, 0x04, 0x00, 0xA7})}},
        {"FeatureSet count leaves Root out",
         {},
         wireless,
         {shortReport({0x10, 0xFF, 0x01, 0x0C})},
         {longReport({0x11, 0xFF, 0x01, 0x0C, 0x02})}},
        {"Verrin++ FeatureSet count includes Root",
         withProtocol(3),
         wireless,
         {shortReport({0x10, 0xFF, 0x01, 0x0C})},
         {longReport({0x11, 0xFF, 0x01, 0x0C, 0x03})}},
        {"FeatureSet record",
         {},
         wireless,
         {shortReport({0x10, 0xFF, 0x01, 0x1C, 0x02})},
         {longReport({0x11, 0xFF, 0x01, 0x1C, 0x1D, 0x4B, 0x40, 0x01})}},
        {"Verrin++ FeatureSet record list from the asked index",
         withProtocol(3),
         wireless,
         {shortReport({0x10, 0xFF, 0x01, 0x1C, 0x01})},
         {longReport({0x11, 0xFF, 0x01, 0x1C, 0x02, 0x00, 0x01, 0x00, 0x00, 0x1D, 0x4B, 0x40, 0x01})}},
        {"FeatureSet index beyond the table",
         {},
         {},
         {shortReport({0x10, 0xFF, 0x01, 0x1C, 0x09})},
         {longReport({0x11, 0xFF, 0xFF, 0x01, 0x1C, 0x03})}},
        {"unknown feature index",
         {},
         {},
         {shortReport({0x10, 0xFF, 0x09, 0x1C})},
         {longReport({0x11, 0xFF, 0xFF, 0x09, 0x1C, 0x06})}},
        {"Verrin++ unknown feature index",
         withProtocol(3),
         {},
         {shortReport({0x10, 0xFF, 0x09, 0x1C})},
         {longReport({0x11, 0xFF, 0xFF, 0x09, 0x1C, 0x01})}},
        {"unknown function",
         {},
         {},
         {shortReport({0x10, 0xFF, 0x00, 0x3C})},
         {longReport({0x11, 0xFF, 0xFF, 0x00, 0x3C, 0x07})}},
        {"installed handler answers",
         {},
         [&](SimulatedHidppDevice& sim) {
             // The feature is added first so it sits at index 2, the index the request's byte 2
             // names.
             wireless(sim);
             // Echoes the first parameter (0x09 here) and then 0x02 and 0x03. The simulator puts
             // the payload after the request's four header bytes.
             sim.onFeature(0x1D4B, 2, [](const Report& request) {
                 return SimReply::ok({request[4], 0x02, 0x03});
             });
         },
         {shortReport({0x10, 0xFF, 0x02, 0x2C, 0x09})},
         {longReport({0x11, 0xFF, 0x02, 0x2C, 0x09, 0x02, 0x03})}},
        {"installed handler fails",
         {},
         [&](SimulatedHidppDevice& sim) {
             wireless(sim);
             // fail(0x05) becomes an error report carrying the request's index 0x02 and function
             // byte 0x2C.
             sim.onFeature(0x1D4B, 2, [](const Report&) { return SimReply::fail(0x05); });
         },
         {shortReport({0x10, 0xFF, 0x02, 0x2C})},
         {longReport({0x11, 0xFF, 0xFF, 0x02, 0x2C, 0x05})}},
        {"installed handler stays silent",
         {},
         [](SimulatedHidppDevice& sim) {
             // Overrides the built-in ping of Root function 1. Silence means no report ever
             // reaches the recorder, so the expected list is empty.
             sim.onFeature(0x0000, 1, [](const Report&) { return SimReply::silence(); });
         },
         {kPing},
         {}},
        {"request for another device index",
         {},
         {},
         {shortReport({0x10, 0x01, 0x00, 0x1B, 0x00, 0x00, 0xA7})},
         {}},
        {"configuration cookie written then read",
         {},
         [](SimulatedHidppDevice& sim) { sim.addFeature(0x0020); },
         {shortReport({0x10, 0xFF, 0x02, 0x1A, 0x12, 0x34}), shortReport({0x10, 0xFF, 0x02, 0x0A})},
         {longReport({0x11, 0xFF, 0x02, 0x1A}), longReport({0x11, 0xFF, 0x02, 0x0A, 0x12, 0x34})}},
        {"wheel mode set then read",
         {},
         [](SimulatedHidppDevice& sim) { sim.addFeature(0x2121); },
         {shortReport({0x10, 0xFF, 0x02, 0x2A, 0x0D, 0x08, 0x10}), shortReport({0x10, 0xFF, 0x02, 0x1A})},
         {longReport({0x11, 0xFF, 0x02, 0x2A, 0x0D, 0x08, 0x10}),
          longReport({0x11, 0xFF, 0x02, 0x1A, 0x0D, 0x08, 0x10})}},
        {"HID++ 1.0 short register read is a short report",
         hidpp10(),
         [](SimulatedHidppDevice& sim) {
             // A short register's read answer is a short report that echoes the sub-id and the
             // register before the value bytes.
             sim.setShortRegister(0xB2, {0x01, 0x02, 0x03});
         },
         {kGetRegisterB2},
         {shortReport({0x10, 0xFF, 0x81, 0xB2, 0x01, 0x02, 0x03})}},
        {"HID++ 1.0 register written then read",
         hidpp10(),
         {},
         {shortReport({0x10, 0xFF, 0x80, 0xB2, 0x04, 0x05, 0x06}), kGetRegisterB2},
         {shortReport({0x10, 0xFF, 0x80, 0xB2}), shortReport({0x10, 0xFF, 0x81, 0xB2, 0x04, 0x05, 0x06})}},
        {"HID++ 1.0 long register read",
         hidpp10(),
         [](SimulatedHidppDevice& sim) {
             // Four header bytes plus sixteen value bytes fill a 20-byte report exactly, so the
             // expected answer below is written out without padding.
             sim.setLongRegister(0xB5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
         },
         {shortReport({0x10, 0xFF, 0x83, 0xB5})},
         {{0x11, 0xFF, 0x83, 0xB5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
        {"HID++ 1.0 unknown register",
         hidpp10(),
         {},
         {kGetRegisterB2},
         {shortReport({0x10, 0xFF, 0x8F, 0x81, 0xB2, 0x02})}},
        {"HID++ 1.0 device refuses a feature request",
         hidpp10(),
         {},
         {shortReport({0x10, 0xFF, 0x00, 0x1A})},
         {shortReport({0x10, 0xFF, 0x8F, 0x00, 0x1A, 0x01})}},
    };
    // A fresh simulator per case keeps stored state such as registers or the cookie from leaking
    // into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSim open(c.config);
        if (c.setup) {
            c.setup(open.sim);
        }
        EXPECT_EQ(open.answersTo(c.requests), c.answers);
    }
}

// Each case injects one fault, writes kPing, and checks both what write returns and what is
// delivered.
TEST(SimulatedHidppDevice, InjectedFaultShapesTheAnswerOrTheWrite) {
    struct Case {
        const char* what;
        SimConfig config;
        SimFault fault;
        SimWriteResult result;
        std::vector<Report> answers;
    };
    // The busy code depends on the protocol: 0x08 on HID++ 2.0 and 0x09 on Verrin++.
    // otherSwid(0x3) turns function byte 0x1B into 0x13, keeping function 1. Corrupt keeps bytes 0
    // and 1 and fills the rest of the 20 bytes with 0xEE. Write failures come back from write
    // itself and produce no answer.
    const Case cases[] = {
        {"silence", {}, SimFault::silence(), SimWriteResult::Written, {}},
        {"error report",
         {},
         SimFault::errorReport(0x05),
         SimWriteResult::Written,
         {longReport({0x11, 0xFF, 0xFF, 0x00, 0x1B, 0x05})}},
        {"busy on HID++ 2.0",
         {},
         SimFault::busy(),
         SimWriteResult::Written,
         {longReport({0x11, 0xFF, 0xFF, 0x00, 0x1B, 0x08})}},
        {"busy on Verrin++",
         withProtocol(3),
         SimFault::busy(),
         SimWriteResult::Written,
         {longReport({0x11, 0xFF, 0xFF, 0x00, 0x1B, 0x09})}},
        {"another software id",
         {},
         SimFault::otherSwid(0x3),
         SimWriteResult::Written,
         {longReport({0x11, 0xFF, 0x00, 0x13, 0x04, 0x00, 0xA7})}},
        {"corrupt", {}, SimFault::corrupt(), SimWriteResult::Written, {{0x11, 0xFF, 0xEE, 0xEE, 0xEE,
                                                                        0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                                                        0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                                                        0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}},
        {"soft write failure", {}, SimFault::spuriousWriteError(), SimWriteResult::SpuriousWriteError, {}},
        {"hard write failure", {}, SimFault::writeError(), SimWriteResult::WriteError, {}},
    };
    // injectNext with the default count applies only to the next request, which is the ping.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSim open(c.config);
        open.sim.injectNext(c.fault);
        EXPECT_EQ(open.sim.write(kPing), c.result);
        ASSERT_TRUE(open.sim.waitUntilIdle());
        EXPECT_EQ(open.recorder.reports(), c.answers);
    }

    // Kept out of the table because a HID++ 1.0 device needs a register request. Its busy error is
    // the short 0x8F report with sub-id 0x81, register 0xB2 and code 0x07.
    SCOPED_TRACE("busy on HID++ 1.0");
    OpenSim open(hidpp10());
    open.sim.injectNext(SimFault::busy());
    EXPECT_EQ(open.answersTo({kGetRegisterB2}),
              std::vector<Report>{shortReport({0x10, 0xFF, 0x8F, 0x81, 0xB2, 0x07})});
}

// Checks that a standing rule and a counted rule each keep to their own filter, and that the
// counted rule runs out after its count.
TEST(SimulatedHidppDevice, FaultsApplyToTheirRequestsForTheirSpan) {
    OpenSim open;
    auto& sim = open.sim;
    const Report get_count = shortReport({0x10, 0xFF, 0x01, 0x0C});
    // Matches requests to FeatureSet (0x0001) with any function, for as long as the rule stands.
    sim.injectFromNowOn(SimFault::errorReport(0x04), sim.featureCall(0x0001));
    // Only Root function 1, the ping, matches, and only twice.
    sim.injectNext(SimFault::silence(), 2, sim.featureCall(0x0000, 1));

    // The first two pings are silenced, the FeatureSet count gets error 0x04, and only the third
    // ping is answered.
    auto answers = open.answersTo({kPing, get_count, kPing, kPing});
    // The two counted silences take the first two pings; the standing fault only FeatureSet calls.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], longReport({0x11, 0xFF, 0xFF, 0x01, 0x0C, 0x04}));
    // Byte 2 is Root's index 0x00, not 0xFF, so this is the third ping's plain answer rather than
    // an error report.
    EXPECT_EQ(answers[1][2], 0x00);
    // Silenced requests still count, so all three pings show.
    EXPECT_EQ(sim.requestCount(sim.featureCall(0x0000, 1)), 3u);

    // Once the standing rule is gone the count is answered again: 0x01, because only FeatureSet is
    // listed and Root is left out.
    sim.clearFaults();
    answers = open.answersTo({get_count});
    EXPECT_EQ(answers.back(), longReport({0x11, 0xFF, 0x01, 0x0C, 0x01}));
}

TEST(SimulatedHidppDevice, HeldAnswersWaitForTheTestAndLeaveInOrder) {
    OpenSim open;
    auto& sim = open.sim;
    // An empty filter holds every request from now on.
    sim.injectFromNowOn(SimFault::hold());
    std::vector<Report> pings;
    // A distinct ping byte in byte 6 of each request marks which answer is which once they are
    // released.
    for (std::uint8_t ping : {0x21, 0x22, 0x23}) {
        pings.push_back(shortReport({0x10, 0xFF, 0x00, 0x1B, 0x00, 0x00, ping}));
    }
    EXPECT_TRUE(open.answersTo(pings).empty());
    EXPECT_EQ(sim.counts().held, 3u);

    // A report the device sends by itself is not held back.
    const Report notification = longReport({0x11, 0xFF, 0x02, 0x00, 0x01});
    // Input the device sends by itself goes straight to delivery, so it arrives before any
    // released answer.
    sim.sendInput(notification);
    // The oldest held answer goes first. The default count then releases the other two, and the
    // return value counts only what was actually released.
    EXPECT_EQ(sim.releaseHeld(1), 1u);
    EXPECT_EQ(sim.releaseHeld(), 2u);
    ASSERT_TRUE(sim.waitUntilIdle());

    const auto answers = open.recorder.reports();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], notification);
    EXPECT_EQ(answers[1][6], 0x21);
    EXPECT_EQ(answers[2][6], 0x22);
    EXPECT_EQ(answers[3][6], 0x23);
    EXPECT_EQ(sim.counts().held, 0u);
}

// A write reported as failed softly that reached the device all the same: its answer comes late.
TEST(SimulatedHidppDevice, ASoftlyFailedWriteTheDeviceTookIsAnsweredOnRelease) {
    OpenSim open;
    auto& sim = open.sim;
    sim.injectNext(SimFault::spuriousWriteErrorTaken());
    EXPECT_EQ(sim.write(kPing), SimWriteResult::SpuriousWriteError);
    ASSERT_TRUE(sim.waitUntilIdle());
    EXPECT_TRUE(open.recorder.reports().empty());
    EXPECT_EQ(sim.counts().held, 1u);

    EXPECT_EQ(sim.releaseHeld(), 1u);
    ASSERT_TRUE(sim.waitUntilIdle());
    // The released answer is the ordinary ping reply: protocol number 4 in byte 4 and the ping
    // byte 0xA7 echoed.
    EXPECT_EQ(open.recorder.reports(), std::vector<Report>{longReport({0x11, 0xFF, 0x00, 0x1B, 0x04, 0x00, 0xA7})});
}

// A handler runs without the lock: its request shows only once the answer it gave is held, so a
// test that waits for the request and then releases finds the answer there.
TEST(SimulatedHidppDevice, RequestShowsOnceItsHandlersAnswerIsHeld) {
    OpenSim open;
    auto& sim = open.sim;
    // entered tells the test the handler has started. gate keeps the handler blocked. A
    // shared_future is used so the handler can wait on it.
    std::promise<void> entered;
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    sim.onFeature(0x0000, 1, [&](const Report&) {
        entered.set_value();
        opened.wait();
        return SimReply::ok({4, 0, 0xA7});
    });
    // Makes the handler's answer held instead of queued, so nothing is delivered before
    // releaseHeld.
    sim.injectNext(SimFault::hold());
    // The write blocks inside the handler, so it runs on another thread.
    auto writer = std::async(std::launch::async, [&] { return sim.write(kPing); });
    ASSERT_EQ(entered.get_future().wait_for(SimulatedHidppDevice::kWaitBound), std::future_status::ready);

    // While the handler is still running, the request neither appears nor is counted as a write.
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(sim.counts().writes, 0u);
    gate.set_value();
    // Returns once the handler's answer is held, so the release that follows finds exactly one
    // answer.
    ASSERT_TRUE(sim.waitForRequests(1));
    EXPECT_EQ(sim.releaseHeld(), 1u);
    EXPECT_EQ(writer.get(), SimWriteResult::Written);
    ASSERT_TRUE(sim.waitFor([](const SimulatedHidppDevice::Counts& c) { return c.delivered == 1; }));
    EXPECT_EQ(sim.requests(), std::vector<Report>{kPing});
    EXPECT_EQ(sim.counts().writes, 1u);
}

TEST(SimulatedHidppDevice, DisconnectDropsTheLinkUntilReconnect) {
    OpenSim open;
    auto& sim = open.sim;
    // Counted faults apply in the order they were injected: the first ping is held and the second
    // drops the link after going out.
    sim.injectNext(SimFault::hold());
    sim.injectNext(SimFault::disconnect());
    EXPECT_EQ(sim.write(kPing), SimWriteResult::Written);
    EXPECT_EQ(sim.write(kPing), SimWriteResult::Written); // goes out, then the link drops
    EXPECT_FALSE(sim.connected());
    // With no fixed answer, verifyConnection follows the link, which is now down.
    EXPECT_FALSE(sim.verifyConnection());
    // Still counts as a write attempt, which is why four writes are counted below.
    EXPECT_EQ(sim.write(kPing), SimWriteResult::NotConnected);

    // An answer held across the disconnect is lost with the link.
    EXPECT_EQ(sim.releaseHeld(), 1u);
    EXPECT_EQ(sim.counts().dropped, 1u);

    // A fixed answer overrides the link state; nullopt makes verifyConnection follow the link
    // again.
    sim.setVerifyConnectionAnswer(true);
    EXPECT_TRUE(sim.verifyConnection());
    sim.setVerifyConnectionAnswer(std::nullopt);

    sim.reconnect();
    EXPECT_TRUE(sim.verifyConnection());
    EXPECT_EQ(sim.write(kPing), SimWriteResult::Written);
    ASSERT_TRUE(sim.waitUntilIdle());

    const auto items = open.recorder.items();
    // The fast disconnect comes first, then the disconnect, the reconnection and the last ping's
    // answer. The held answer is not among them.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(std::get<SimLinkEvent>(items[0]), SimLinkEvent::FastDisconnect);
    EXPECT_EQ(std::get<SimLinkEvent>(items[1]), SimLinkEvent::Disconnected);
    EXPECT_EQ(std::get<SimLinkEvent>(items[2]), SimLinkEvent::Connected);
    EXPECT_TRUE(std::holds_alternative<Report>(items[3]));
    EXPECT_EQ(sim.counts().writes, 4u);

    // A link that comes back unannounced still answers.
    sim.disconnect(false);
    sim.reconnect(false);
    EXPECT_EQ(sim.write(kPing), SimWriteResult::Written);
    ASSERT_TRUE(sim.waitUntilIdle());
    const auto later = open.recorder.items();
    ASSERT_EQ(later.size(), 6u);
    EXPECT_EQ(std::get<SimLinkEvent>(later[4]), SimLinkEvent::Disconnected);
    EXPECT_TRUE(std::holds_alternative<Report>(later[5]));
}

TEST(SimulatedHidppDevice, HandleAndResetAreCounted) {
    SimulatedHidppDevice sim;
    // No handle has been opened yet.
    EXPECT_EQ(sim.write(kPing), SimWriteResult::NotOpen);
    sim.setOpenFails(true);
    // A failed open is not counted. Only the opens at the second and fourth calls count, which
    // gives 2.
    EXPECT_FALSE(sim.open());
    sim.setOpenFails(false);
    EXPECT_TRUE(sim.open());
    EXPECT_TRUE(sim.open()); // already open: nothing to count
    sim.close();
    EXPECT_FALSE(sim.isOpen());
    EXPECT_TRUE(sim.open());
    // The reset result is false by default, but every call is counted, so two resets show below.
    EXPECT_FALSE(sim.hardwareReset());
    sim.setHardwareResetResult(true);
    EXPECT_TRUE(sim.hardwareReset());

    const auto counts = sim.counts();
    EXPECT_EQ(counts.opens, 2u);
    EXPECT_EQ(counts.closes, 1u);
    EXPECT_EQ(counts.hardware_resets, 2u);
}

TEST(SimulatedHidppDevice, WaitsEndWhenTheRequestArrivesOrTheBoundPasses) {
    SimulatedHidppDevice sim;
    ASSERT_TRUE(sim.open());
    // Nothing has been written, so the 20 ms bound runs out and the wait returns false.
    EXPECT_FALSE(sim.waitForRequests(1, {}, 20ms));

    // Written from another thread, so the wait below must see the request arrive.
    auto writer = std::async(std::launch::async, [&] { return sim.write(kPing); });
    EXPECT_TRUE(sim.waitForRequests(1, sim.featureCall(0x0000, 1)));
    EXPECT_EQ(writer.get(), SimWriteResult::Written);
    EXPECT_TRUE(sim.waitFor([](const SimulatedHidppDevice::Counts& c) { return c.delivered == 1; }));
}

TEST(SimulatedHidppDevice, MayBeDestroyedFromItsOwnListener) {
    auto sim = std::make_shared<SimulatedHidppDevice>();
    std::promise<void> destroyed;
    // A heap cell holds the only owning pointer, and the listener captures the cell. Resetting the
    // cell inside the listener destroys the simulator on its own read thread. This works because
    // the read thread keeps its own share of the state.
    auto owner = std::make_shared<std::shared_ptr<SimulatedHidppDevice>>(sim);
    sim->setListener({[owner, &destroyed](const Report&) {
                          owner->reset();
                          destroyed.set_value();
                      },
                      {}});
    ASSERT_TRUE(sim->open());
    SimulatedHidppDevice* raw = sim.get();
    // Now the simulator lives only through the cell, which the listener stored inside the
    // simulator itself.
    sim.reset(); // the listener's owner holds the last reference
    // A raw pointer is needed because sim was just reset. Delivering this input triggers the
    // listener, which destroys the device.
    raw->sendInput(kPing);
    EXPECT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready);
}

// --- firmware update ---

// A long request to feature index `index`, function `function`, software id 1.
Report request(std::uint8_t index, std::uint8_t function, std::vector<std::uint8_t> params) {
    // Byte 3 puts the function in the high nibble and software id 1 in the low one, so function 2
    // gives 0x21. Parameters beyond 16 bytes would be cut off by the resize.
    Report report =
        devio::hidpp::joined({0x11, 0xFF, index, static_cast<std::uint8_t>(function << 4 | 1)}, params);
    report.resize(20, 0);
    return report;
}

// Sixteen bytes fill a long report's parameters, which is one image packet for the bootloader.
std::vector<std::uint8_t> block(std::uint8_t fill) {
    return std::vector<std::uint8_t>(16, fill);
}

// The status payload of the bootloader: packet number, status.
Report status(std::uint8_t function_byte, std::uint32_t packet, std::uint8_t value, std::uint8_t index = 3) {
    // The packet number goes big-endian into bytes 4 to 7 and the status into byte 8. The default
    // index 3 is where the bootloader lists 0x00D0.
    return longReport({0x11, 0xFF, index, function_byte, static_cast<std::uint8_t>(packet >> 24),
                       static_cast<std::uint8_t>(packet >> 16), static_cast<std::uint8_t>(packet >> 8),
                       static_cast<std::uint8_t>(packet), value});
}

std::vector<Recorder::Item> itemsAfter(const Recorder& recorder, std::size_t from) {
    auto items = recorder.items();
    // Clamping from to the size turns a start past the end into an empty list instead of an
    // invalid iterator.
    return {items.begin() + static_cast<long>(std::min(from, items.size())), items.end()};
}

TEST(SimulatedHidppDeviceDfu, SwitchIsCheckedAsADeviceWouldThenRestartsIntoTheBootloader) {
    struct Case {
        std::uint16_t control_id;
        std::uint8_t function;
        std::vector<std::uint8_t> enter, cancel; // cancel empty: the generation cannot
        bool answers;
    };
    // 0x00C0 switches with function 0 and a three-byte payload. The other controls use function 1,
    // whose first byte is 0x01 to enter or 0x00 to cancel. 0x00C2 and 0x00C3 send no answer to the
    // switch before restarting.
    const Case cases[] = {
        {0x00C0, 0, {0x44, 0x46, 0x55}, {}, true},
        {0x00C1, 1, {0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55}, {0x00, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55}, true},
        {0x00C2, 1, {0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55}, {0x00, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55}, false},
        {0x00C3, 1, {0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55}, {0x00, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control_id);
        OpenSim open;
        auto& sim = open.sim;
        // Designated initialisers set only the control id; the other settings keep their defaults.
        sim.enableDfu({.control_id = c.control_id});
        const std::uint8_t index = *sim.featureIndex(c.control_id);

        // Changing the last byte makes the payload wrong. Sending the right payload to function 2
        // is also wrong. Both must get error reports with the invalid-argument code in byte 5.
        auto unsigned_ = c.enter;
        unsigned_.back() = 0x56;
        auto replies = open.answersTo({request(index, c.function, unsigned_), request(index, 2, c.enter)});
        ASSERT_EQ(replies.size(), 2u);
        for (const auto& reply : replies) {
            EXPECT_EQ(reply[2], 0xFF);
            EXPECT_EQ(reply[5], SimulatedDfu::kInvalidArgument);
        }
        // Where the control can cancel, a cancel sent before the real switch must leave the device
        // in its application.
        if (!c.cancel.empty()) {
            open.answersTo({request(index, c.function, c.cancel)});
        }
        EXPECT_FALSE(sim.inBootloader());
        // Later checks look only at the items the switch causes.
        const auto before = open.recorder.items().size();

        EXPECT_EQ(sim.write(request(index, c.function, c.enter)), SimWriteResult::Written);
        ASSERT_TRUE(sim.waitUntilIdle());
        EXPECT_TRUE(sim.inBootloader());
        EXPECT_EQ(sim.counts().restarts, 1u);
        auto items = itemsAfter(open.recorder, before);
        // A control that answers sends an empty success report echoing the index and the function
        // byte before the restart's link events.
        if (c.answers) {
            ASSERT_FALSE(items.empty());
            EXPECT_EQ(std::get<Report>(items.front()), longReport({0x11, 0xFF, index, static_cast<std::uint8_t>(c.function << 4 | 1)}));
            items.erase(items.begin());
        }
        // A restart drops the link without a fast disconnect and brings it back.
        EXPECT_EQ(items, (std::vector<Recorder::Item>{SimLinkEvent::Disconnected, SimLinkEvent::Connected}));
        // In the bootloader, Root, FeatureSet, 0x0003 and 0x00D0 take indices 0 to 3, and the
        // control feature is gone.
        EXPECT_EQ(sim.featureIndex(0x00D0), 3);
        EXPECT_FALSE(sim.featureIndex(c.control_id).has_value());
    }
}

TEST(SimulatedHidppDeviceDfu, RestartHookRunsAfterTheLinkEventsOfEachRestart) {
    OpenSim open;
    auto& sim = open.sim;
    // 0x00C2 does not answer the switch, so only link events precede each hook call.
    sim.enableDfu({.control_id = 0x00C2});
    std::mutex mutex;
    std::vector<std::pair<bool, std::size_t>> hooks; // into the bootloader, items delivered before
    // Records how many items had been delivered when the hook ran, along with the direction of the
    // restart.
    sim.setRestartHook([&](bool into_bootloader) {
        const auto delivered = open.recorder.items().size();
        std::lock_guard lock(mutex);
        hooks.emplace_back(into_bootloader, delivered);
    });
    ASSERT_EQ(sim.write(request(*sim.featureIndex(0x00C2), 1, {0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55})),
              SimWriteResult::Written);
    // A short request to 0x00D0 (index 3) that restarts the bootloader into the application.
    ASSERT_EQ(sim.write(shortReport({0x10, 0xFF, 0x03, 0x51, 0xFF})), SimWriteResult::Written);
    ASSERT_TRUE(sim.waitUntilIdle());
    std::lock_guard lock(mutex);
    // Disconnected and Connected precede each hook call: two items before the first restart, four
    // before the second.
    EXPECT_EQ(hooks, (std::vector<std::pair<bool, std::size_t>>{{true, 2}, {false, 4}}));
}

TEST(SimulatedHidppDeviceDfu, BootloaderTakesTheImageInTurnAndRestartsIntoTheUpdatedApplication) {
    OpenSim open;
    auto& sim = open.sim;
    SimFirmware firmware;
    // The application entity: type 0, version 0x0100, build 7, active.
    firmware.entities.push_back({0, "MPM", 0x0100, 0x0007, true});
    sim.setFirmware(firmware);
    // A 64-byte image is four 16-byte blocks. The last block is answered with status 5, and
    // afterwards the application reports version 0x0203.
    sim.enableDfu({.control_id = 0x00C2, .image_size = 64, .final_status = 5, .updated_version = 0x0203});
    ASSERT_EQ(sim.write(request(*sim.featureIndex(0x00C2), 1, {0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55})),
              SimWriteResult::Written);
    // The switch takes effect during write; waitUntilIdle then lets its link events reach the
    // recorder.
    ASSERT_TRUE(sim.inBootloader());
    ASSERT_TRUE(sim.waitUntilIdle());
    const auto before = open.recorder.items().size();

    // The bootloader reports itself active among the entities.
    const auto entities = open.answersTo({request(2, 1, {0x01})});
    // The test reads the entity's type from byte 4 (1, the bootloader) and its active flag from
    // byte 12.
    EXPECT_EQ(entities.back()[4], 1);
    EXPECT_EQ(entities.back()[12], 1);

    // The header goes with function 4 as packet 0, and functions 1, 2 and 3 carry the following
    // packets in turn. The out-of-turn block is answered with packet 1 and status 0x12 and stays
    // out of the image.
    const auto replies = open.answersTo({
        request(3, 4, block(0xA0)), // the header, as packet 0
        request(3, 1, block(0xA1)),
        request(3, 3, block(0xA2)), // out of turn: packet 2 is wanted
        request(3, 2, block(0xA2)),
        request(3, 3, block(0xA3)), // the last block
    });
    const std::vector<Report> expected{status(0x41, 0, 1), status(0x11, 1, 1), status(0x31, 1, 0x12),
                                       status(0x21, 2, 1), status(0x31, 3, 5)};
    // Earlier reports, such as the entity answer, come first, so only the last five are compared.
    EXPECT_EQ(std::vector<Report>(replies.begin() + static_cast<long>(replies.size() - expected.size()), replies.end()),
              expected);
    // Only the blocks taken in turn make up the image, so 0xA2 appears once.
    std::vector<std::uint8_t> image;
    for (std::uint8_t fill : {0xA0, 0xA1, 0xA2, 0xA3}) {
        const auto b = block(fill);
        image.insert(image.end(), b.begin(), b.end());
    }
    EXPECT_EQ(sim.dfuImage(), image);

    // The restart is not answered; the application returns with the new version, the image kept.
    const auto count = open.recorder.reports().size();
    ASSERT_EQ(sim.write(shortReport({0x10, 0xFF, 0x03, 0x51, 0xFF})), SimWriteResult::Written);
    ASSERT_TRUE(sim.waitUntilIdle());
    EXPECT_EQ(open.recorder.reports().size(), count);
    EXPECT_FALSE(sim.inBootloader());
    EXPECT_EQ(sim.counts().restarts, 2u);
    EXPECT_EQ(sim.dfuImage(), image);
    // 0x0003 is looked up afresh, because the application's table places it elsewhere than the
    // bootloader's.
    const auto app = open.answersTo({request(*sim.featureIndex(0x0003), 1, {0x00})});
    // Bytes 8 and 9 carry the updated version 0x0203 as it was set, and byte 12 shows the entity
    // active.
    EXPECT_EQ(app.back()[8], 0x02);
    EXPECT_EQ(app.back()[9], 0x03);
    EXPECT_EQ(app.back()[12], 1);
    // The restart's link events did arrive, even though no report answered the restart.
    EXPECT_GT(open.recorder.items().size(), before);
}

// A device whose DFU control is 0x00C1, switched into its bootloader.
void switchIntoTheBootloader(SimulatedHidppDevice& sim) {
    // An ASSERT here returns only from this helper, so each caller checks HasFatalFailure
    // afterwards.
    sim.enableDfu({.control_id = 0x00C1});
    ASSERT_EQ(sim.write(request(*sim.featureIndex(0x00C1), 1, {0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55})),
              SimWriteResult::Written);
    ASSERT_TRUE(sim.inBootloader());
}

TEST(SimulatedHidppDeviceDfu, ScriptedPacketsWaitFailOrStaySilent) {
    OpenSim open;
    auto& sim = open.sim;
    switchIntoTheBootloader(sim);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Packet 1 is answered with status 3 and later with a notification of status 1. Packet 2 is
    // answered with status 25 and no notification. Packet 3 is answered with status 0x0F. Packet 4
    // gets no answer.
    sim.setDfuStep(1, SimDfuStep::wait(3, 1));
    sim.setDfuStep(2, SimDfuStep::wait(25, std::nullopt));
    sim.setDfuStep(3, SimDfuStep::answer(0x0F));
    sim.setDfuStep(4, SimDfuStep::silence());
    // Lets the switch's link events settle, so that "before" counts every report delivered up to
    // now.
    ASSERT_TRUE(sim.waitUntilIdle());
    const auto before = open.recorder.reports().size();
    // Five packets: the header with function 4, then functions 1, 2, 3 and 0. The last one, packet
    // 4, is the silenced one.
    const auto replies = open.answersTo({request(3, 4, block(0)), request(3, 1, block(1)), request(3, 2, block(2)),
                                         request(3, 3, block(3)), request(3, 0, block(4))});
    // The wait's notification follows its answer, with software id 0.
    const std::vector<Report> expected{status(0x41, 0, 1), status(0x11, 1, 3),  status(0x00, 1, 1),
                                       status(0x21, 2, 25), status(0x31, 3, 0x0F)};
    EXPECT_EQ(std::vector<Report>(replies.begin() + static_cast<long>(before), replies.end()), expected);
}

// The packet that pulls the device out is taken, left unanswered, and calls the unplug hook once.
TEST(SimulatedHidppDeviceDfu, AnUnpluggingPacketIsTakenUnansweredAndCallsTheUnplugHook) {
    OpenSim open;
    auto& sim = open.sim;
    switchIntoTheBootloader(sim);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::mutex mutex;
    int unplugs = 0;
    sim.setUnplugHook([&] {
        std::lock_guard lock(mutex);
        ++unplugs;
    });
    // The device is pulled out when packet 2 arrives.
    sim.setDfuStep(2, SimDfuStep::unplugged());
    ASSERT_TRUE(sim.waitUntilIdle());
    const auto before = open.recorder.reports().size();
    const auto replies = open.answersTo({request(3, 4, block(0)), request(3, 1, block(1)), request(3, 2, block(2))});
    // Only packets 0 and 1 are answered; the unplugging packet gets no answer.
    const std::vector<Report> expected{status(0x41, 0, 1), status(0x11, 1, 1)};
    EXPECT_EQ(std::vector<Report>(replies.begin() + static_cast<long>(before), replies.end()), expected);
    // The unplugging packet's block is still taken, so three blocks are in the image.
    EXPECT_EQ(sim.dfuImage().size(), 3 * block(0).size());
    std::lock_guard lock(mutex);
    EXPECT_EQ(unplugs, 1);
}

TEST(SimulatedHidppDeviceDfu, SwitchAfterPowerCycleTimesOutWithTheEventUnlessCycledOrCancelled) {
    // The fake clock lets the test end the DFU time-out wait with expireRunningWait instead of
    // waiting 30 seconds.
    auto clock = FakeDeviceClock::install();
    struct Case {
        const char* what;
        bool cycle, cancel;
        bool bootloader, timeout_event;
    };
    const Case cases[] = {
        {"power cycle in time", true, false, true, false},
        {"time-out passes", false, false, false, true},
        {"cancelled", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSim open;
        auto& sim = open.sim;
        // Thirty seconds for the power cycle, with action type 1, which the read of function 0
        // reports.
        sim.enableDfu({.control_id = 0x00C3, .timeout_seconds = 30, .action_type = 1});
        const std::uint8_t index = *sim.featureIndex(0x00C3);
        const auto read = open.answersTo({request(index, 0, {})});
        // Function 0 answers with the time-out 30 in byte 6 and the action type in byte 7.
        EXPECT_EQ(read.back(), longReport({0x11, 0xFF, index, 0x01, 0x00, 0x00, 30, 0x01}));
        // This switch waits for a power cycle, so the device stays in its application for now.
        ASSERT_EQ(sim.write(request(index, 1, {0x01, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55})), SimWriteResult::Written);
        EXPECT_FALSE(sim.inBootloader());
        if (c.cycle) {
            sim.powerCycle();
        }
        if (c.cancel) {
            ASSERT_EQ(sim.write(request(index, 1, {0x00, 0x00, 0x00, 0x00, 0x44, 0x46, 0x55})), SimWriteResult::Written);
        }
        if (c.timeout_event) {
            // Ending the running wait makes the time-out loop send 0x00C3's notification.
            ASSERT_TRUE(clock->expireRunningWait());
            // Two deliveries: the function 0 read and the time-out notification.
            ASSERT_TRUE(sim.waitFor([](const auto& counts) { return counts.delivered == 2; }));
        }
        ASSERT_TRUE(sim.waitUntilIdle());
        EXPECT_EQ(sim.inBootloader(), c.bootloader);
        const auto reports = open.recorder.reports();
        // The switch itself is never answered, so without a time-out only the read's answer is
        // there.
        EXPECT_EQ(reports.size(), c.timeout_event ? 2u : 1u);
        if (c.timeout_event) {
            // The time-out notification is event 0 on the control's index, with software id 0 in
            // byte 3.
            EXPECT_EQ(reports.back(), longReport({0x11, 0xFF, index, 0x00}));
        }
        if (c.timeout_event) {
            // The wait is recorded in milliseconds: 30 s is 30000.
            EXPECT_EQ(clock->waits("dfu-control time-out").back(), 30000);
        }
    }
    FakeDeviceClock::uninstall();
}

TEST(SimulatedHidppDeviceDfu, LatencyDelaysEachReportAndKeepsItsLatenessApartFromTheDelaySet) {
    constexpr auto kHeld = 5ms; // the first delivery holds the read thread this long past the last due time
    SimulatedHidppDevice sim;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> answers; // mutex
    bool released = false;       // mutex
    // The listener holds the read thread inside the first delivery until released, which makes
    // every later delivery late.
    sim.setListener({[&](const Report& answer) {
                         std::unique_lock lock(mutex);
                         answers.push_back(answer);
                         changed.notify_all();
                         changed.wait(lock, [&] { return released; });
                     },
                     [](SimLinkEvent) {}});
    ASSERT_TRUE(sim.open());
    // Each answer becomes due 2 ms after its write.
    sim.setLatency(2ms);
    const auto started = std::chrono::steady_clock::now();
    // A feature-based device refuses the register read, so the second answer is an error with 0xFF
    // in byte 2.
    for (const auto& request : {kPing, kGetRegisterB2, kPing}) {
        ASSERT_EQ(sim.write(request), SimWriteResult::Written);
    }
    const auto written = std::chrono::steady_clock::now();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !answers.empty(); }));
        // The first answer cannot arrive before its 2 ms delay has passed.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 2ms);
    }
    // What is measured here is time itself: the later answers are due by `written` + 2 ms, and the
    // read thread can hand them on only once the first delivery returns.
    std::this_thread::sleep_until(written + 2ms + kHeld);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(sim.waitUntilIdle());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_EQ(answers[0][2], 0x00);
        EXPECT_EQ(answers[1][2], 0xFF); // in order
    }
    const auto account = sim.takeLatencyAccount();
    // All three answers were delayed, and the nominal time is their set delay summed: 3 × 2 ms = 6
    // ms, however late they were delivered.
    EXPECT_EQ(account.delayed, 3u);
    EXPECT_EQ(account.nominal, 3 * 2ms); // the device's time, however late the simulator was
    // The two later answers are each at least kHeld past their due time, so together they are at
    // least 2 × kHeld late. The latest lateness is no more than the sum.
    EXPECT_GE(account.latest, kHeld);
    EXPECT_GE(account.late, 2 * kHeld);
    EXPECT_LE(account.latest, account.late);

    // A new account; an answer without delay is no delayed one.
    sim.setLatency(0ms);
    ASSERT_EQ(sim.write(kPing), SimWriteResult::Written);
    ASSERT_TRUE(sim.waitUntilIdle());
    const auto next = sim.takeLatencyAccount();
    EXPECT_EQ(next.delayed, 0u);
    EXPECT_EQ(next.nominal, 0ms);
    EXPECT_EQ(next.latest, 0ms);
}

TEST(SimulatedHidppDevice, HubAnnouncesItsAccessoriesAndThoseThatAreOnAnswerAtTheirIndex) {
    OpenSim open;
    // Root and FeatureSet take indices 0 and 1, so the hub feature lands at 2.
    const std::uint8_t hub = open.sim.addFeature(0x0009);
    ASSERT_EQ(hub, 2);
    // Each accessory entry is announced as its three bytes, and only the first entry answers at
    // its own device index.
    open.sim.coreFeatures().setAccessories({{2, 0xC0, 64}, {4, 0x40, 8}});
    const auto answers = open.answersTo({
        shortReport({0x10, 0xFF, hub, 0x2A}),                   // discover
        shortReport({0x10, 0x02, 0x00, 0x1B, 0x00, 0x00, 0x5A}), // ping accessory 2
        shortReport({0x10, 0x04, 0x00, 0x1B, 0x00, 0x00, 0x5B}), // accessory 4 is not on
    });
    // Discover answers with an empty report, then sends event 0 once per accessory. The ping to
    // accessory 2 is answered at device index 0x02 with the hub's protocol number 4. Accessory 4
    // gets no answer.
    const std::vector<Report> expected{
        longReport({0x11, 0xFF, hub, 0x2A}),
        longReport({0x11, 0xFF, hub, 0x00, 0x02, 0xC0, 0x40}),
        longReport({0x11, 0xFF, hub, 0x00, 0x04, 0x40, 0x08}),
        longReport({0x11, 0x02, 0x00, 0x1B, 0x04, 0x00, 0x5A}),
    };
    EXPECT_EQ(answers, expected);
}

} // namespace simulated_hidpp_device_test
