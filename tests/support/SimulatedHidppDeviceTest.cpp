#include "support/SimulatedHidppDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

Report shortReport(std::initializer_list<std::uint8_t> bytes) {
    Report report(bytes);
    report.resize(7, 0);
    return report;
}

Report longReport(std::initializer_list<std::uint8_t> bytes) {
    Report report(bytes);
    report.resize(20, 0);
    return report;
}

const Report kPing = shortReport({0x10, 0xFF, 0x00, 0x1B, 0x00, 0x00, 0xA7});
const Report kGetRegisterB2 = shortReport({0x10, 0xFF, 0x81, 0xB2});

// Everything the device delivers, in delivery order.
class Recorder {
public:
    using Item = std::variant<Report, SimLinkEvent>;

    void attach(SimulatedHidppDevice& sim) {
        sim.setListener(
            {[this](const Report& report) { add(report); }, [this](SimLinkEvent event) { add(event); }});
    }
    std::vector<Item> items() const {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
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
    explicit OpenSim(SimConfig config = {}) : sim(std::move(config)) {
        recorder.attach(sim);
        EXPECT_TRUE(sim.open());
    }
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

SimConfig withProtocol(int protocol) {
    SimConfig config;
    config.feature_protocol = protocol;
    return config;
}

SimConfig hidpp10() {
    SimConfig config;
    config.personality = SimPersonality::Hidpp10;
    return config;
}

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
             wireless(sim);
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
             sim.onFeature(0x1D4B, 2, [](const Report&) { return SimReply::fail(0x05); });
         },
         {shortReport({0x10, 0xFF, 0x02, 0x2C})},
         {longReport({0x11, 0xFF, 0xFF, 0x02, 0x2C, 0x05})}},
        {"installed handler stays silent",
         {},
         [](SimulatedHidppDevice& sim) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSim open(c.config);
        if (c.setup) {
            c.setup(open.sim);
        }
        EXPECT_EQ(open.answersTo(c.requests), c.answers);
    }
}

TEST(SimulatedHidppDevice, InjectedFaultShapesTheAnswerOrTheWrite) {
    struct Case {
        const char* what;
        SimConfig config;
        SimFault fault;
        SimWriteResult result;
        std::vector<Report> answers;
    };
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSim open(c.config);
        open.sim.injectNext(c.fault);
        EXPECT_EQ(open.sim.write(kPing), c.result);
        ASSERT_TRUE(open.sim.waitUntilIdle());
        EXPECT_EQ(open.recorder.reports(), c.answers);
    }

    SCOPED_TRACE("busy on HID++ 1.0");
    OpenSim open(hidpp10());
    open.sim.injectNext(SimFault::busy());
    EXPECT_EQ(open.answersTo({kGetRegisterB2}),
              std::vector<Report>{shortReport({0x10, 0xFF, 0x8F, 0x81, 0xB2, 0x07})});
}

TEST(SimulatedHidppDevice, FaultsApplyToTheirRequestsForTheirSpan) {
    OpenSim open;
    auto& sim = open.sim;
    const Report get_count = shortReport({0x10, 0xFF, 0x01, 0x0C});
    sim.injectFromNowOn(SimFault::errorReport(0x04), sim.featureCall(0x0001));
    sim.injectNext(SimFault::silence(), 2, sim.featureCall(0x0000, 1));

    auto answers = open.answersTo({kPing, get_count, kPing, kPing});
    // The two counted silences take the first two pings; the standing fault only FeatureSet calls.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], longReport({0x11, 0xFF, 0xFF, 0x01, 0x0C, 0x04}));
    EXPECT_EQ(answers[1][2], 0x00);
    EXPECT_EQ(sim.requestCount(sim.featureCall(0x0000, 1)), 3u);

    sim.clearFaults();
    answers = open.answersTo({get_count});
    EXPECT_EQ(answers.back(), longReport({0x11, 0xFF, 0x01, 0x0C, 0x01}));
}

