#include "platform/utilkit/Singleton.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

struct Counted : thekogans::util::Singleton<Counted> {
    Counted() { ++made; }
    ~Counted() override { ++ended; }
    static inline int made = 0;
    static inline int ended = 0;
};

TEST(Singleton, MadeOnFirstUseEndedOnRequestPresenceMakesNone) {
    EXPECT_FALSE(Counted::IsInstantiated());
    EXPECT_EQ(Counted::made, 0) << "asking for presence makes nothing";
    Counted& first = Counted::Instance();
    EXPECT_EQ(&Counted::Instance(), &first);
    EXPECT_EQ(Counted::made, 1);
    EXPECT_TRUE(Counted::IsInstantiated());
    Counted::DestroyInstance();
    EXPECT_EQ(Counted::ended, 1);
    EXPECT_FALSE(Counted::IsInstantiated());
    Counted::DestroyInstance();
    EXPECT_EQ(Counted::ended, 1);
    Counted::Instance();
    EXPECT_EQ(Counted::made, 2) << "a later use makes a new one";
    Counted::DestroyInstance();
}

// Says, as it ends, whether its singleton still holds it: whatever asks for the instance from then
// on must get a new one, never the one that is ending.
struct Ending : thekogans::util::Singleton<Ending> {
    ~Ending() override {
        std::fputs(IsInstantiated() ? "ends, still held\n" : "ends, no longer held\n", stderr);
    }
};

TEST(Singleton, AnInstanceEndingWithTheStaticsAtExitIsNoLongerHeld) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Ending::Instance();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "ends, no longer held");
}

struct Closing : thekogans::util::Singleton<Closing> {
    Closing() { ++made; }
    // A late caller reached from the ending instance itself is refused too.
    ~Closing() override {
        try {
            Instance();
        } catch (const thekogans::util::SingletonClosed&) {
            refusedWhileEnding = true;
        }
    }
    static inline int made = 0;
    static inline bool refusedWhileEnding = false;
};

TEST(Singleton, AClosedSingletonRefusesEveryLaterCaller) {
    Closing::Instance();
    Closing::Close();
    EXPECT_FALSE(Closing::IsInstantiated());
    EXPECT_THROW(Closing::Instance(), thekogans::util::SingletonClosed);
    EXPECT_TRUE(Closing::refusedWhileEnding);
    Closing::DestroyInstance();
    EXPECT_THROW(Closing::Instance(), thekogans::util::SingletonClosed) << "a destroy does not reopen it";
    EXPECT_EQ(Closing::made, 1);
    Closing::Close(); // closing again, with no instance, is harmless
}

} // namespace
