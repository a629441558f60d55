// DFU feature 0x00D0: packet numbering on the wire and in the event, the answers and notifications
// that feed the one status event, and the synchronous forms' error rules.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature00d0DFU.h"
#include "support/EventLog.h"
#include "support/FeatureFixture.h"

namespace feature00d0_test {

using devio::Byte;
using devio::DfuStatus;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::joined;
using testsupport::Report;
using testsupport::ScriptedAnswer;
using testsupport::SimFault;
using testsupport::SimReply;

// Feature id used to list the DFU feature, to route the simulator's answers and notifications, and
// to find requests sent to it.
constexpr std::uint16_t kDfuId = 0x00D0;
// Job name that `jobsNamed` counts. Each status event posted to the executor adds one, so the
// first test expects exactly one per case.
constexpr const char* kStatusJob = "IFeature00d0DFU::Report::onDfuStatus";

// Logs each status event as one string built by `joined(packet, payload)`. The tests then compare
// the packet number and every payload byte, padding included.
class StatusRecorder : public devio::IIFeature00d0DFU::Report {
public:
    void onDfuStatus(unsigned int packet, std::vector<Byte> payload) override { log.add(joined(packet, payload)); }
    testsupport::EventLog log;
};

// Builds the expected event payload the way the engine pads answers: zeros up to 16 bytes. For
// example, the six-byte answer in the first test becomes those six bytes followed by ten zeros.
Bytes padded(Bytes payload) {
    payload.resize(16, 0);
    return payload;
}

// Sixteen equal bytes. `paramsOf` can then check a request's parameters whole, and a different
// fill per call tells the calls apart.
Bytes packetData(Byte fill) {
    return Bytes(16, fill);
}

class Feature00d0DFUTest : public testsupport::FeatureFixture {
protected:
    // Lists the feature, fetches it through the interface and subscribes `recorder` on the
    // fixture's executor. On failure the EXPECT prints `errstring` and null is returned, so every
    // caller asserts non-null before use.
    std::shared_ptr<devio::IFeature00d0DFU> listed() {
        listFeature(kDfuId);
        auto dfu = feature<devio::IFeature00d0DFU>();
        EXPECT_NE(dfu, nullptr) << devio::errstring();
        if (dfu) {
            dfu->manual_subscribe(&recorder, executor());
        }
        return dfu;
    }

    // Every data function answers `answer`.
    void answerDataWith(const Bytes& answer) {
        // Answers go on functions 0 to 3 because a sent packet's function comes from its number
        // modulo 4. So whatever number a test sends, it finds an answer.
        for (std::uint8_t function = 0; function < 4; ++function) {
            sim->onFeature(kDfuId, function, [answer](const Report&) { return SimReply::ok(answer); });
        }
    }

    StatusRecorder recorder;
};

TEST_F(Feature00d0DFUTest, PacketGoesOutAsTheNextNumberOnItsFunctionAndItsEventCarriesThatNumber) {
    // `sent_as` is the number the event must carry. `traced` is the trace line the send must
    // write, with the number shown as four hex digits.
    struct Case {
        unsigned int packet;
        int function;
        unsigned int sent_as;
        const char* traced;
    };
    // The number sent is packet + 1, wrapping at 32 bits, on function (number mod 4). Packet 0
    // goes as 1 on function 1. Packet 3 goes as 4 on function 0. 0xFFFFFFFF wraps to 0 on function
    // 0.
    const Case cases[] = {
        {0, 1, 1, "DFUSendPacket:Sending packet : 0x0001"},
        {3, 0, 4, "DFUSendPacket:Sending packet : 0x0004"},
        {4, 1, 5, "DFUSendPacket:Sending packet : 0x0005"},
        {0xFFFFFFFFu, 0, 0, "DFUSendPacket:Sending packet : 0x0000"},
    };
    // Collects devio trace text at level 2 so the "Sending packet" line can be searched after each
    // send.
    testsupport::DevioTraceCapture trace(2);
    auto dfu = listed();
    ASSERT_NE(dfu, nullptr);
    // Bytes 0 to 3 of the answer name another packet: the event keeps the number sent.
    const Bytes answer{0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x42};
    answerDataWith(answer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packet);
        recorder.log.clear();
        // Functions repeat across cases, so the count taken before the call is what proves exactly
        // one new request per send.
        const auto before = requestsTo(kDfuId, c.function).size();
        ASSERT_TRUE(dfu->DFUSendPacket(c.packet, packetData(0x5A))) << devio::errstring();
        const auto sent = requestsTo(kDfuId, c.function);
        ASSERT_EQ(sent.size(), before + 1);
        // Every data packet request starts with 0x11, unlike the 0x10 the restart sends.
        EXPECT_EQ(sent.back()[0], 0x11);
        EXPECT_EQ(paramsOf(sent.back()), packetData(0x5A));
        // The event carries `c.sent_as`, not 0xAABBCCDD from the answer's first four bytes,
        // together with the answer padded to 16 bytes.
        EXPECT_EQ(recorder.log.events(), std::vector<std::string>{joined(c.sent_as, padded(answer))});
        EXPECT_NE(trace.text().find(c.traced), std::string::npos);
    }
    // One posted status job per send, none extra.
    EXPECT_EQ(jobsNamed(kStatusJob), std::size(cases));
}

