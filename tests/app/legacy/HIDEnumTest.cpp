#include "app/legacy/HIDEnum.h"

#include <chrono>

#include <gtest/gtest.h>

#include "LegacyFixture.h"

namespace hid_enum_test {

using namespace std::chrono_literals;

// Counts what the enumeration hands on.
class CountingEnum : public legacy::CHIDEnum {
public:
    int ProcessHidDevice(const devio::IOHIDDeviceRef&, legacy::HID_DeviceInfo*,
                         legacy::HID_CollectionInfo*) override {
        ++arrivals;
        return 1;
    }
    void ProcessDeviceRemoval(const devio::IOHIDDeviceRef&) override { ++removals; }

    int arrivals = 0;
    int removals = 0;
};

// The enumeration runs on this thread's own loop, which lives on after the enumeration stops (the main
// thread's until the process exits) and may never run again: the stop must leave nothing of the
// enumeration's in it.
TEST(HidEnumeration, StopLetsGoOfTheLoopAndOfTheRemovalsQueuedOnIt) {
    legacytest::LegacySurroundings world;
    auto device = world.addReceiver(testsupport::SimulatedReceiver::legacy());
    const auto loop = devio::MacOSAbstractionLayer().CFRunLoopGetCurrent();
    const long loopHolders = loop.use_count();
    CountingEnum enumeration;
    ASSERT_EQ(1, enumeration.Init());
    loop->run_once(0ms);
    ASSERT_GT(enumeration.arrivals, 0);

    world.layer.remove_node(device);
    loop->run_once(0ms); // the manager's removal call, which queues the enumeration's own handling
    ASSERT_EQ(0, enumeration.removals);

    enumeration.Stop();
    EXPECT_EQ(1, device.use_count()) << "the removal still queued on the loop holds the device";
    EXPECT_EQ(loopHolders, loop.use_count()) << "the stopped enumeration holds the loop";
    loop->run_once(0ms);
    EXPECT_EQ(0, enumeration.removals) << "a stopped enumeration handles no removal";
}

} // namespace hid_enum_test
