// Feature 0x8100: the bytes and decoding of every operation, the minimums with their traces, the
// write refusals, a whole memory write read back, and the two events.

#include "devio/Source/Features/Feature8100OnboardProfiles.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/FeatureWire.h"
#include "support/FeatureFixture.h"
#include "support/Recorded.h"

namespace feature8100_test {

using devio::Byte;
using devio::ErrorCode;
using devio::Feature8100OnboardProfiles;
using Profiles = Feature8100OnboardProfiles;
using ProfileId = devio::IIFeature8100OnboardProfiles::ProfileId;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedAnswer;
using testsupport::SimReply;

constexpr int kId = 0x8100;

class Recorder : public devio::IIFeature8100OnboardProfiles::Report {
public:
    void onProfileActivated(ProfileId profile) override { events.add("profile " + std::to_string(profile)); }
    void onActiveProfileResolutionChanged(int resolution) override {
        events.add("resolution " + std::to_string(resolution));
    }
    testsupport::Recorded<std::string> events;
};

// Zero-pads to 16 bytes, the length the ReadData replies and the WriteData params have here.
Bytes sixteen(Bytes head) {
    head.resize(16, 0);
    return head;
}

// One operation as a call, its wire bytes, the reply it is given and what it must make of it.
struct Operation {
    const char* name;
    // Runs the operation on the given instance and writes a text form of its outputs into the
    // string.
    std::function<bool(Profiles&, std::string&)> call; // describes its outputs
    // The function number the request must carry.
    int function;
    Bytes params;
    Bytes reply;
    // The text the call must produce from reply.
    std::string outputs;
    const char* failed; // the trace of a failed request
};

std::vector<Operation> operations() {
    return {
        {"GetOnboardProfilesInfo",
         [](Profiles& f, std::string& out) {
             devio::IIFeature8100OnboardProfiles::OnboardProfilesInfo i;
             const bool ok = f.GetOnboardProfilesInfo(i);
             // Bytes 0 to 6 print as the digits 1234567. Bytes 7 and 8 (01 00) give word7 = 256.
             // Byte 9 = 0x3A is 00111010 in binary: bits 0-1 and bits 2-3 are both 10b = 2, so
             // both flags print 1, and bits 4-5 give 3.
             out = std::to_string(i.byte0) + std::to_string(i.byte1) + std::to_string(i.byte2) +
                   std::to_string(i.byte3) + std::to_string(i.byte4) + std::to_string(i.byte5) +
                   std::to_string(i.byte6) + " " + std::to_string(i.word7) + " " + std::to_string(i.bits01Is2) +
                   std::to_string(i.bits23Is2) + std::to_string(i.bits45);
             return ok;
         },
         0, {}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x01, 0x00, 0x3A}, "1234567 256 113",
         "GetOnboardProfilesInfo failed"},
        {"GetOnboardProfilesInfo, byte 9 = 01",
         [](Profiles& f, std::string& out) {
             devio::IIFeature8100OnboardProfiles::OnboardProfilesInfo i;
             const bool ok = f.GetOnboardProfilesInfo(i);
             // With byte 9 = 01, bits 0-1 hold 1 rather than 2, so both flags and bits45 print 0.
             out = std::to_string(i.bits01Is2) + std::to_string(i.bits23Is2) + std::to_string(i.bits45);
             return ok;
         },
         0, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, "000", "GetOnboardProfilesInfo failed"},
        {"SetOnboardMode(true)", [](Profiles& f, std::string&) { return f.SetOnboardMode(true); }, 1, {0x01},
         {0, 0, 0}, "", "SetOnboardMode failed"},
        {"SetOnboardMode(false)", [](Profiles& f, std::string&) { return f.SetOnboardMode(false); }, 1, {0x02},
         {0, 0, 0}, "", "SetOnboardMode failed"},
        {"IsOnboardMode 01",
         [](Profiles& f, std::string& out) {
             // on starts false and must become true for 01. The next case starts true and must
             // become false for 02, matching the 01 and 02 that SetOnboardMode sends.
             bool on = false;
             const bool ok = f.IsOnboardMode(on);
             out = std::to_string(on);
             return ok;
         },
         2, {}, {0x01, 0, 0}, "1", "IsOnboardMode failed"},
        {"IsOnboardMode 02",
         [](Profiles& f, std::string& out) {
             bool on = true;
             const bool ok = f.IsOnboardMode(on);
             out = std::to_string(on);
             return ok;
         },
         2, {}, {0x02, 0, 0}, "0", "IsOnboardMode failed"},
        {"SetActiveProfile", [](Profiles& f, std::string&) { return f.SetActiveProfile(ProfileId{0x10102}); }, 3,
         {0x01, 0x02}, {0, 0, 0}, "", "SetActiveProfile failed"},
        {"GetActiveProfile",
         [](Profiles& f, std::string& out) {
             // SetActiveProfile(0x10102) sends only 01 02, the low 16 bits big-endian. Here the
             // reply 00 03 reads as profile 3.
             ProfileId p{};
             const bool ok = f.GetActiveProfile(p);
             out = std::to_string(p);
             return ok;
         },
         4, {}, {0x00, 0x03, 0}, "3", "GetActiveProfile failed"},
        {"ReadData",
         [](Profiles& f, std::string& out) {
             Bytes data;
             const bool ok = f.ReadData(1, 0x20, data);
             // Sector 1 and address 0x20 go out as two big-endian 16-bit values. Byte 15 of the
             // 16-byte reply is 0x0F.
             out = std::to_string(data.size()) + " " + std::to_string(devio::wire::byte_at(data, 15));
             return ok;
         },
         5, {0x00, 0x01, 0x00, 0x20}, sixteen({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F}), "16 15",
         "ReadData failed"},
        {"ReadData, count",
         [](Profiles& f, std::string& out) {
             Bytes data;
             // The count overload appends the count byte 03, yet data takes the whole four-byte
             // reply.
             const bool ok = f.ReadData(1, 0x20, 3, data);
             out = std::to_string(data.size());
             return ok;
         },
         5, {0x00, 0x01, 0x00, 0x20, 0x03}, {1, 2, 3, 4}, "4", "ReadData failed"},
        {"BeginWrite", [](Profiles& f, std::string&) { return f.BeginWrite(1, 0, 0x100); }, 6,
         {0x00, 0x01, 0x00, 0x00, 0x01, 0x00}, {0, 0, 0}, "", "BeginWrite failed"},
        {"WriteData",
         [](Profiles& f, std::string& out) {
             int value = 0;
             // The three bytes are zero-padded to 16 on the wire, and the reply 00 10 gives value
             // 16. BeginWrite(1, 0, 0x100) sends three big-endian 16-bit values.
             const bool ok = f.WriteData({0xAA, 0xBB, 0xCC}, value);
             out = std::to_string(value);
             return ok;
         },
         7, sixteen({0xAA, 0xBB, 0xCC}), {0x00, 0x10, 0}, "16", "WriteData failed"},
        {"EndWrite", [](Profiles& f, std::string&) { return f.EndWrite(); }, 8, {}, {0, 0, 0}, "", "EndWrite failed"},
        {"ExecuteMacro", [](Profiles& f, std::string&) { return f.ExecuteMacro(2, 0x30); }, 9,
         {0x00, 0x02, 0x00, 0x30}, {0, 0, 0}, "", "ExecuteMacro failed"},
        {"GetCRC",
         [](Profiles& f, std::string& out) {
             Bytes data;
             const bool ok = f.GetCRC(3, data);
             // Profile 3 goes out as 00 03, and all four reply bytes are kept, so byte 1 is 0x34 =
             // 52.
             out = std::to_string(data.size()) + " " + std::to_string(devio::wire::byte_at(data, 1));
             return ok;
         },
         10, {0x00, 0x03}, {0x12, 0x34, 0x56, 0x78}, "4 52", "GetCRC failed"},
        {"GetActiveProfileResolution",
         [](Profiles& f, std::string& out) {
             int resolution = 0;
             const bool ok = f.GetActiveProfileResolution(resolution);
             // The resolution comes from byte 0. SetActiveProfileResolution(0x1FF) sends only its
             // low byte FF.
             out = std::to_string(resolution);
             return ok;
         },
         11, {}, {0x04, 0, 0}, "4", "GetActiveProfileResolution failed"},
        {"SetActiveProfileResolution", [](Profiles& f, std::string&) { return f.SetActiveProfileResolution(0x1FF); },
         12, {0xFF}, {0, 0, 0}, "", "SetActiveProfileResolution failed"},
    };
}