TEST_F(Feature00d0DFUTest, NotificationGivesThePacketNumberOfItsPayloadAndTooShortOneGivesNone) {
    auto dfu = listed();
    ASSERT_NE(dfu, nullptr);
    // Bytes 0 to 3 are read big-endian as the packet number: 0x0000012C gives 300.
    const Bytes status{0x00, 0x00, 0x01, 0x2C, 0x01};
    notify(kDfuId, 0, status);
    // Any event number yields a status event; here 0x12345678 comes from the payload.
    notify(kDfuId, 7, {0x12, 0x34, 0x56, 0x78, 0x03}); // the event number is not looked at
    ASSERT_TRUE(delivered());
    EXPECT_EQ(recorder.log.events(),
              (std::vector<std::string>{joined(300u, padded(status)),
                                        joined(0x12345678u, padded({0x12, 0x34, 0x56, 0x78, 0x03}))}));

    // Only a direct call can hand over less than the engine's padded 16 bytes.
    recorder.log.clear();
    // Cast to the concrete class to reach `onFeatureReport` directly, since notifications through
    // the engine always arrive padded.
    auto direct = std::dynamic_pointer_cast<devio::Feature00d0DFU>(dfu);
    ASSERT_NE(direct, nullptr);
    // Puts a known error record in place, so the checks below show what the call wrote over it.
    sentinel();
    // Three bytes are fewer than the four the packet number needs. The call records
    // `CommandResponseTooShort` with no text and no system code, and posts nothing.
    direct->onFeatureReport(0, {0x00, 0x00, 0x01});
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(devio::errcode_str.c_str(), nullptr);
    EXPECT_EQ(devio::errcode_sys, 0u);
    // Four bytes are enough. The payload is passed on as given, unpadded, with packet 9.
    direct->onFeatureReport(0, {0x00, 0x00, 0x00, 0x09});
    EXPECT_EQ(recorder.log.events(), std::vector<std::string>{joined(9u, Bytes{0x00, 0x00, 0x00, 0x09})});
}

