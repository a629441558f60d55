// Keys disabled and enabled by usage: chunks of 15 to disable, one capped request to enable.

#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature4522DisableKeysByUsage.h"
#include "support/FeatureFixture.h"
#include "support/FeatureOperationRows.h"

namespace feature4522_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using devio::Feature4522DisableKeysByUsage;
using testsupport::joined;
using testsupport::kEngineFailure;
using Row = testsupport::OperationRow<Feature4522DisableKeysByUsage>;

// Checks, one table row at a time, how the key-disabling feature turns usage lists into requests.
// DisableKeys sends function 1 once per chunk of at most 15 usages and stops after the first
// failed chunk. EnableKeys first reads the capacity with function 0, then sends function 2 with no
// more usages than that capacity. EnableAllKeys sends function 3 with no parameters. Each list
// goes out as the low bytes of its usages, closed by 0x00. The lookup test expects both of two
// capability reads to reach the device.
constexpr std::uint16_t kId = 0x4522;

// Usages first, first + 1, ... (count of them).
std::vector<int> usages(int first, int count) {
    // iota fills first, first + 1, ..., first + count - 1, so usages(16, 15) gives 16 to 30, the
    // second chunk of a 40-usage list.
    std::vector<int> out(static_cast<std::size_t>(count));
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Their low bytes and the closing 0x00.
Bytes listed(int first, int count) {
    Bytes out;
    for (int usage : usages(first, count)) {
        // The cast keeps only the low byte, so usage 0x104 is listed as 0x04, the same byte the
        // feature sends in the "disable two" row.
        out.push_back(static_cast<Byte>(usage));
    }
    out.push_back(0x00);
    return out;
}

class Feature4522DisableKeysByUsageTest : public testsupport::FeatureFixture {};

TEST_F(Feature4522DisableKeysByUsageTest, ListsGoOutAsTheirLowBytesClosedByZero) {
    const auto disable = [](std::vector<int> list) {
        return [list](Feature4522DisableKeysByUsage& f, std::string&) { return f.DisableKeys(list); };
    };
    const auto enable = [](std::vector<int> list) {
        return [list](Feature4522DisableKeysByUsage& f, std::string&) { return f.EnableKeys(list); };
    };
    // A successful three-byte reply; rows queue one per request they expect to succeed.
    const Bytes ok{0, 0, 0};
    const std::vector<Row> rows = {
        {"capacity",
         [](Feature4522DisableKeysByUsage& f, std::string& out) {
             // Starting at -1 shows that the "200" the row expects is decoded from the 0xC8 reply
             // byte and is not a leftover value.
             int capacity = -1;
             const bool done = f.GetCapabilities(capacity);
             out = joined(capacity);
             return done;
         },
         {Bytes{0xC8, 0, 0}}, {{0, {}}}, true, "200"},
        {"disable two", disable({0x104, 0x39}), {ok}, {{1, {0x04, 0x39, 0x00}}}},
        {"disable none", disable({}), {ok}, {{1, {0x00}}}},
        {"disable 15: one request", disable(usages(1, 15)), {ok}, {{1, listed(1, 15)}}},
        {"disable 16: two", disable(usages(1, 16)), {ok, ok}, {{1, listed(1, 15)}, {1, listed(16, 1)}}},
        {"disable 40: 15, 15, 10", disable(usages(1, 40)), {ok, ok, ok},
         {{1, listed(1, 15)}, {1, listed(16, 15)}, {1, listed(31, 10)}}},
        {"disable 40, second chunk fails", disable(usages(1, 40)), {ok, std::nullopt},
         {{1, listed(1, 15)}, {1, listed(16, 15)}}, false, "", kEngineFailure},
        {"enable capped at the capacity", enable(usages(1, 10)), {Bytes{4, 0, 0}, ok},
         {{0, {}}, {2, listed(1, 4)}}},
        {"enable, capacity 0", enable(usages(1, 10)), {Bytes{0, 0, 0}, ok}, {{0, {}}, {2, {0x00}}}},
        {"enable, capacity unread", enable(usages(1, 10)), {std::nullopt}, {{0, {}}}, false, "", kEngineFailure},
        {"enable all", [](Feature4522DisableKeysByUsage& f, std::string&) { return f.EnableAllKeys(); }, {ok},
         {{3, {}}}},
    };
    // The rows run against one scripted feature, in order, each with its own queued answers and
    // expected requests.
    auto feature = scripted<Feature4522DisableKeysByUsage>(kId);
    testsupport::runOperationRows(*scriptedDevice, *feature, rows);
}

TEST_F(Feature4522DisableKeysByUsageTest, FoundByLookupAndEveryReadReachesTheDevice) {
    // Reading the capacity twice through the looked-up interface must cost two requests, and reply
    // byte 0x05 must give capacity 5.
    EXPECT_EQ(requestsForTwoReads<devio::IFeature4522DKU>(kId, 0, {0x05}, [](auto& f) {
                  int capacity = 0;
                  return f.GetCapabilities(capacity) && capacity == 5;
              }),
              2u);
}

} // namespace feature4522_test