TEST(SimulatedHidppDevice, HeldAnswersWaitForTheTestAndLeaveInOrder) {
    OpenSim open;
    auto& sim = open.sim;
    sim.injectFromNowOn(SimFault::hold());
    std::vector<Report> pings;
    for (std::uint8_t ping : {0x21, 0x22, 0x23}) {
        pings.push_back(shortReport({0x10, 0xFF, 0x00, 0x1B, 0x00, 0x00, ping}));
    }
    EXPECT_TRUE(open.answersTo(pings).empty());
    EXPECT_EQ(sim.counts().held, 3u);

    // A report the device sends by itself is not held back.
    const Report notification = longReport({0x11, 0xFF, 0x02, 0x00, 0x01});
    sim.sendInput(notification);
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

TEST(SimulatedHidppDevice, DisconnectDropsTheLinkUntilReconnect) {
    OpenSim open;
    auto& sim = open.sim;
    sim.injectNext(SimFault::hold());
    sim.injectNext(SimFault::disconnect());
    EXPECT_EQ(sim.write(kPing), SimWriteResult::Written);
    EXPECT_EQ(sim.write(kPing), SimWriteResult::Written); // goes out, then the link drops
    EXPECT_FALSE(sim.connected());
    EXPECT_FALSE(sim.verifyConnection());
    EXPECT_EQ(sim.write(kPing), SimWriteResult::NotConnected);

    // An answer held across the disconnect is lost with the link.
    EXPECT_EQ(sim.releaseHeld(), 1u);
    EXPECT_EQ(sim.counts().dropped, 1u);

    sim.setVerifyConnectionAnswer(true);
    EXPECT_TRUE(sim.verifyConnection());
    sim.setVerifyConnectionAnswer(std::nullopt);

    sim.reconnect();
    EXPECT_TRUE(sim.verifyConnection());
    EXPECT_EQ(sim.write(kPing), SimWriteResult::Written);
    ASSERT_TRUE(sim.waitUntilIdle());

    const auto items = open.recorder.items();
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
    EXPECT_EQ(sim.write(kPing), SimWriteResult::NotOpen);
    sim.setOpenFails(true);
    EXPECT_FALSE(sim.open());
    sim.setOpenFails(false);
    EXPECT_TRUE(sim.open());
    EXPECT_TRUE(sim.open()); // already open: nothing to count
    sim.close();
    EXPECT_FALSE(sim.isOpen());
    EXPECT_TRUE(sim.open());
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
    EXPECT_FALSE(sim.waitForRequests(1, {}, 20ms));

    auto writer = std::async(std::launch::async, [&] { return sim.write(kPing); });
    EXPECT_TRUE(sim.waitForRequests(1, sim.featureCall(0x0000, 1)));
    EXPECT_EQ(writer.get(), SimWriteResult::Written);
    EXPECT_TRUE(sim.waitFor([](const SimulatedHidppDevice::Counts& c) { return c.delivered == 1; }));
}

TEST(SimulatedHidppDevice, MayBeDestroyedFromItsOwnListener) {
    auto sim = std::make_shared<SimulatedHidppDevice>();
    std::promise<void> destroyed;
    auto owner = std::make_shared<std::shared_ptr<SimulatedHidppDevice>>(sim);
    sim->setListener({[owner, &destroyed](const Report&) {
                          owner->reset();
                          destroyed.set_value();
                      },
                      {}});
    ASSERT_TRUE(sim->open());
    SimulatedHidppDevice* raw = sim.get();
    sim.reset(); // the listener's owner holds the last reference
    raw->sendInput(kPing);
    EXPECT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready);
}

TEST(SimulatedHidppDevice, HubAnnouncesItsAccessoriesAndThoseThatAreOnAnswerAtTheirIndex) {
    OpenSim open;
    const std::uint8_t hub = open.sim.addFeature(0x0009);
    ASSERT_EQ(hub, 2);
    open.sim.coreFeatures().setAccessories({{2, 0xC0, 64}, {4, 0x40, 8}});
    const auto answers = open.answersTo({
        shortReport({0x10, 0xFF, hub, 0x2A}),                   // discover
        shortReport({0x10, 0x02, 0x00, 0x1B, 0x00, 0x00, 0x5A}), // ping accessory 2
        shortReport({0x10, 0x04, 0x00, 0x1B, 0x00, 0x00, 0x5B}), // accessory 4 is not on
    });
    const std::vector<Report> expected{
        longReport({0x11, 0xFF, hub, 0x2A}),
        longReport({0x11, 0xFF, hub, 0x00, 0x02, 0xC0, 0x40}),
        longReport({0x11, 0xFF, hub, 0x00, 0x04, 0x40, 0x08}),
        longReport({0x11, 0x02, 0x00, 0x1B, 0x04, 0x00, 0x5A}),
    };
    EXPECT_EQ(answers, expected);
}

} // namespace
