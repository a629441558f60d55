// Configurable properties: information and availability, then the whole property read or written
// in 16-byte pieces after selecting it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/Features/Feature1807ConfigurableProperties.h"
#include "support/ScriptedFeatureCases.h"

namespace feature1807_test {

using devio::Byte;
using devio::ErrorCode;
using Bytes = std::vector<Byte>;
using testsupport::ScriptedCase;

class Feature1807ConfigurablePropertiesTest : public testsupport::ScriptedFeatureFixture {
protected:
    // Each call makes a new feature over the scripted device at 0x1807.
    std::shared_ptr<devio::Feature1807ConfigurableProperties> properties() {
        return scripted<devio::Feature1807ConfigurableProperties>(0x1807);
    }
    // Function and parameters of each request since `from`, as "f:params".
    std::vector<std::string> sentSince(std::size_t from) const {
        std::vector<std::string> out;
        const auto requests = scriptedDevice->requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            // Each entry is the function nibble and the count of parameter bytes, e.g. "3:16" for
            // a full written piece.
            out.push_back(std::to_string(requests[i].command[3] >> 4) + ":" +
                          std::to_string(paramsOf(requests[i].command).size()));
        }
        return out;
    }
};

Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Byte>(i + 1);
    }
    return bytes;
}

// Information of a supported, present, intact property of `size` bytes.
Bytes available(unsigned short size) {
    // Flags 0x03 and the size big-endian: available(20) gives 03 00 14. The information case shows
    // 0x01 as supported, 0x02 as present and 0x04 as corrupted.
    return {0x03, static_cast<Byte>(size >> 8), static_cast<Byte>(size)};
}

