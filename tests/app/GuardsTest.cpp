#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/RunGuard.h"
#include "app/SleepGuard.h"
#include "support/CountingPowerAssertions.h"
#include "tests/app/DfuTrace.h"
#include "tests/app/QtTestEnvironment.h"

namespace {

const QString kKey = QStringLiteral("vantaguard");

// Pipes between the test and its contenders: `go` releases them, each reports on `results` whether
// it holds the key ('1') or not ('0'), and keeps what it has until `done` closes.
struct ContenderPipes {
    int go[2];
    int results[2];
    int done[2];

    ContenderPipes() {
        EXPECT_EQ(::pipe(go), 0);
        EXPECT_EQ(::pipe(results), 0);
        EXPECT_EQ(::pipe(done), 0);
    }
    ~ContenderPipes() {
        for (int fd : {go[0], go[1], results[0], results[1], done[0], done[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    void finish() {
        ::close(done[1]);
        done[1] = -1;
    }
};

pid_t spawnContender(ContenderPipes& pipes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        char byte = 0;
        if (::read(pipes.go[0], &byte, 1) != 1) {
            ::_exit(3);
        }
        RunGuard guard(kKey);
        const char held = guard.tryToRun() ? '1' : '0';
        ::close(pipes.done[1]);
        if (::write(pipes.results[1], &held, 1) == 1) {
            [[maybe_unused]] auto eof = ::read(pipes.done[0], &byte, 1);
        }
        ::_exit(0);
    }
    return pid;
}

std::string readResults(ContenderPipes& pipes, std::size_t count) {
    std::string results;
    char byte = 0;
    while (results.size() < count && ::read(pipes.results[0], &byte, 1) == 1) {
        results += byte;
    }
    return results;
}

void reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
}

class RunGuardTest : public ::testing::Test {
protected:
    testsupport::OwnTmpdir tmpdir; // holds the keys
};

TEST_F(RunGuardTest, ContendersReleasedTogetherLeaveExactlyOneHolder) {
    constexpr std::size_t kContenders = 4;
    ContenderPipes pipes;
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < kContenders; ++i) {
        children.push_back(spawnContender(pipes));
    }
    ASSERT_EQ(::write(pipes.go[1], "gggg", kContenders), static_cast<ssize_t>(kContenders));
    const std::string results = readResults(pipes, kContenders);
    pipes.finish();
    for (pid_t child : children) {
        reap(child);
    }
    ASSERT_EQ(results.size(), kContenders);
    EXPECT_EQ(std::count(results.begin(), results.end(), '1'), 1) << results;
}

TEST_F(RunGuardTest, TheHolderIsNotAnotherAndKeepsOthersOut) {
    RunGuard holder(kKey);
    ASSERT_TRUE(holder.tryToRun());
    EXPECT_FALSE(holder.isAnotherRunning());
    RunGuard other(kKey);
    EXPECT_TRUE(other.isAnotherRunning());
    EXPECT_FALSE(other.tryToRun());
    holder.release();
    EXPECT_TRUE(other.tryToRun());
}

TEST_F(RunGuardTest, AKilledHolderDoesNotKeepTheNextCopyOut) {
    ContenderPipes pipes;
    const pid_t holder = spawnContender(pipes);
    ASSERT_EQ(::write(pipes.go[1], "g", 1), 1);
    ASSERT_EQ(readResults(pipes, 1), "1");
    {
        RunGuard refused(kKey);
        EXPECT_FALSE(refused.tryToRun());
    }
    ::kill(holder, SIGKILL);
    reap(holder);
    RunGuard next(kKey);
    EXPECT_TRUE(next.tryToRun());
}

class SleepGuardTest : public ::testing::Test {
protected:
    SleepGuardTest() {
        testsupport::traceToFile();
        platform::power::set_power_assertions(power);
    }
    ~SleepGuardTest() override { platform::power::set_power_assertions(nullptr); }

    std::shared_ptr<testsupport::CountingPowerAssertions> power =
        std::make_shared<testsupport::CountingPowerAssertions>();
};

TEST_F(SleepGuardTest, HoldsOneAssertionWhileItLives) {
    {
        SleepGuard guard;
        EXPECT_EQ(power->names(), (std::vector<std::string>{"Ongoing upgrade of device firmware"}));
        EXPECT_TRUE(power->released().empty());
    }
    EXPECT_EQ(power->released(), (std::vector<platform::power::AssertionId>{1}));
    EXPECT_EQ(testsupport::dfuTraced("Turning SleepGuard ON."), 1);
    EXPECT_EQ(testsupport::dfuTraced("Turning SleepGuard OFF."), 1);
}

TEST_F(SleepGuardTest, ARefusedAssertionIsNotReleased) {
    power->refuse(true);
    { SleepGuard guard; }
    EXPECT_EQ(power->names().size(), 1u);
    EXPECT_TRUE(power->released().empty());
}

} // namespace
