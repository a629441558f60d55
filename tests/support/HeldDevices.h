#pragma once

#include <string>

#include "support/InMemoryHidLayer.h"

namespace testsupport {

// "devices still held: <path> (<n> holders), ..." for the devices of the in-memory HID layer that
// something besides the layer still holds once a run has ended; empty when none is.
inline std::string held_devices_report(const InMemoryHidLayer& layer) {
    std::string report;
    for (const std::string& device : layer.held_devices()) {
        report += (report.empty() ? "devices still held: " : ", ") + device;
    }
    return report;
}

} // namespace testsupport
