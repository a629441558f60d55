#include "platform/utilkit/Singleton.h"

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

} // namespace
