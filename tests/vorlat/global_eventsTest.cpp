/*
 * Tests the singleton dispatcher of global events. It holds at most one handler: each registration
 * replaces the previous one, and unregistering leaves none. With no handler, dispatching still
 * returns true but logs a warning instead of delivering; a null event logs an error.
 */
#include "vorlat/global_events.h"

#include <gtest/gtest.h>

#include "support/VorlatFixture.h"

namespace global_events_test {

using namespace kestr::vorlat::global_events;

class GlobalEvents : public testsupport::VorlatFixture {};

TEST_F(GlobalEvents, WithoutHandlerTheEventIsDroppedWithAWarning) {
    // True is returned even though no handler exists; the event is dropped and only the warning
    // shows it.
    EXPECT_TRUE(dispatch_global_event<ping_event>(200, "pong"));
    EXPECT_EQ(log.count("warning", "Cannot dispatch global event when consumer is not available.\n"), 1);

    vorlat_global_events_dispatcher::Instance().dispatch_global_event(nullptr);
    EXPECT_EQ(log.count("error", "Cannot dispatch global event when input is nullptr.\n"), 1);
}

TEST_F(GlobalEvents, OnlyTheLastRegisteredHandlerIsCalledUntilUnregistered) {
    auto& dispatcher = vorlat_global_events_dispatcher::Instance();
    int first = 0;
    std::vector<std::shared_ptr<global_vorlat_event>> second;
    // Two handlers are registered in turn; only the second, which replaced the first, must be
    // called.
    dispatcher.register_global_events_handler([&](std::shared_ptr<global_vorlat_event>) { ++first; });
    dispatcher.register_global_events_handler([&](std::shared_ptr<global_vorlat_event> event) { second.push_back(event); });

    dispatch_global_event<analytic_event_added>("group", "event", "{}", true);
    EXPECT_EQ(first, 0);
    ASSERT_EQ(second.size(), 1u);
    auto added = std::dynamic_pointer_cast<analytic_event_added>(second[0]);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->get_group_id(), "group");
    EXPECT_TRUE(added->get_saved());
    EXPECT_TRUE(added->get_added());
    // The dispatcher creates the event as a shared object, so `shared_from_this` returns the very
    // pointer the handler received.
    EXPECT_EQ(added->shared_from_this(), second[0]) << "made as a shared object";

    dispatcher.unregister_global_events_handler();
    // After unregistering, the event is not delivered and the single warning in this test's log is
    // the only trace of it.
    dispatch_global_event<analytic_event_added>("event", "{}", "rejected unconsented event");
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(log.count("warning", "consumer is not available"), 1);
}

} // namespace global_events_test
