// The target option: which devices take part in the run.

#include <gtest/gtest.h>

#include "tests/app/WizardFixture.h"

namespace main_widget_target_filter_test {

using testsupport::DeviceRecord;

using TargetFilterTest = testsupport::WizardTest;

// Parses the command-line target text and accepts or refuses each device by pid and unit id. An
// empty target accepts everything. PID=… limits the product. UNITID=… must also match, except that
// unit id 0 passes. A lowercase key counts as no target, and the table's target with UNITID alone,
// with SERIAL alone, or without "=" refuses every device listed for it.
TEST_F(TargetFilterTest, AcceptsOnlyTheNamedProductAndUnit) {
    struct Device {
        std::uint32_t pid;
        std::uint32_t unitId;
        bool accepted;
    };
    struct Row {
        const char* target;
        std::vector<Device> devices;
    };
    // With PID named twice, 0xABCD is accepted and 0x1 refused, so the later value applies. With
    // UNITID=80000000, the matching unit id is refused while unit id 0 still passes.
    const Row rows[] = {
        {"", {{0xABCD, 0x2B, true}, {0, 0, true}}},
        {"PID=ABCD", {{0xABCD, 0x2B, true}, {0xABCD, 0, true}, {0xABCE, 0x2B, false}, {0, 0, false}}},
        {"PID=ABCD UNITID=2B", {{0xABCD, 0x2B, true}, {0xABCD, 0x2C, false}, {0xABCD, 0, true}}},
        {"UNITID=1A2B3C4D", {{0xABCD, 0x1A2B3C4D, false}, {0xABCD, 0, false}}},
        {"SERIAL=1234", {{0xABCD, 0, false}}},
        {"pid=ABCD", {{0xABCE, 0x2B, true}, {0, 0, true}}},
        {"PID=ABCD UNITID=80000000", {{0xABCD, 0x80000000, false}, {0xABCD, 0, true}}},
        {"PID ABCD", {{0xABCD, 0, false}, {0, 0, false}}},
        // "PID" is looked for first: a serial holding it names the product, and names none here.
        {"PID=ABCD SERIAL=XPIDX", {{0xABCD, 0, false}}},
        {"PID=ABCD SERIAL=X", {{0xABCD, 0, true}}},
        {"UNITID=2B PID=ABCD", {{0xABCD, 0x2B, true}, {0xABCD, 0x2C, false}}},
        {"PID=1  PID=ABCD", {{0xABCD, 0, true}, {0x1, 0, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        ParsedCommandLineData commandLine;
        commandLine.target = row.target;
        const auto window = makeWindow(commandLine);
        for (const Device& device : row.devices) {
            SCOPED_TRACE(testing::Message() << std::hex << device.pid << " " << device.unitId);
            // Each device gets a fresh window built from the row's command line; only pid and unit
            // id are set on the record.
            EXPECT_EQ(window->canProcessDevice(DeviceRecord{.pid = device.pid, .unitId = device.unitId}.info()),
                      device.accepted);
        }
    }
}

} // namespace main_widget_target_filter_test
