/*
 * Tests NamedMutex, which maps a name to a System V semaphore whose key comes from a per-name key
 * folder, with lock taking the value from 1 to 0 and unlock giving it back. The fixture hands out
 * names unique to the process and test and records them, so TearDown can remove each semaphore and
 * folder afterwards. Cross-process cases spawn the helper program through Helper and exchange
 * single lines with it over two pipes. These cases check three things: that a waiter really blocks
 * in the semaphore, that a release lets it through, and that a holder which ends without unlocking
 * frees the lock.
 */
#include "devio/Source/NamedMutex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "devio/Source/Logging/LogLines.h"
#include "devio/Source/Logging/xLog.h"
#include "support/Eventually.h"

// Declared so posix_spawn can hand the helper this process's environment.
extern char** environ;

namespace {

using testsupport::eventually;

// The helper program in another process, talked to through its standard input and output.
class Helper {
public:
    // The child reads stdin from to_child and writes stdout to from_child. It closes the parent's
    // ends, so the helper's getline sees end of file once m_in is closed. EXPECT is used rather
    // than ASSERT because gtest's ASSERT macros only work in functions returning void, which a
    // constructor is not.
    explicit Helper(const std::string& name) {
        int to_child[2];
        int from_child[2];
        EXPECT_EQ(pipe(to_child), 0);
        EXPECT_EQ(pipe(from_child), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        // argv[0] is the helper's path from the build macro and argv[1] the mutex name; the
        // const_cast is needed only because posix_spawn takes non-const char pointers.
        std::string program = NAMED_MUTEX_HELPER;
        char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop the child's ends, or reading m_out would never reach end of file
        // after the helper ends, since the parent would still hold a write end.
        close(to_child[0]);
        close(from_child[1]);
        m_in = fdopen(to_child[1], "w");
        m_out = fdopen(from_child[0], "r");
    }
    // Closing m_in first gives the helper end of file. If finish was never called, the helper is
    // killed and then reaped, so no live process keeps the lock past the test.
    ~Helper() {
        fclose(m_in);
        fclose(m_out);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            finish();
        }
    }

