// The suppression files in tests/ reach every test process. Under ThreadSanitizer, plain standard
// code that shares one exception_ptr between threads is reported as a race (libstdc++ counts the
// owners in code that is not instrumented); the suppression for it must hold.
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(SanitizerSuppressions, SharedExceptionReleasedOnAnotherThreadIsNoRace) {
    constexpr int kRounds = 200;
    constexpr int kOwners = 2;
    for (int round = 0; round < kRounds; ++round) {
        std::exception_ptr shared = std::make_exception_ptr(std::runtime_error("failed"));
        std::vector<std::thread> owners;
        for (int i = 0; i < kOwners; ++i) {
            owners.emplace_back([copy = shared]() mutable {
                try {
                    std::rethrow_exception(copy);
                } catch (const std::runtime_error& error) {
                    EXPECT_EQ(std::string(error.what()), "failed");
                }
                copy = nullptr;
            });
        }
        shared = nullptr;
        for (std::thread& owner : owners) {
            owner.join();
        }
    }
}

} // namespace