TEST_F(Feature00d0DFUTest, StartAndResultFormsDecodeTheAnswerWithoutAnEvent) {
    auto dfu = listed();
    ASSERT_NE(dfu, nullptr);
    // Function 4 answers `DfuStart`. Byte 4 of each answer is the decoded status: 0x01 here and
    // 0x05 on the data functions.
    sim->onFeature(kDfuId, 4, [](const Report&) { return SimReply::ok({0x00, 0x00, 0x00, 0x00, 0x01, 0x77}); });
    answerDataWith({0x00, 0x00, 0x00, 0x0A, 0x05, 0x66});

    sentinel();
    DfuStatus status{};
    Bytes reply;
    ASSERT_TRUE(dfu->DfuStart(packetData(0x01), status, &reply));
    // A successful synchronous call does not reset the error record set by `sentinel`.
    EXPECT_TRUE(recordUnchanged()); // success leaves an earlier error in place
    EXPECT_EQ(status, DfuStatus{1});
    // The reply is the answer padded to 16 bytes.
    EXPECT_EQ(reply, padded({0x00, 0x00, 0x00, 0x00, 0x01, 0x77}));
    const auto start = requestsTo(kDfuId, 4);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(paramsOf(start[0]), packetData(0x01));

    status = DfuStatus{};
    // A null reply pointer is accepted and the status is still written.
    ASSERT_TRUE(dfu->DfuStart(packetData(0x01), status, nullptr));
    EXPECT_EQ(status, DfuStatus{1});

    // The result's packet is not read from the answer. Here it is 0, and below `DfuCmdData` gives
    // 0 although its answer's first four bytes name 10.
    const auto started = dfu->DfuStart(packetData(0x01)).get();
    EXPECT_EQ(started.packet, 0u);
    // Packet 9 is sent as number 10 on function 2 (10 mod 4). The result carries 10 and the status
    // 5 from answer byte 4.
    const auto with_result = dfu->DFUSendPacketAsync_WithResult(9, packetData(0x02)).get();
    EXPECT_EQ(with_result.packet, 10u);
    EXPECT_EQ(with_result.status, DfuStatus{5});
    EXPECT_EQ(requestsTo(kDfuId, 2).size(), 1u); // packet 10 goes as function 2

    auto concrete = std::dynamic_pointer_cast<devio::Feature00d0DFU>(dfu);
    ASSERT_NE(concrete, nullptr);
    const auto by_function = concrete->DfuCmdData(3, packetData(0x03)).get();
    EXPECT_EQ(by_function.packet, 0u);
    status = DfuStatus{};
    // `DfuCmdData0` sends on function 0, as the parameters of that function's last request show.
    ASSERT_TRUE(concrete->DfuCmdData0(packetData(0x04), status, &reply));
    EXPECT_EQ(status, DfuStatus{5});
    EXPECT_EQ(paramsOf(requestsTo(kDfuId, 0).back()), packetData(0x04));
    // None of the start, result or function-addressed forms posted a status event.
    EXPECT_TRUE(recorder.log.events().empty());
}

TEST_F(Feature00d0DFUTest, RestartSendsTheLowByteInAShortReportWithoutWaitingForAnAnswer) {
    auto dfu = listed();
    ASSERT_NE(dfu, nullptr);
    // Function 5 never answers. `Restart` must succeed without waiting for a reply.
    sim->onFeature(kDfuId, 5, [](const Report&) { return SimReply::silence(); });
    // Only the low byte of the value is sent: 256 goes as 0x00 and 255 as 0xFF.
    const std::pair<int, Byte> cases[] = {{255, 0xFF}, {256, 0x00}, {3, 0x03}};
    for (const auto& [value, sent] : cases) {
        SCOPED_TRACE(value);
        sentinel();
        ASSERT_TRUE(dfu->Restart(value)) << devio::errstring();
        EXPECT_EQ(devio::errcode, ErrorCode::Success); // the restart clears the record first
        const auto restart = requestsTo(kDfuId, 5).back();
        // The restart goes out starting with 0x10, unlike the data packets' 0x11, and carries the
        // value byte at offset 4.
        EXPECT_EQ(restart[0], 0x10);
        EXPECT_EQ(restart[4], sent);
    }
}

TEST_F(Feature00d0DFUTest, FailedCommandLeavesTheOutputsAndPostsNothing) {
    auto dfu = listed();
    ASSERT_NE(dfu, nullptr);
    // From now on every call to this feature gets an error report, so each form below fails.
    sim->injectFromNowOn(SimFault::errorReport(0x05), sim->featureCall(kDfuId));
    DfuStatus status{7};
    Bytes reply{0x09};
    // On failure `status` keeps 7 and `reply` keeps its single byte.
    EXPECT_FALSE(dfu->DfuStart(packetData(0x01), status, &reply));
    EXPECT_NE(devio::errcode, ErrorCode::Success);
    EXPECT_EQ(status, DfuStatus{7});
    EXPECT_EQ(reply, Bytes{0x09});
    EXPECT_FALSE(dfu->DFUSendPacket(0, packetData(0x02)));
    EXPECT_NE(devio::errcode, ErrorCode::Success);
    // The asynchronous form ends with the same error code the failed call left in the record.
    EXPECT_EQ(outcome(dfu->DFUSendPacketAsync(1, packetData(0x02))), devio::errcode);
    EXPECT_TRUE(recorder.log.events().empty());

    // A gone device is told apart from a refusing one.
    ASSERT_TRUE(dropDevice());
    EXPECT_FALSE(dfu->DFUSendPacket(0, packetData(0x02)));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
    EXPECT_FALSE(dfu->Restart(255));
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
}

