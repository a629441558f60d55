// Configuration profiles: the profile list and names read no further than the reply, names written
// whole within the device's limits, and the status event.

#include "devio/Source/Features/Feature8137ConfigurationProfiles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"
#include "devio/Source/HidppFrame.h"

namespace feature8137_test {

using namespace racingtest;
using devio::Cached;
using devio::ErrorCode;
using Profiles = devio::Feature8137ConfigurationProfiles;
using ProfileInfo = devio::IIFeature8137ConfigurationProfiles::ProfileInfo;

// Tests for configuration profiles. The info call's count, longest-name byte and per-profile bits
// are checked against how many bytes the 16-byte reply can hold. Name reads are bounded by the
// length the reply gives. Every name write first reads the info to check the profile number and
// the name's byte length. The status getter and the status event decode a value and a flag.
constexpr std::uint16_t kId = 0x8137;
// The info request is function 0 with no parameters, marked cached.
const Sent kInfoRequest{0, {}, Cached::Yes};

// An info reply: count, longest name, then 14 info bytes of 0x01.
ScriptedAnswer info(Byte count, Byte longest) {
    // Sixteen bytes leave room for 14 info bytes after the count and the longest-name byte.
    Bytes bytes(16, 0x01);
    bytes[0] = count;
    bytes[1] = longest;
    return reply(bytes);
}

// "result count longest {bit0bit1,...}" with a list that held one entry before.
std::string read_info(Profiles& f) {
    // The 99s and the one-entry list show which outputs a failing call leaves alone and that
    // entries are appended to the list.
    unsigned char count = 99;
    unsigned char longest = 99;
    std::vector<ProfileInfo> list{{1, 1}};
    const bool result = f.getInfo(&count, &longest, &list);
    std::string bits;
    for (const auto& entry : list) {
        if (!bits.empty()) {
            bits += ',';
        }
        // Each entry is shown as its bit0 then its bit1, so an info byte 0x02 shows as "01".
        bits.append(std::to_string(entry.bit0)).append(std::to_string(entry.bit1));
    }
    return show(result, count, longest) + " {" + bits + "}";
}

std::string read_name(Profiles& f) {
    // Index 9 and "old" show whether the call wrote the record.
    devio::IIFeature8137ConfigurationProfiles::Profile record{9, "old"};
    const bool result = f.getProfileName(2, &record);
    return show(result, record.index, record.name);
}

// A name reply is the profile byte 0x02, the claimed length, then the `present` letters from 'a'.
Bytes name_reply(Byte length, std::size_t present) {
    Bytes bytes{0x02, length};
    for (std::size_t k = 0; k < present; ++k) {
        bytes.push_back(static_cast<Byte>('a' + k));
    }
    return bytes;
}

Bytes name_write(Byte profile, const std::string& name) {
    // A name write carries the profile, the name's byte length, then the name's bytes.
    return devio::hidpp::joined({profile, static_cast<Byte>(name.size())}, name);
}

class Feature8137ConfigurationProfilesTest : public RacingFeatureTest {};

TEST_F(Feature8137ConfigurationProfilesTest, OperationsReadNoFurtherThanTheReply) {
    const std::string twenty(20, 'n');
    const std::string accented = "\xC3\xA9"; // one character, two bytes
    const std::vector<Row> rows = {
        {"info: two bits of each byte, appended",
         kId,
         {reply({0x03, 0x0A, 0x01, 0x02, 0xFF})},
         on<Profiles>(read_info),
         "true 3 10 {11,10,01,11}",
         {kInfoRequest},
         kOk},
        {"info: count 0",
         kId,
         {reply({0x00, 0x0A, 0x01})},
         on<Profiles>(read_info),
         "true 0 10 {11}",
         {kInfoRequest},
         kOk},
        {"info: count 14 on 16 bytes",
         kId,
         {info(14, 5)},
         on<Profiles>(read_info),
         "true 14 5 {11,10,10,10,10,10,10,10,10,10,10,10,10,10,10}",
         {kInfoRequest},
         kOk},
        {"info: count 15 on 16 bytes",
         kId,
         {info(15, 5)},
         on<Profiles>(read_info),
         "false 99 99 {11}",
         {kInfoRequest},
         kOk},
        {"info: failed request",
         kId,
         {kBusy},
         on<Profiles>(read_info),
         "false 99 99 {11}",
         {kInfoRequest},
         ErrorCode::Hpp20Busy},
        {"info: no list for a non-zero count",
         kId,
         {info(1, 5)},
         on<Profiles>([](Profiles& f) {
             unsigned char count = 99;
             const bool result = f.getInfo(&count, nullptr, nullptr);
             return show(result, count);
         }),
         "false 99",
         {kInfoRequest},
         kOk},
        {"info: no outputs for count 0",
         kId,
         {info(0, 5)},
         on<Profiles>([](Profiles& f) { return show(f.getInfo(nullptr, nullptr, nullptr)); }),
         "true",
         {kInfoRequest},
         kOk},
        {"status",
         kId,
         {reply({0x02, 0x05, 0}), reply({0x02, 0x00, 0})},
         on<Profiles>([](Profiles& f) {
             // A value byte of 2 comes with a flag of true for the non-zero byte 0x05 and of false
             // for 0x00.
             devio::IIFeature8137ConfigurationProfiles::Status first;
             devio::IIFeature8137ConfigurationProfiles::Status second;
             const bool one = f.getStatus(&first);
             const bool two = f.getStatus(&second);
             return show(one, first.value, first.flag, two, second.value, second.flag);
         }),
         "true 2 true true 2 false",
         {{1, {}}, {1, {}}},
         kOk},
        {"status: no output",
         kId,
         {kDone},
         on<Profiles>([](Profiles& f) { return show(f.getStatus(nullptr)); }),
         "true",
         {{1, {}}},
         kOk},
        {"select",
         kId,
         {kDone},
         on<Profiles>([](Profiles& f) { return show(f.setProfile(3)); }),
         "true",
         {{2, {3}}},
         kOk},
        {"name",
         kId,
         {reply(name_reply(5, 5))},
         on<Profiles>(read_name),
         "true 2 \"abcde\"",
         {{3, {2}}},
         kOk},
        {"name: length 0 keeps the name",
         kId,
         {reply(name_reply(0, 1))},
         on<Profiles>(read_name),
         "true 2 \"old\"",
         {{3, {2}}},
         kOk},
        {"name: length 14 on 16 bytes",
         kId,
         {reply(name_reply(14, 14))},
         on<Profiles>(read_name),
         "true 2 \"abcdefghijklmn\"",
         {{3, {2}}},
         kOk},
        {"name: length 20 on 16 bytes",
         kId,
         {reply(name_reply(20, 14))},
         on<Profiles>(read_name),
         "false 9 \"old\"",
         {{3, {2}}},
         kOk},
        {"name: failed request",
         kId,
         {kBusy},
         on<Profiles>(read_name),
         "false 9 \"old\"",
         {{3, {2}}},
         ErrorCode::Hpp20Busy},
        {"name: no record",
         kId,
         {},
         on<Profiles>([](Profiles& f) { return show(f.getProfileName(2, nullptr)); }),
         "false",
         {},
         kUnchanged},
        {"set name: the profile count passes",
         kId,
         {info(3, 10), kDone, info(3, 10), kDone},
         on<Profiles>([](Profiles& f) {
             // Each write repeats the info request. Profile 3 with a count of 3 passes, so the
             // highest allowed number equals the count.
             return in_order({f.setProfileName(2, "Hello"), f.setProfileName(3, "Hello")});
         }),
         "true true",
         {kInfoRequest, {4, name_write(2, "Hello")}, kInfoRequest, {4, name_write(3, "Hello")}},
         kOk},
        {"set name: a profile beyond the count",
         kId,
         {info(3, 10)},
         on<Profiles>([](Profiles& f) { return show(f.setProfileName(4, "Hello")); }),
         "false",
         {kInfoRequest},
         kOk},
        {"set name: eleven bytes over ten",
         kId,
         {info(3, 10)},
         on<Profiles>([](Profiles& f) { return show(f.setProfileName(2, std::string(11, 'x'))); }),
         "false",
         {kInfoRequest},
         kOk},
        {"set name: empty",
         kId,
         {info(3, 10), kDone},
         on<Profiles>([](Profiles& f) { return show(f.setProfileName(2, "")); }),
         "true",
         {kInfoRequest, {4, {0x02, 0x00}}},
         kOk},
        {"set name: measured in bytes",
         kId,
         {info(3, 1), info(3, 2), kDone},
         on<Profiles>([accented](Profiles& f) {
             // The two-byte "é" fails against a limit of 1 and passes against 2, so names are
             // measured in bytes, not characters.
             return in_order({f.setProfileName(1, accented), f.setProfileName(1, accented)});
         }),
         "false true",
         {kInfoRequest, kInfoRequest, {4, name_write(1, accented)}},
         kOk},
        {"set name: twenty bytes in one request",
         kId,
         {info(3, 20), kDone},
         on<Profiles>([twenty](Profiles& f) { return show(f.setProfileName(1, twenty)); }),
         "true",
         {kInfoRequest, {4, name_write(1, twenty)}},
         kOk},
        {"set name: a failed info",
         kId,
         {kBusy},
         on<Profiles>([](Profiles& f) { return show(f.setProfileName(1, "x")); }),
         "false",
         {kInfoRequest},
         ErrorCode::Hpp20Busy},
        {"set name: an info count beyond its reply",
         kId,
         {info(15, 10)},
         on<Profiles>([](Profiles& f) { return show(f.setProfileName(1, "x")); }),
         "false",
         {kInfoRequest},
         kOk},
    };
    run(rows);
}

// Records each status event with its value and flag, for comparison with the expected log line.
struct StatusLog : EventLog, devio::IIFeature8137ConfigurationProfiles::Event {
    using Interface = devio::IIFeature8137ConfigurationProfiles::Event;
    void OnStatusChanged(unsigned char value, unsigned char flag) override {
        add("OnStatusChanged", value, flag);
    }
};

TEST_F(Feature8137ConfigurationProfilesTest, StatusChangesReachEverySubscriber) {
    const std::string job = "IFeature8137ConfigurationProfiles::Report::OnStatusChanged";
    // Only function 0 events carrying at least two bytes reach the subscriber. Both bytes arrive
    // as sent.
    runEvents<Profiles, StatusLog>(kId,
                                   {
                                       {"both bytes as sent", 0, {0x01, 0x07}, job, "OnStatusChanged 1 7"},
                                       {"another function", 1, {0x01, 0x07}, job, ""},
                                       {"one byte", 0, {0x01}, job, ""},
                                   });
}

} // namespace feature8137_test
