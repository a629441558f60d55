// The game-data display: its layout table read once, each layout's field lengths from the entry's
// bytes, and texts cut or zero-filled to them in the layout's own order.

#include "devio/Source/Features/Feature8130DisplayGameData.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RacingFeatureRows.h"

namespace feature8130_test {

using namespace racingtest;
using devio::Cached;
using devio::ErrorCode;
using Display = devio::Feature8130DisplayGameData;

// Tests for the game-data display. The device's layout table is read once: a count, then one
// request per entry, stopping at the first entry of kind 0. Each entry's kind byte maps to one of
// the layouts A to J, and its later bytes give that layout's text lengths. The layout setters send
// the entry's first byte followed by each text, cut or zero-filled to its length, in the field
// order the layout itself uses. A failed count or entry read is never retried, and a setter for a
// layout the table lacks sends nothing.
constexpr std::uint16_t kId = 0x8130;
// The count request is function 0 with one zero parameter byte, marked cached.
const Sent kCountRequest{0, {0x00}, Cached::Yes};

// A count reply holds the number of entries in its first byte.
ScriptedAnswer count(Byte entries) {
    return reply({entries, 0, 0});
}

// Each table entry is asked for with function 1 and the entry's index as its only parameter.
Sent entry_request(Byte index) {
    return {1, {index}};
}

// The table's reading for a table of `entries` entries, all read.
std::vector<Sent> reading(Byte entries) {
    // The count request always comes first, then the entry requests for indices 0 up to entries -
    // 1, in order.
    std::vector<Sent> out{kCountRequest};
    for (Byte index = 0; index < entries; ++index) {
        out.push_back(entry_request(index));
    }
    return out;
}

// The reading of a one-entry table followed by the layout's request.
std::vector<Sent> then_layout(Bytes params) {
    // The layout request is function 3, and its parameters start with the entry's first byte.
    auto out = reading(1);
    out.push_back({3, std::move(params)});
    return out;
}

// Gives the letters of the supported layouts in order. D to J accept a null record, so only their
// support is asked here.
std::string supported(Display& f) {
    std::string out;
    const bool each[] = {f.layoutASupported(),        f.layoutBSupported(),
                         f.layoutCSupported(),        f.layoutDSupported(nullptr),
                         f.layoutESupported(nullptr), f.layoutFSupported(nullptr),
                         f.layoutGSupported(nullptr), f.layoutHSupported(nullptr),
                         f.layoutISupported(nullptr), f.layoutJSupported(nullptr)};
    for (std::size_t at = 0; at < std::size(each); ++at) {
        if (each[at]) {
            // The index becomes a letter, so index 3 gives 'D' and index 8 gives 'I'.
            out += static_cast<char>('A' + at);
        }
    }
    return out;
}

class Feature8130DisplayGameDataTest : public RacingFeatureTest {};

TEST_F(Feature8130DisplayGameDataTest, TheTableIsReadOnce) {
    // The reply's second byte is the layout kind, counted from A = 1. Kinds 4 and 9 give D and I,
    // while kind 11 matches no layout.
    const std::vector<Row> rows = {
        {"kinds 4, 11 and 9: D and I, every index asked",
         kId,
         {count(3), reply({0x01, 4, 0}), reply({0x02, 11, 0}), reply({0x03, 9, 0})},
         on<Display>(supported),
         "DI",
         reading(3),
         kOk},
        {"kind 0 ends the table",
         kId,
         {count(3), reply({0x01, 3, 0}), reply({0x02, 0, 0})},
         on<Display>(supported),
         "C",
         reading(2),
         kOk},
        {"count 0", kId, {count(0)}, on<Display>(supported), "", reading(0), kOk},
        {"a failed count is final",
         kId,
         {kBusy},
         on<Display>([](Display& f) {
             // The second query shows that a failed count read is not retried: both results are
             // empty, and only the one count request is sent.
             const std::string first = supported(f);
             return first + "|" + supported(f);
         }),
         "|",
         reading(0),
         ErrorCode::Hpp20Busy},
        {"a failed entry keeps the entries before it, for good",
         kId,
         {count(3), reply({0x01, 1, 0}), kBusy},
         on<Display>([](Display& f) {
             // The first entry, of kind 1, survives the busy second entry. The second query asks
             // nothing more, so only two requests are expected.
             const std::string first = supported(f);
             return first + "|" + supported(f);
         }),
         "A|A",
         reading(2),
         ErrorCode::Hpp20Busy},
        {"a later entry of a kind replaces the earlier one",
         kId,
         {count(2), reply({0x11, 6, 3, 4}), reply({0x22, 6, 5, 6})},
         on<Display>([](Display& f) {
             // Both entries are of kind 6 (F). The lengths 5 and 6 of the later entry win over 3
             // and 4.
             Display::LayoutFInfo info;
             const bool result = f.layoutFSupported(&info);
             return show(result, info.text1Length, info.text2Length);
         }),
         "true 5 6",
         reading(2),
         kOk},
        {"an entry of three bytes is zero-filled, one of sixteen cut",
         kId,
         {count(2), reply({0x11, 4, 5}), reply({0x22, 10, 1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9})},
         on<Display>([](Display& f) {
             // The short D entry {0x11, 4, 5} still gives length 5. For the J entry the lengths
             // cross over: text1 comes from reply byte 3 (2), text2 from byte 2 (1), text3 from
             // byte 5 (4) and text4 from byte 4 (3). The trailing 9s do not show.
             Display::LayoutDInfo d;
             Display::LayoutJInfo j;
             const bool first = f.layoutDSupported(&d);
             const bool second = f.layoutJSupported(&j);
             return show(first, d.textLength, second, j.text1Length, j.text2Length, j.text3Length,
                         j.text4Length);
         }),
         "true 5 true 2 1 4 3",
         reading(2),
         kOk},
        {"an unsupported layout leaves its record",
         kId,
         {count(0)},
         on<Display>([](Display& f) {
             // The record starts at 9, so the expected "false 9" proves the unsupported query left
             // it as it was.
             Display::LayoutDInfo info{9};
             const bool result = f.layoutDSupported(&info);
             return show(result, info.textLength);
         }),
         "false 9",
         reading(0),
         kOk},
        {"idle",
         kId,
         {kDone},
         on<Display>([](Display& f) { return show(f.setIdle()); }),
         "true",
         {{2, {}}},
         kOk},
    };
    // Each row pairs the scripted answers with a call on the feature, its expected output, the
    // requests expected to be sent and the expected error code.
    run(rows);
}

TEST_F(Feature8130DisplayGameDataTest, LayoutsSendTheirTextsAtTheEntrysLengths) {
    const std::vector<Row> rows = {
        {"A",
         kId,
         {count(1), reply({0x40, 1, 0}), kDone},
         on<Display>([](Display& f) { return show(f.setLayoutA()); }),
         "true",
         then_layout({0x40}),
         kOk},
        {"B",
         kId,
         {count(1), reply({0x41, 2, 0}), kDone},
         on<Display>([](Display& f) { return show(f.setLayoutB()); }),
         "true",
         then_layout({0x41}),
         kOk},
        {"C",
         kId,
         {count(1), reply({0x44, 3, 0}), kDone},
         on<Display>([](Display& f) { return show(f.setLayoutC(9)); }),
         "true",
         then_layout({0x44, 0x09}),
         kOk},
        {"D: the text zero-filled",
         kId,
         {count(1), reply({0x07, 4, 5, 3}), kDone},
         on<Display>([](Display& f) {
             // The entry's length 5 turns "AB" into 'A', 'B', 0, 0, 0 after the two leading bytes.
             return show(f.setLayoutD({1, 2, "AB"}));
         }),
         "true",
         then_layout({0x07, 0x01, 0x02, 'A', 'B', 0, 0, 0}),
         kOk},
        {"D: twenty characters in one request",
         kId,
         {count(1), reply({0x07, 4, 20}), kDone},
         on<Display>([](Display& f) {
             // A 25-character text is cut to the entry's 20 characters and still goes out in a
             // single request.
             return show(f.setLayoutD({1, 2, std::string(25, 'x')}));
         }),
         "true",
         then_layout([] {
             Bytes params{0x07, 0x01, 0x02};
             params.insert(params.end(), 20, 'x');
             return params;
         }()),
         kOk},
        {"E: the text of byte 3 first",
         kId,
         {count(1), reply({0x12, 5, 3, 4}), kDone},
         on<Display>([](Display& f) {
             // The E entry lists the lengths as 3 and 4, but text1 takes byte 3 (4) and text2
             // takes byte 2 (3). So "ABCDE" is cut to ABCD and "XY" is filled to XY0.
             Display::LayoutEInfo info;
             const bool supported = f.layoutESupported(&info);
             return show(supported, info.text1Length, info.text2Length, f.setLayoutE({1, 2, "ABCDE", "XY"}));
         }),
         "true 4 3 true",
         then_layout({0x12, 0x01, 0x02, 'A', 'B', 'C', 'D', 'X', 'Y', 0}),
         kOk},
        {"F: texts cut and filled",
         kId,
         {count(1), reply({0x11, 6, 3, 4}), kDone},
         on<Display>([](Display& f) {
             // F keeps the entry's order: "WXYZ" is cut to 3 bytes and "HI" is filled to 4.
             Display::LayoutFInfo info;
             const bool supported = f.layoutFSupported(&info);
             return show(supported, info.text1Length, info.text2Length, f.setLayoutF({"WXYZ", "HI"}));
         }),
         "true 3 4 true",
         then_layout({0x11, 'W', 'X', 'Y', 'H', 'I', 0, 0}),
         kOk},
        {"G",
         kId,
         {count(1), reply({0x50, 7, 1, 2}), kDone},
         on<Display>([](Display& f) {
             // With lengths 1 and 2, "AB" is cut to A and "CD" fits exactly.
             Display::LayoutGInfo info;
             const bool supported = f.layoutGSupported(&info);
             return show(supported, info.text1Length, info.text2Length, f.setLayoutG({"AB", "CD"}));
         }),
         "true 1 2 true",
         then_layout({0x50, 'A', 'C', 'D'}),
         kOk},
        {"H: the second text first",
         kId,
         {count(1), reply({0x20, 8, 2, 3}), kDone},
         on<Display>([](Display& f) {
             // H's field of length 2 carries text2 and comes first, then text1 fills the field of
             // length 3.
             Display::LayoutHInfo info;
             const bool supported = f.layoutHSupported(&info);
             return show(supported, info.text1Length, info.text2Length, f.setLayoutH({"ABC", "XY"}));
         }),
         "true 3 2 true",
         then_layout({0x20, 'X', 'Y', 'A', 'B', 'C'}),
         kOk},
        {"I: crossed orders",
         kId,
         {count(1), reply({0x60, 9, 1, 2, 3, 4}), kDone},
         on<Display>([](Display& f) {
             // The fields follow the entry's byte order. The 1-byte field holds text2 and the
             // 2-byte field holds text1, then the 3-byte field holds text4 and the 4-byte field
             // holds text3, each zero-filled.
             Display::LayoutIInfo info;
             const bool supported = f.layoutISupported(&info);
             return show(supported, info.text1Length, info.text2Length, info.text3Length, info.text4Length,
                         f.setLayoutI({"A", "B", "C", "D"}));
         }),
         "true 2 1 4 3 true",
         then_layout({0x60, 'B', 'A', 0, 'D', 0, 0, 'C', 0, 0, 0}),
         kOk},
        {"J: crossed orders",
         kId,
         {count(1), reply({0x30, 10, 1, 2, 3, 4}), kDone},
         on<Display>([](Display& f) {
             // J lays out its texts exactly like I, with the same crossed order under its own
             // entry byte.
             return show(f.setLayoutJ({"A", "B", "C", "D"}));
         }),
         "true",
         then_layout({0x30, 'B', 'A', 0, 'D', 0, 0, 'C', 0, 0, 0}),
         kOk},
        {"an unsupported layout: nothing sent, the record kept",
         kId,
         {count(1), reply({0x44, 3, 0})},
         on<Display>([](Display& f) {
             // Only C is in the table. No request is expected after the sentinel, so the D, J and
             // A setters fail without sending anything.
             const bool c = f.layoutCSupported();
             sentinel();
             return show(c, f.setLayoutD({1, 2, "AB"}), f.setLayoutJ({}), f.setLayoutA());
         }),
         "true false false false",
         reading(1),
         kUnchanged},
        {"a failed layout request",
         kId,
         {count(1), reply({0x44, 3, 0}), kBusy},
         on<Display>([](Display& f) { return show(f.setLayoutC(1)); }),
         "false",
         then_layout({0x44, 0x01}),
         ErrorCode::Hpp20Busy},
    };
    // Each row's text is sent after the one-entry table reading, as then_layout builds it.
    run(rows);
}

} // namespace feature8130_test