TEST_F(Feature00d0DFUTest, ErrorStatusInAnAnswerStillReachesTheSubscribers) {
    auto dfu = listed();
    ASSERT_NE(dfu, nullptr);
    // A status byte of 0x13 in the answer does not fail the send. The event still goes out, with
    // packet 1, the number sent for packet 0.
    answerDataWith({0x00, 0x00, 0x00, 0x01, 0x13});
    ASSERT_TRUE(dfu->DFUSendPacket(0, packetData(0x02)));
    EXPECT_EQ(recorder.log.events(), std::vector<std::string>{joined(1u, padded({0x00, 0x00, 0x00, 0x01, 0x13}))});
}

TEST_F(Feature00d0DFUTest, PacketAnswerArrivingAfterTheCallerLetGoStillBecomesTheEvent) {
    // `listFeature` gives the feature's index, which `create_feature` needs to build an instance
    // the device does not hand out.
    const auto index = listFeature(kDfuId);
    answerDataWith({0x00, 0x00, 0x00, 0x01, 0x01});
    // A feature only this test holds, so that letting go of it ends it unless the answer keeps it.
    auto only_here = std::dynamic_pointer_cast<devio::Feature00d0DFU>(
        devio::Feature::create_feature(kDfuId, index, device, devio::FeatureProtocol::Hpp20));
    ASSERT_NE(only_here, nullptr);
    only_here->devio::Producer<devio::IIFeature00d0DFU::Report>::manual_subscribe(&recorder, executor());
    // Holds the next call to the feature until `releaseHeld`, so the request is still in flight
    // when the test lets go.
    sim->injectNext(SimFault::hold(), 1, sim->featureCall(kDfuId));
    auto sent = only_here->DFUSendPacketAsync(0, packetData(0x02));
    const std::weak_ptr<devio::Feature00d0DFU> watched = only_here;
    only_here.reset();
    // The pending request keeps the feature alive after the only outside reference is reset.
    EXPECT_FALSE(watched.expired());
    ASSERT_TRUE(sim->waitFor([](const auto& counts) { return counts.held == 1; }));
    ASSERT_EQ(sim->releaseHeld(), 1u);
    // Releasing the held request lets it complete. Its answer still becomes the subscriber's
    // event.
    EXPECT_EQ(outcome(std::move(sent)), ErrorCode::Success);
    EXPECT_EQ(recorder.log.events(), std::vector<std::string>{joined(1u, padded({0x00, 0x00, 0x00, 0x01, 0x01}))});
    // Once the answer is handled, nothing holds the feature any longer.
    EXPECT_TRUE(testsupport::eventually([&] { return watched.expired(); }));
}

TEST_F(Feature00d0DFUTest, ShortStartAnswerDecodesWhatItHas) {
    // The scripted device returns exactly the bytes given, so answers shorter than the engine's
    // padding are possible.
    auto dfu = scripted<devio::Feature00d0DFU>(kDfuId);
    ASSERT_NE(dfu, nullptr);
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x00, 0x00, 0x00}));
    DfuStatus status{9};
    Bytes reply;
    ASSERT_TRUE(dfu->DfuStart(packetData(0x01), status, &reply));
    // With byte 4 missing, the status decodes as 0, and the reply keeps only the three bytes
    // received.
    EXPECT_EQ(status, DfuStatus{0});
    EXPECT_EQ(reply, (Bytes{0x00, 0x00, 0x00}));
    // `DfuStart` is never served from the cache and goes on function 4.
    EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    EXPECT_EQ(lastScriptedFunction(), 4);
}

} // namespace feature00d0_test