// Info is function 0 with the id. Select is function 1 with the id and two 16-bit values
// big-endian. The single read (2) returns the whole payload, and the single write (3) sends all 17
// bytes in one request. Delete is function 4.
TEST_F(Feature1807ConfigurablePropertiesTest, InformationAndSingleRequests) {
    const Bytes ok{0, 0, 0};
    bool corrupted = false, present = true, supported = false;
    unsigned short size = 0;
    Bytes data;
    const ScriptedCase cases[] = {
        {"information",
         {Bytes{0x05, 0x01, 0x00}},
         [&] { return properties()->getPropertyInfo(0x21, corrupted, present, supported, size); },
         true,
         {},
         0,
         {0x21},
         [&] {
             EXPECT_TRUE(corrupted);
             EXPECT_FALSE(present);
             EXPECT_TRUE(supported);
             EXPECT_EQ(size, 256);
         }},
        {"select",
         {ok},
         [&] { return properties()->selectProperty(0x21, 0x0102, 0x0304); },
         true,
         {},
         1,
         {0x21, 0x01, 0x02, 0x03, 0x04}},
        {"one piece: the whole payload",
         {counting(16)},
         [&] { return properties()->readProperty(data); },
         true,
         {},
         2,
         {},
         [&] { EXPECT_EQ(data, counting(16)); }},
        {"seventeen bytes in one request",
         {ok},
         [&] { return properties()->writeProperty(counting(17)); },
         true,
         {},
         3,
         counting(17)},
        {"delete", {ok}, [&] { return properties()->deleteProperty(0x21); }, true, {}, 4, {0x21}},
        {"a failed delete",
         {std::nullopt},
         [&] { return properties()->deleteProperty(0x21); },
         false,
         ErrorCode::NoResponse,
         4,
         {0x21}},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// A whole read or write asks for the information first and stops with Failure when it is not
// usable. It then selects the id with four zero bytes and moves the data in 16-byte pieces.
TEST_F(Feature1807ConfigurablePropertiesTest, WholePropertiesAreSelectedThenMovedInPieces) {
    const Bytes ok{0, 0, 0};
    Bytes data{0xEE};
    std::size_t from = 0;
    // `expected` is copied into the check while `from` is read by reference, so the check sees the
    // value the call recorded.
    const auto sent = [&](std::vector<std::string> expected) {
        return [&, expected] { EXPECT_EQ(sentSince(from), expected); };
    };
    const auto read = [&](Byte id) {
        // Records how many requests came before, so sentSince shows only this call's requests.
        return [&, id] {
            from = scriptedDevice->requests().size();
            return properties()->readProperty(id, data);
        };
    };
    const auto write = [&](std::size_t size) {
        return [&, size] {
            from = scriptedDevice->requests().size();
            return properties()->writeProperty(0x21, counting(size));
        };
    };
    const ScriptedCase cases[] = {
        {"not present", {Bytes{0x05, 0x01, 0x00}}, read(0x21), false, ErrorCode::Failure, 0, {0x21}},
        {"not supported", {Bytes{0x06, 0x00, 0x10}}, read(0x21), false, ErrorCode::Failure, 0, {0x21}},
        {"corrupted", {Bytes{0x07, 0x00, 0x10}}, read(0x21), false, ErrorCode::Failure, 0, {0x21}},
        {"twenty bytes in two reads",
         {available(20), ok, counting(16), counting(16)},
         read(0x21),
         true,
         {},
         2,
         {},
         [&] {
             // Twenty bytes take two reads; the second 16-byte reply is cut to the four bytes
             // still needed.
             sent({"0:1", "1:5", "2:0", "2:0"})();
             EXPECT_EQ(data.size(), 20u);
         }},
        {"size zero: the select alone",
         {available(0), ok},
         read(0x21),
         true,
         {},
         1,
         {0x21, 0, 0, 0, 0},
         [&] { EXPECT_TRUE(data.empty()); }},
        {"a piece cut short",
         {available(20), ok, counting(16), counting(3)},
         read(0x21),
         false,
         ErrorCode::CommandResponseTooShort,
         2,
         {},
         [&] { EXPECT_EQ(data.size(), 19u); }},
        {"a failed second read keeps the first piece",
         {available(20), ok, counting(16), std::nullopt},
         read(0x21),
         false,
         ErrorCode::NoResponse,
         2,
         {},
         [&] { EXPECT_EQ(data, counting(16)); }},
        {"a failed select",
         {available(20), std::nullopt},
         read(0x21),
         false,
         ErrorCode::NoResponse,
         1,
         {0x21, 0, 0, 0, 0}},
        {"thirty-three bytes: sixteen, sixteen, one",
         {available(4), ok, ok, ok, ok},
         write(33),
         true,
         {},
         3,
         {33},
         sent({"0:1", "1:5", "3:16", "3:16", "3:1"})},
        {"a write of an absent property", {Bytes{0x01, 0x00, 0x00}, ok, ok}, write(2), true, {}, 3, {1, 2}},
        {"a write of an unsupported property",
         {Bytes{0x06, 0x00, 0x10}},
         write(2),
         false,
         ErrorCode::Failure,
         0,
         {0x21}},
        {"a failed second piece",
         {available(4), ok, ok, std::nullopt},
         write(20),
         false,
         ErrorCode::NoResponse,
         3,
         {17, 18, 19, 20},
         sent({"0:1", "1:5", "3:16", "3:4"})},
    };
    for (const auto& c : cases) {
        run(c);
    }
}

// Each refusal message is checked to have the feature's tagged prefix, as the test spells it,
// somewhere before it in the trace.
TEST_F(Feature1807ConfigurablePropertiesTest, RefusalsAreTracedAsErrors) {
    testsupport::DevioTraceCapture trace;
    Bytes data;
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::payload({0x05, 0x01, 0x00}));
    EXPECT_FALSE(properties()->readProperty(0x21, data));
    scriptedDevice->answerNext(testsupport::ScriptedAnswer::failure(ErrorCode::NoResponse));
    // The information request fails here, so the write logs both the send failure and the failed
    // information read.
    EXPECT_FALSE(properties()->writeProperty(0x21, data));
    const std::string text = trace.text();
    for (const char* line :
         {"The property is not present", "sendFeatureCommand failed", "getPropertyInfo failed"}) {
        SCOPED_TRACE(line);
        const auto at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(text.rfind("\t0\t-Feature1807ConfigurableProperties-", at), std::string::npos);
    }
}

} // namespace feature1807_test
