#include "kestr/util/src/process.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

#include "platform/runloop/RunLoop.h"

namespace process_test {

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

// The arguments after the program's name, as the kernel keeps them.
std::string own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(file), {});
    return all.substr(all.find('\0') + 1);
}

// The restarted copy runs this same test again; it only reports its command line.
TEST(Restart, StartsACopyWithTheSameArgumentsThenCallsBack) {
    constexpr const char* kMarkerVariable = "KESTR_RESTART_TEST_MARKER";
    if (const char* marker = std::getenv(kMarkerVariable)) {
        std::ofstream(std::string(marker) + ".tmp", std::ios::binary) << own_arguments();
        std::rename((std::string(marker) + ".tmp").c_str(), marker);
        return;
    }
    std::string marker = testing::TempDir() + "restart-marker-" + std::to_string(getpid());
    setenv(kMarkerVariable, marker.c_str(), 1);
    bool called = false;
    kestr::util::process::restart([&] { called = true; });
    unsetenv(kMarkerVariable);
    EXPECT_TRUE(called);

    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::ifstream report;
    while (!(report = std::ifstream(marker, std::ios::binary)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(report) << "the copy did not report";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(report), {}), own_arguments());
    std::remove(marker.c_str());
}

} // namespace process_test