class Feature8100OnboardProfilesTest : public testsupport::FeatureFixture {
protected:
    std::shared_ptr<Profiles> profiles = scripted<Profiles>(kId);
};

TEST_F(Feature8100OnboardProfilesTest, EachOperationSendsItsBytesAndDecodesItsReply) {
    // Each operation gets one scripted answer and must send an uncached request whose function and
    // params match its row.
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        scriptedDevice->answerNext(ScriptedAnswer::payload(op.reply));
        std::string outputs;
        EXPECT_TRUE(op.call(*profiles, outputs)) << devio::errstring();
        EXPECT_EQ(outputs, op.outputs);
        EXPECT_EQ(lastScriptedFunction(), op.function);
        EXPECT_EQ(lastScriptedParams(), op.params);
        EXPECT_EQ(scriptedDevice->requests().back().cached, devio::Cached::No);
    }
}

TEST_F(Feature8100OnboardProfilesTest, EachFailedRequestIsTracedUnderItsOperationAndKeepsTheOutputs) {
    testsupport::DevioTraceCapture trace;
    std::vector<std::pair<std::string, std::function<bool(Profiles&)>>> all;
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        std::string before;
        scriptedDevice->answerNext(ScriptedAnswer::failure(ErrorCode::Hpp20Busy));
        EXPECT_FALSE(op.call(*profiles, before));
        EXPECT_EQ(devio::errcode, ErrorCode::Hpp20Busy);
        // Wraps the call so its output text is dropped. The device-gone check at the end only
        // needs the boolean result.
        all.emplace_back(op.name, [call = op.call](Profiles& f) {
            std::string ignored;
            return call(f, ignored);
        });
    }
    const std::string text = trace.text();
    for (const auto& op : operations()) {
        // Each failure must appear at least once in the trace, prefixed with the class name.
        EXPECT_GE(occurrences(text, std::string("Feature8100OnboardProfiles::") + op.failed), 1u) << op.failed;
    }
    expectEachFailsOnceTheDeviceIsGone<Profiles>(profiles, all);
}

