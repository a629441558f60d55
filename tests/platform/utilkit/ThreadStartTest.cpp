// Ending a thread from a destructor: joined from another thread, let go from its own, never thrown out.

#include "platform/utilkit/ThreadStart.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "support/Eventually.h"

namespace {

// An object that owns a thread and ends it in its destructor, as the program's threads' owners do.
struct Owner {
    std::thread thread;
    ~Owner() { platform::join_in_destructor(thread, "The owner's thread"); }
};

TEST(JoinInDestructor, JoinsFromAnotherThreadAndLetsGoFromItsOwnWithoutThrowing) {
    // From another thread: the thread has ended once the owner has.
    std::promise<void> ran;
    {
        Owner owner;
        owner.thread = std::thread([&ran] { ran.set_value(); });
    }
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);

    // From its own thread: the last holder is the thread itself, which cannot join itself.
    std::promise<std::shared_ptr<Owner>> handed;
    std::promise<void> ended;
    auto owner = std::make_shared<Owner>();
    owner->thread = std::thread([future = handed.get_future(), &ended]() mutable {
        auto self = future.get();
        EXPECT_NO_THROW(self.reset());
        ended.set_value();
    });
    handed.set_value(std::move(owner));
    EXPECT_EQ(ended.get_future().wait_for(testsupport::kEventBound), std::future_status::ready);

    // A thread never started, or already ended, is left alone.
    EXPECT_NO_THROW({ [[maybe_unused]] Owner owner; });
}

} // namespace
