/*
 * Runs parse_report_descriptor over hand-built HID report descriptors in a parameterized suite.
 * Each case pairs its bytes with the expected summary, or with nullopt when the parser must reject
 * them. The summary holds the top-level application (page, usage) pairs in order, the longest
 * input, output and feature reports, and whether report ids are used. The cases cover single and
 * concatenated collections, nesting, extended usages and malformed input.
 */
#include "platform/iokit/HidReportDescriptor.h"

#include <gtest/gtest.h>

namespace platform::iokit {
namespace hid_report_descriptor_test {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the parts in order, which puts two top-level collections back to back or places a
// prefix before a valid descriptor.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The maker's legacy HID++ collections: page 0xFF00, usage 1 short (7 bytes), usage 2 long (20).
const Bytes kLegacyShort = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x10,
                            0x75, 0x08, 0x95, 0x06, 0x15, 0x00, 0x26, 0xFF, 0x00,
                            0x09, 0x01, 0x81, 0x00, 0x09, 0x01, 0x91, 0x00, 0xC0};
const Bytes kLegacyLong = {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x11, 0x75, 0x08,
                           0x95, 0x13, 0x09, 0x02, 0x81, 0x00, 0x09, 0x02, 0x91, 0x00, 0xC0};
// Page 0xFF43 with the collection bits as usage, a two-byte usage and a two-byte count.
const Bytes kModern = {0x06, 0x43, 0xFF, 0x0A, 0x04, 0x02, 0xA1, 0x01, 0x85, 0x11,
                       0x75, 0x08, 0x96, 0x13, 0x00, 0x81, 0x00, 0x91, 0x00, 0xC0};
// A boot keyboard: no report ids, 8 input bytes, 1 output byte (the LEDs, padded).
const Bytes kKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
                         0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
                         0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
                         0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
                         0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
// An application collection holding a logical one, and a feature report: only the top level counts.
const Bytes kNested = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x03, 0xA1, 0x02, 0x85, 0x10,
                       0x75, 0x08, 0x95, 0x06, 0x81, 0x00, 0x95, 0x02, 0xB1, 0x00, 0xC0, 0xC0};
// A four-byte usage names its own page; push and pop restore the report size.
const Bytes kExtendedUsage = {0x0B, 0x02, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0x85, 0x12, 0x75,
                              0x08, 0xA4, 0x75, 0x10, 0xB4, 0x95, 0x3F, 0x91, 0x00, 0xC0};

struct DescriptorCase {
    const char* name;
    Bytes descriptor;
    // A nullopt here means the whole descriptor must be rejected.
    std::optional<HidDescriptorSummary> expected;
};

// gtest prints the case name instead of dumping the bytes in failure messages.
void PrintTo(const DescriptorCase& c, std::ostream* out) {
    *out << c.name;
}

class ReportDescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ReportDescriptorTest, GivesTopLevelPairsAndLongestReports) {
    const auto& c = GetParam();
    const auto summary = parse_report_descriptor(c.descriptor);
    // Acceptance must match before any field is read; for an expected rejection the test ends
    // here.
    ASSERT_EQ(summary.has_value(), c.expected.has_value());
    if (!summary) {
        return;
    }
    EXPECT_EQ(summary->application_pairs, c.expected->application_pairs);
    EXPECT_EQ(summary->max_input_size, c.expected->max_input_size);
    EXPECT_EQ(summary->max_output_size, c.expected->max_output_size);
    EXPECT_EQ(summary->max_feature_size, c.expected->max_feature_size);
    EXPECT_EQ(summary->uses_report_ids, c.expected->uses_report_ids);
}

// Test names come from each case's name, so every name must be unique and a valid identifier. An
// empty descriptor is accepted with no pairs, zero sizes and no report ids. LongItem prefixes
// kLegacyShort, which is accepted on its own, so its rejection comes from the prefix alone.
// LegacyShortAndLong expects both pairs in descriptor order.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, ReportDescriptorTest,
    ::testing::Values(
        DescriptorCase{"LegacyShort", kLegacyShort, HidDescriptorSummary{{{0xFF00, 1}}, 7, 7, 0, true}},
        DescriptorCase{"LegacyShortAndLong", join({kLegacyShort, kLegacyLong}),
                       HidDescriptorSummary{{{0xFF00, 1}, {0xFF00, 2}}, 20, 20, 0, true}},
        DescriptorCase{"ModernBits", kModern, HidDescriptorSummary{{{0xFF43, 0x0204}}, 20, 20, 0, true}},
        DescriptorCase{"Keyboard", kKeyboard, HidDescriptorSummary{{{0x01, 0x06}}, 8, 1, 0, false}},
        DescriptorCase{"Nested", kNested, HidDescriptorSummary{{{0xFF00, 1}}, 7, 0, 3, true}},
        DescriptorCase{"ExtendedUsage", kExtendedUsage, HidDescriptorSummary{{{0xFF00, 2}}, 0, 64, 0, true}},
        DescriptorCase{"Empty", {}, HidDescriptorSummary{{}, 0, 0, 0, false}},
        DescriptorCase{"Truncated", {0x06, 0x00}, std::nullopt},
        DescriptorCase{"LongItem", join({{0xFE, 0x02, 0x00, 0x00, 0x00}, kLegacyShort}), std::nullopt},
        DescriptorCase{"Unclosed", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}, std::nullopt},
        DescriptorCase{"EndWithoutCollection", {0xC0}, std::nullopt},
        DescriptorCase{"PopWithoutPush", {0xB4}, std::nullopt},
        DescriptorCase{"ReportIdZero", {0x85, 0x00}, std::nullopt},
        DescriptorCase{"HugeCount", {0x75, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace hid_report_descriptor_test
} // namespace platform::iokit
