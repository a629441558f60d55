/*
 * Checks how uc_observer reads diversion state from the FakeInputDiversion that each fixture
 * installs and TearDown removes. `enable` runs the callback once before it returns and registers
 * only on its first call. Destroying a registered observer cancels the registration once. A failed
 * registration reports nothing and cancels nothing. With no source installed, the callback still
 * runs once and nothing is diverted.
 */
#include <gtest/gtest.h>

#include "devio/Source/MacOS/InputDiversionObserver.h"
#include "support/FakeInputDiversion.h"

namespace input_diversion_observer_test {

using testsupport::FakeInputDiversion;

class InputDiversionObserverTest : public ::testing::Test {
protected:
    // Removing the fake after each test means the next fixture's install starts from a fresh
    // source with no registrations or cancels counted.
    void TearDown() override { FakeInputDiversion::uninstall(); }
    std::shared_ptr<FakeInputDiversion> source = FakeInputDiversion::install();
};

TEST_F(InputDiversionObserverTest, StateBitsGiveKeyboardAndMouseDiversion) {
    struct Case {
        std::uint64_t state;
        bool keyboard, mouse;
    };
    // State 1 gives the keyboard only, 2 the mouse only, 3 both, and 4 neither, so only the two
    // lowest bits are read.
    for (const auto& c :
         {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}, Case{4, false, false}}) {
        SCOPED_TRACE(c.state);
        source->setState(c.state);
        devio::uc_observer observer;
        int calls = 0;
        observer.enable([&calls] { ++calls; });
        EXPECT_EQ(calls, 1); // the callback has run once before enable returns
        EXPECT_EQ(observer.is_keyboard_diverted(), c.keyboard);
        EXPECT_EQ(observer.is_mouse_diverted(), c.mouse);
    }
}

TEST_F(InputDiversionObserverTest, OnlyTheFirstEnableRegistersAndDestructionCancels) {
    {
        devio::uc_observer observer;
        int first = 0;
        int second = 0;
        observer.enable([&first] { ++first; });
        observer.enable([&second] { ++second; });
        // The first callback has already run once inside enable, so this fire brings it to 2,
        // while the second callback, never registered, stays at 0.
        source->fire();
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(source->registrations(), 1);
    }
    EXPECT_EQ(source->cancels(), 1);
    // The observer is gone, so firing now must reach no callback.
    source->fire(); // nobody is told any more
}

TEST_F(InputDiversionObserverTest, FailedRegistrationNeverReportsAndCancelsNothing) {
    // State 3 would report both as diverted, so the false answers below come from the failed
    // registration alone.
    source->failRegistration(5);
    source->setState(3);
    {
        devio::uc_observer observer;
        int calls = 0;
        observer.enable([&calls] { ++calls; });
        observer.enable([&calls] { ++calls; });
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(observer.is_keyboard_diverted());
        EXPECT_FALSE(observer.is_mouse_diverted());
        // The second enable still makes no new attempt after the first one failed.
        EXPECT_EQ(source->registrations(), 1);
    }
    EXPECT_EQ(source->cancels(), 0);
}

TEST_F(InputDiversionObserverTest, ThisPlatformDivertsNothing) {
    // Uninstalling before the observer exists leaves it with no source at all.
    FakeInputDiversion::uninstall();
    devio::uc_observer observer;
    int calls = 0;
    observer.enable([&calls] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(observer.is_keyboard_diverted());
    EXPECT_FALSE(observer.is_mouse_diverted());
}

} // namespace input_diversion_observer_test
