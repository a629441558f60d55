#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/iokit/IOKitTypes.h"

namespace platform::iokit {

// What the HID manager tells of a device from its report descriptor: the usage pairs of its
// top-level application collections and the longest report of each kind, report-id byte included.
struct HidDescriptorSummary {
    HidUsagePairs application_pairs;
    long max_input_size = 0;
    long max_output_size = 0;
    long max_feature_size = 0;
    bool uses_report_ids = false;
};

// Nothing for a descriptor that is malformed: truncated, with long items, unbalanced collections or
// push/pop, report id 0, or a report longer than the kernel's largest HID buffer.
std::optional<HidDescriptorSummary> parse_report_descriptor(const std::vector<std::uint8_t>& descriptor);

} // namespace platform::iokit
