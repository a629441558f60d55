#include "kestr/util/src/process.h"

#include <future>
#include <gtest/gtest.h>

#include "platform/runloop/RunLoop.h"

namespace {

using namespace std::chrono_literals;

TEST(OrderlyShutdown, StopsTheRegisteredMainRunLoop) {
    kestr::util::process::orderly_shutdown(); // nothing registered: nothing to stop, no failure
    auto loop = std::make_shared<platform::RunLoop>();
    kestr::util::process::set_main_run_loop(loop);
    std::promise<void> running;
    loop->perform([&] { running.set_value(); });
    auto runner = std::async(std::launch::async, [&] { loop->run(); });
    ASSERT_EQ(running.get_future().wait_for(10s), std::future_status::ready);
    kestr::util::process::orderly_shutdown();
    EXPECT_EQ(runner.wait_for(10s), std::future_status::ready);

    kestr::util::process::orderly_restart();
    loop->run(); // the stop made before this run is remembered: returns at once
    kestr::util::process::set_main_run_loop(nullptr);
}

} // namespace
