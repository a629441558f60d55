#include "platform/bluetooth/BluetoothStack.h"

#include <gtest/gtest.h>

#include "support/ProcessThreads.h"

namespace {

using platform::bluetooth::BluetoothStack;

// Once the program has shut the stack down, a late caller finds none: no fresh stack, and no thread
// of one, comes back to run into the exit. A stack a test installs afterwards is still the one used.
TEST(BluetoothStack, AfterTheShutDownNoStackIsMadeAgain) {
    const std::size_t before = testsupport::thread_count();
    ASSERT_NE(BluetoothStack::current(), nullptr) << "made on demand before the shut-down";
    EXPECT_GT(testsupport::thread_count(), before) << "with its own thread";

    BluetoothStack::shut_down();
    EXPECT_TRUE(testsupport::threads_end(before, testsupport::kRunThreadsEndBound)) << "the stack's thread ended";
    EXPECT_EQ(BluetoothStack::current(), nullptr);
    EXPECT_TRUE(BluetoothStack::currentPairedDevices().empty());
    EXPECT_TRUE(BluetoothStack::currentPreferencePath().empty());
    EXPECT_EQ(testsupport::thread_count(), before) << "nothing was made by the late callers";

    const auto installed = BluetoothStack::make("/preferences.plist");
    BluetoothStack::install(installed);
    EXPECT_EQ(BluetoothStack::current(), installed);
    EXPECT_EQ(BluetoothStack::currentPreferencePath(), "/preferences.plist");
    BluetoothStack::install(nullptr);
    EXPECT_EQ(BluetoothStack::current(), nullptr) << "still shut down";
}

} // namespace