    // Blocks until a full line or end of file arrives. On end of file it returns an empty string,
    // so a comparison with "locked" fails instead of reading garbage. Lines longer than 63
    // characters come back in pieces.
    std::string line() {
        char buffer[64] = {};
        if (!fgets(buffer, sizeof buffer, m_out)) {
            return {};
        }
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
    void send(const char* command) {
        fprintf(m_in, "%s\n", command);
        fflush(m_in);
    }
    // Waits for the helper to end and returns the raw waitpid status, which is 0 for a normal exit
    // with code 0 and -1 if waitpid failed. Resetting m_pid stops the destructor from killing and
    // waiting a second time.
    int finish() {
        int status = -1;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

// Every test uses names of its own and removes their semaphores and key folders afterwards, since
// the mutex itself never does.
class NamedMutexTest : public testing::Test {
protected:
    // For example, test LockTakesAndUnlockGivesBack in process 4242 gets
    // "devio-test/4242/LockTakesAndUnlockGivesBack". The pid keeps runs in parallel processes
    // apart. A name requested twice is recorded twice; the second cleanup pass finds the folder
    // gone, ftok fails, and nothing more happens.
    std::string name(const std::string& suffix = "") {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string made =
            std::string("devio-test/") + std::to_string(getpid()) + "/" + info->name() + suffix;
        m_names.push_back(made);
        return made;
    }

    // GETVAL reads the semaphore's value (1 free, 0 held here); GETNCNT counts the threads blocked
    // waiting for the value to rise.
    static int value(int semid) { return semctl(semid, 0, GETVAL); }
    static int waiting(int semid) { return semctl(semid, 0, GETNCNT); }

    // The key is rebuilt from the key folder with project id 'a', which is the derivation the
    // uninitialised-creator test also relies on. The semaphore is removed before the folder
    // because ftok needs the folder to exist. rmdir succeeds only on an empty folder.
    void TearDown() override {
        for (const auto& n : m_names) {
            const std::string path = NamedMutex::key_path(n);
            const key_t key = ftok(path.c_str(), 'a');
            if (key != -1) {
                const int semid = semget(key, 1, 0);
                if (semid != -1) {
                    semctl(semid, 0, IPC_RMID);
                }
            }
            rmdir(path.c_str());
        }
    }

private:
    std::vector<std::string> m_names;
};

// Every '&', '/', '\\', '<', '>', '|' and ':' becomes '_' while spaces stay. So the names ending
// in "/dev:hidraw" and "_dev_hidraw" sanitise alike, and both objects open the same semaphore.
TEST_F(NamedMutexTest, NamesAreSanitisedSoNamesDifferingOnlyThereShareASemaphore) {
    EXPECT_EQ(NamedMutex::semaphore_name("a&b/c<d>e\\f|g:h i"), "kestr_hpp_a_b_c_d_e_f_g_h i");
    EXPECT_EQ(NamedMutex::key_path("x/y"), "/tmp/devio_semaphore_kestr_hpp_x_y");

    const std::string with_separators = name("/dev:hidraw");
    NamedMutex first(with_separators, 0, false);
    NamedMutex second(name("_dev_hidraw"), 0, false);
    ASSERT_NE(first.semid(), -1);
    EXPECT_EQ(first.semid(), second.semid());
    EXPECT_EQ(value(first.semid()), 1); // the creator left it free
}

TEST_F(NamedMutexTest, LockTakesAndUnlockGivesBack) {
    NamedMutex mutex(name(), 0, false);
    ASSERT_NE(mutex.semid(), -1);
    mutex.lock();
    EXPECT_TRUE(mutex.held());
    EXPECT_EQ(value(mutex.semid()), 0);
    mutex.unlock();
    EXPECT_FALSE(mutex.held());
    EXPECT_EQ(value(mutex.semid()), 1);
}

// An unlock by an object that does not hold the lock never raises the value: it stays 1 rather
// than going to 2, and another object's hold stays in place. A second unlock by the holder
// likewise changes nothing.
TEST_F(NamedMutexTest, UnlockGivesBackOnlyWhatThisObjectHolds) {
    const std::string shared = name();
    NamedMutex holder(shared, 0, false);
    NamedMutex other(shared, 0, false);

    other.unlock(); // on a free mutex
    EXPECT_EQ(value(holder.semid()), 1);

    holder.lock();
    other.unlock(); // while someone else holds it
    EXPECT_EQ(value(holder.semid()), 0);
    holder.unlock();
    holder.unlock(); // twice
    EXPECT_EQ(value(holder.semid()), 1);
}

// The third constructor argument set to true takes the lock at once, and leaving scope gives it
// back.
TEST_F(NamedMutexTest, LockNowHoldsUntilDestruction) {
    const std::string shared = name();
    NamedMutex observer(shared, 0, false);
    {
        NamedMutex scoped(shared, 0, true);
        EXPECT_EQ(value(observer.semid()), 0);
    }
    EXPECT_EQ(value(observer.semid()), 1);
}

// An empty name makes no semaphore (semid -1); lock then leaves held() false and unlock returns
// quietly.
TEST_F(NamedMutexTest, EmptyNameHasNoSemaphoreAndNeverLocks) {
    NamedMutex mutex("", 0, true);
    EXPECT_EQ(mutex.semid(), -1);
    mutex.lock();
    EXPECT_FALSE(mutex.held());
    mutex.unlock();
}

// Logging is switched on first so the blocked lock's message is written.
TEST_F(NamedMutexTest, LockWaitsForAHolderInAnotherProcess) {
    devio::EnableLogging(true);
    const std::string shared = name();
    Helper helper(shared);
    ASSERT_EQ(helper.line(), "locked");

    NamedMutex mutex(shared, 0, false);
    ASSERT_NE(mutex.semid(), -1);
    EXPECT_EQ(value(mutex.semid()), 0);
    std::atomic<bool> acquired{false};
    std::thread locker([&] {
        mutex.lock();
        acquired = mutex.held();
    });
    // The locker is blocked in the semaphore wait, not merely slow.
    ASSERT_TRUE(eventually([&] { return waiting(mutex.semid()) == 1; }));
    EXPECT_FALSE(acquired);

    helper.send("release");
    EXPECT_EQ(helper.line(), "released");
    locker.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(value(mutex.semid()), 0);
    mutex.unlock();
    EXPECT_EQ(helper.finish(), 0);

    // The waiting side said who held the lock, under the name of the operation that waited.
    devio::XLogShutdown();
    // The lines are read only after XLogShutdown. The second check expects the helper program's
    // name in the log, so the waiter logged which process held the lock.
    const auto lines = xlogtest::instance_lines("devio");
    const auto mentions = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const xlogtest::FileLine& line) {
            return line.text.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(mentions("NamedMutex::lock already locked GETPID"));
    EXPECT_TRUE(mentions("named_mutex_helper"));
}

TEST_F(NamedMutexTest, CreatorThatNeverInitialisesIsWaitedForABoundedTime) {
    const std::string path = NamedMutex::key_path(name());
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    const key_t key = ftok(path.c_str(), 'a');
    ASSERT_NE(semget(key, 1, IPC_CREAT | IPC_EXCL | 0600), -1); // created, never operated on

    // errno is cleared so an ETIME left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(initsem(key, 1), -1);
    EXPECT_EQ(errno, ETIME);
}

// The helper ends through _Exit while holding the lock. Once it has been reaped the value is back
// to 1 and this process can take the lock.
TEST_F(NamedMutexTest, HolderThatEndsWithoutUnlockingGivesTheLockBack) {
    const std::string shared = name();
    Helper helper(shared);
    ASSERT_EQ(helper.line(), "locked");
    NamedMutex mutex(shared, 0, false);
    EXPECT_EQ(value(mutex.semid()), 0);

    helper.send("exit");
    helper.finish();
    EXPECT_EQ(value(mutex.semid()), 1);
    mutex.lock();
    EXPECT_TRUE(mutex.held());
    mutex.unlock();
}

} // namespace