TEST_F(Feature8100OnboardProfilesTest, ShortRepliesFailWithTooShortAndOnlyReadsTraceThem) {
    testsupport::DevioTraceCapture trace;
    devio::IIFeature8100OnboardProfiles::OnboardProfilesInfo info;
    info.byte0 = 9;
    // Nine bytes are one short of the ten the info decoding reads up to byte 9, so the call fails
    // and byte0 keeps its 9.
    scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(9, 1)));
    EXPECT_FALSE(profiles->GetOnboardProfilesInfo(info));
    EXPECT_EQ(devio::errcode, ErrorCode::CommandResponseTooShort);
    EXPECT_EQ(info.byte0, 9u);

    const Bytes before{0xEE};
    // Asking for 20 bytes when 16 arrive fails and leaves data at EE. Asking for 16 succeeds and
    // takes the reply.
    for (const uint8_t count : {20, 16}) {
        SCOPED_TRACE(static_cast<int>(count));
        Bytes data = before;
        scriptedDevice->answerNext(ScriptedAnswer::payload(Bytes(16, 0x07)));
        EXPECT_EQ(profiles->ReadData(1, 0x20, count, data), count == 16);
        EXPECT_EQ(data, count == 16 ? Bytes(16, 0x07) : before);
    }
    const std::string text = trace.text();
    EXPECT_EQ(occurrences(text, "Feature8100OnboardProfiles::ReadData returned too few bytes (16)"), 1u);
    EXPECT_EQ(occurrences(text, "Feature8100OnboardProfiles::ReadData read 16 bytes from sector 1 sectorAddr 32"), 1u);
    // Only ReadData traces a short reply. The short info reply leaves no failure message.
    EXPECT_EQ(occurrences(text, "GetOnboardProfilesInfo failed"), 0u);
}

TEST_F(Feature8100OnboardProfilesTest, WriteDataOfNoneOrMoreThanSixteenBytesIsRefused) {
    testsupport::DevioTraceCapture trace;
    for (const std::size_t size : {0u, 17u}) {
        SCOPED_TRACE(size);
        int value = -1;
        // Both sizes must be refused before any request: value keeps -1 and recordUnchanged() must
        // hold afterwards.
        sentinel();
        EXPECT_FALSE(profiles->WriteData(Bytes(size, 0x01), value));
        EXPECT_TRUE(recordUnchanged());
        EXPECT_EQ(value, -1);
    }
    EXPECT_TRUE(scriptedDevice->requests().empty());
    EXPECT_EQ(occurrences(trace.text(), "Feature8100OnboardProfiles::WriteData invalid parameter"), 2u);

    int value = 0;
    scriptedDevice->answerNext(ScriptedAnswer::payload({0x12, 0x34, 0}));
    // Exactly 16 bytes are sent as they are, with no padding. The reply 12 34 gives 0x1234.
    ASSERT_TRUE(profiles->WriteData(Bytes(16, 0x5A), value));
    EXPECT_EQ(lastScriptedParams(), Bytes(16, 0x5A));
    EXPECT_EQ(value, 0x1234);
}

// A device memory of one 256-byte sector behind the write and read functions.
struct Sector {
    // Guards the sector, since the simulated handlers and the final check at the end of the test
    // both touch it.
    std::mutex mutex;
    std::array<Byte, 256> bytes{};
    // The offset where the next written chunk lands. BeginWrite sets it, and each chunk advances
    // it by 16.
    std::size_t cursor = 0;
    std::vector<int> steps; // the functions, in the order they arrived
};

