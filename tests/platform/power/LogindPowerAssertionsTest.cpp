#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/power/PowerAssertions.h"
#include "support/Eventually.h"
#include "support/FakeLogindBus.h"

namespace {

std::filesystem::path ownFolder() {
    auto folder = std::filesystem::path(std::getenv("HOME")) / "bus";
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(LogindPowerAssertions, AnAssertionIsABlockingIdleAndSleepLockHeldUntilReleased) {
    testsupport::FakeLogindBus bus(ownFolder());
    ASSERT_TRUE(bus.ready());
    auto assertions = platform::power::make_logind_power_assertions("kestrane_dfu");

    const auto id = assertions->create("Ongoing upgrade of device firmware");
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(bus.inhibitions().size(), 1u);
    const auto call = bus.inhibitions()[0];
    EXPECT_EQ(call.what, "idle:sleep");
    EXPECT_EQ(call.who, "kestrane_dfu");
    EXPECT_EQ(call.why, "Ongoing upgrade of device firmware");
    EXPECT_EQ(call.mode, "block");
    EXPECT_TRUE(bus.held(0));

    assertions->release(*id);
    // The bus daemon may still be closing its own copy of the descriptor it passed on.
    EXPECT_TRUE(testsupport::eventually([&] { return !bus.held(0); }));
}

// The assertion is taken on the window's thread: a hung logind holds it up for a moment only,
// well short of the 25 seconds sd-bus would wait on its own.
TEST(LogindPowerAssertions, ALogindThatDoesNotAnswerIsGivenUpOnSoon) {
    testsupport::FakeLogindBus bus(ownFolder());
    ASSERT_TRUE(bus.ready());
    bus.answer(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::power::make_logind_power_assertions("kestrane_dfu")->create("reason").has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(bus.inhibitions().size(), 1u) << "the call reached logind";
}

TEST(LogindPowerAssertions, WithoutABusNoAssertionIsMade) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (ownFolder() / "nobody").string()).c_str(), 1);
    EXPECT_FALSE(platform::power::make_logind_power_assertions("kestrane_dfu")->create("reason").has_value());
}

} // namespace