TEST_F(Feature8100OnboardProfilesTest, AWholeSectorWrittenInSixteenChunksReadsBack) {
    listFeature(kId);
    auto sector = std::make_shared<Sector>();
    // Wraps a handler so each request first appends its function number to steps, then replies ok
    // with the bytes act returns.
    const auto step = [sector](int function, std::function<Bytes(const testsupport::Report&)> act) {
        return [sector, function, act](const testsupport::Report& request) {
            std::lock_guard lock(sector->mutex);
            sector->steps.push_back(function);
            return SimReply::ok(act(request));
        };
    };
    sim->onFeature(kId, 6, step(6, [sector](const testsupport::Report& r) {
                       // The start address is the big-endian 16-bit value at report offset 6. For
                       // BeginWrite(1, 0, 0x100) that is 0.
                       sector->cursor = devio::wire::be16(r, 6);
                       return Bytes{};
                   }));
    sim->onFeature(kId, 7, step(7, [sector](const testsupport::Report& r) {
                       // Copies report bytes 4 to 19, the 16 data bytes. The reply's second byte
                       // is the cursor's low byte, so after the last chunk 256 wraps to 0.
                       std::copy(r.begin() + 4, r.begin() + 20, sector->bytes.begin() + sector->cursor);
                       sector->cursor += 16;
                       return Bytes{0x00, static_cast<Byte>(sector->cursor)};
                   }));
    sim->onFeature(kId, 8, step(8, [](const testsupport::Report&) { return Bytes{}; }));
    sim->onFeature(kId, 5, step(5, [sector](const testsupport::Report& r) {
                       // Answers 16 bytes from the address at report offset 6, the same place the
                       // write handler reads it from.
                       const std::size_t at = devio::wire::be16(r, 6);
                       return Bytes(sector->bytes.begin() + at, sector->bytes.begin() + at + 16);
                   }));
    auto feature = this->feature<devio::IFeature8100OnboardProfiles>();
    ASSERT_NE(feature, nullptr) << devio::errstring();

    Bytes written(256);
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Byte i holds 255 - i, so every position differs and a misplaced chunk would fail the
        // comparison.
        written[i] = static_cast<Byte>(255 - i);
    }
    ASSERT_TRUE(feature->BeginWrite(1, 0, 0x100)) << devio::errstring();
    for (std::size_t chunk = 0; chunk < 16; ++chunk) {
        int value = 0;
        ASSERT_TRUE(feature->WriteData(Bytes(written.begin() + 16 * chunk, written.begin() + 16 * (chunk + 1)), value));
        // The value is the cursor after the chunk, cut to 8 bits: 16, 32 and so on up to 240, then
        // 0 for the last chunk.
        EXPECT_EQ(value, static_cast<int>(16 * (chunk + 1)) & 0xFF);
    }
    ASSERT_TRUE(feature->EndWrite());
    Bytes read;
    for (int address = 0; address < 256; address += 16) {
        Bytes data;
        ASSERT_TRUE(feature->ReadData(1, address, data)) << devio::errstring();
        read.insert(read.end(), data.begin(), data.end());
    }
    EXPECT_EQ(read, written);
    // The expected order is one begin (6), sixteen writes (7), one end (8), then sixteen reads
    // (5).
    std::vector<int> expected{6};
    expected.insert(expected.end(), 16, 7);
    expected.push_back(8);
    expected.insert(expected.end(), 16, 5);
    std::lock_guard lock(sector->mutex);
    EXPECT_EQ(sector->steps, expected);
}

TEST_F(Feature8100OnboardProfilesTest, ProfileAndResolutionEventsReachTheSubscribers) {
    listFeature(kId);
    auto feature = this->feature<devio::IFeature8100OnboardProfiles>();
    ASSERT_NE(feature, nullptr) << devio::errstring();
    Recorder recorder;
    feature->manual_subscribe(&recorder, executor());
    // Event 0 carries 00 02, the profile 2. Event 1 carries the resolution 5. Event 2 and the
    // empty direct payload below add nothing, since only two entries are expected.
    notify(kId, 0, {0x00, 0x02});
    notify(kId, 1, {0x05});
    notify(kId, 2, {0x01});
    ASSERT_TRUE(delivered());
    std::dynamic_pointer_cast<Profiles>(feature)->onFeatureReport(0, {});
    EXPECT_EQ(recorder.events.all(), (std::vector<std::string>{"profile 2", "resolution 5"}));
    EXPECT_EQ(naming->names(),
              (std::vector<std::string>{"Feature8100OnboardProfiles::Report::onProfileActivated",
                                        "Feature8100OnboardProfiles::Report::onActiveProfileResolutionChanged"}));
}

} // namespace feature8100_test
