#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunGuard.h"
#include "app/SleepGuard.h"
#include "platform/folders/PrivateFolder.h"
#include "platform/folders/UserFolders.h"
#include "support/CountingPowerAssertions.h"
#include "support/RunGuardFolders.h"
#include "tests/app/DfuTrace.h"

namespace guards_test {

namespace fs = std::filesystem;

const QString kKey = QStringLiteral("vantaguard");
constexpr uid_t kNobody = 65534;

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
        RunGuard guard(kKey, testsupport::runGuardFolders());
        const char held = guard.tryToRun() == RunGuard::Start::Running ? '1' : '0';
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

// Every case has its own runtime folders, in the test main's temporary home.
TEST(RunGuardTest, ContendersReleasedTogetherLeaveExactlyOneHolder) {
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

// A contender may meet the guard's folders in the very moment another made them. They are private
// from that moment on, so it is refused neither place: a contender refused one place would hold the
// other alone, beside one that holds the first. Whichever places a later copy reaches, it meets the
// contender.
TEST(RunGuardTest, AContenderMeetingAFolderAsItIsMadeKeepsOutEveryCopy) {
    for (const char* madeNow : {"session", "fixed"}) {
        SCOPED_TRACE(madeNow);
        std::optional<RunGuard> contender;
        const platform::RuntimeFolders folders = testsupport::runGuardFolders([&](const fs::path& made) {
            if (made.filename() == madeNow) {
                contender.emplace(kKey, testsupport::runGuardFolders());
                EXPECT_EQ(contender->tryToRun(), RunGuard::Start::Running);
                EXPECT_EQ(contender->refusal(), "");
            }
        });
        ASSERT_TRUE(contender.has_value()) << "the folder was made by this call";
        const platform::RuntimeFolders reached[] = {folders, {folders.session, {}}, {{}, folders.fixed}};
        for (const platform::RuntimeFolders& places : reached) {
            SCOPED_TRACE("session " + places.session.string() + ", fixed " + places.fixed.string());
            RunGuard later(kKey, places);
            EXPECT_EQ(later.tryToRun(), RunGuard::Start::AnotherRunning);
        }
        contender.reset();
        fs::remove_all(folders.session.parent_path());
    }
}

TEST(RunGuardTest, TheHolderIsNotAnotherAndKeepsOthersOut) {
    const platform::RuntimeFolders folders = testsupport::runGuardFolders();
    RunGuard holder(kKey, folders);
    ASSERT_EQ(holder.tryToRun(), RunGuard::Start::Running);
    EXPECT_FALSE(holder.isAnotherRunning());
    RunGuard other(kKey, folders);
    EXPECT_TRUE(other.isAnotherRunning());
    EXPECT_EQ(other.tryToRun(), RunGuard::Start::AnotherRunning);
    EXPECT_EQ(other.refusal(), "");
    holder.release();
    EXPECT_EQ(other.tryToRun(), RunGuard::Start::Running);
}

TEST(RunGuardTest, AKilledHolderDoesNotKeepTheNextCopyOut) {
    ContenderPipes pipes;
    const pid_t holder = spawnContender(pipes);
    ASSERT_EQ(::write(pipes.go[1], "g", 1), 1);
    ASSERT_EQ(readResults(pipes, 1), "1");
    {
        RunGuard refused(kKey, testsupport::runGuardFolders());
        EXPECT_EQ(refused.tryToRun(), RunGuard::Start::AnotherRunning);
    }
    ::kill(holder, SIGKILL);
    reap(holder);
    RunGuard next(kKey, testsupport::runGuardFolders());
    EXPECT_EQ(next.tryToRun(), RunGuard::Start::Running);
}

// A copy may find the session's folder where another found none: one started before the user's
// session was made or after it went, or from su beside the desktop. The fixed folder keeps them
// apart; the session's keeps them apart too when the fixed folder's file was cleaned away under a
// running copy.
TEST(RunGuardTest, CopiesThatFindDifferentFoldersStillMeet) {
    const platform::RuntimeFolders folders = testsupport::runGuardFolders();
    const platform::RuntimeFolders noSession{folders.session.parent_path() / "no-session", folders.fixed};
    struct Row {
        const char* name;
        platform::RuntimeFolders holder;
        platform::RuntimeFolders other;
        bool fixedFileCleanedAway;
    };
    const Row rows[] = {
        {"only the later copy finds the session", noSession, folders, false},
        {"only the earlier copy finds the session", folders, noSession, false},
        {"the fixed folder's file is cleaned away", folders, folders, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunGuard holder(kKey, row.holder);
        ASSERT_EQ(holder.tryToRun(), RunGuard::Start::Running);
        if (row.fixedFileCleanedAway) {
            for (const auto& entry : fs::directory_iterator(folders.fixed)) {
                fs::remove(entry.path());
            }
        }
        RunGuard other(kKey, row.other);
        EXPECT_EQ(other.tryToRun(), RunGuard::Start::AnotherRunning);
        EXPECT_FALSE(fs::exists(noSession.session)) << "a missing session folder is never made";
    }
}

// A folder that someone else could reach or swap would let a second copy in, or keep every copy out
// at will: the guard refuses it, and no copy runs on it; the refusal names the folder or file and
// the reason. A session folder that is not private is not the session's: the fixed folder alone
// keeps the copies apart, and nothing is made in it.
TEST(RunGuardTest, AnUnsafeRuntimeFolderIsRefusedAndNoCopyRuns) {
    const fs::path root = platform::home_folder().parent_path();
    const fs::path safe = root / "safe";
    const fs::path missing = root / "missing";
    ASSERT_TRUE(platform::create_folders(safe, 0700));
    fs::create_directory_symlink(safe, root / "link");
    ASSERT_TRUE(platform::create_folders(root / "shared", 0700));
    fs::permissions(root / "shared", fs::perms::group_all, fs::perm_options::add);
    struct Row {
        fs::path folder;
        std::string reason;
    };
    std::vector<Row> unsafe{{root / "link", "not a folder"}, {root / "shared", "open to group or others"}};
    if (::geteuid() == 0) {
        ASSERT_TRUE(platform::create_folders(root / "foreign", 0700));
        ASSERT_EQ(::chown((root / "foreign").c_str(), kNobody, kNobody), 0);
        unsafe.push_back({root / "foreign", "owned by another user"});
    }
    for (const Row& row : unsafe) {
        SCOPED_TRACE(row.folder);
        RunGuard guard(kKey, {missing, row.folder});
        EXPECT_EQ(guard.tryToRun(), RunGuard::Start::Refused);
        EXPECT_EQ(guard.refusal(), "folder " + row.folder.string() + " refused: " + row.reason);
        EXPECT_TRUE(fs::is_empty(row.folder)) << "nothing is made in it";

        RunGuard besideIt(kKey, {row.folder, root / "fixed"});
        EXPECT_EQ(besideIt.tryToRun(), RunGuard::Start::Running) << "as a session folder it is passed over";
        EXPECT_TRUE(fs::is_empty(row.folder)) << "nothing is made in it";
    }
    RunGuard onSafe(kKey, {missing, safe});
    EXPECT_EQ(onSafe.tryToRun(), RunGuard::Start::Running) << "the same folder reached without the link";
}

// A fixed folder that someone else made first keeps out no copy that holds the session's folder, and
// still no two copies run: one that finds the session meets the holder there, one that does not
// finds the fixed folder refused too.
TEST(RunGuardTest, ARefusedFixedFolderIsPassedOverByACopyThatHoldsTheSession) {
    const fs::path root = platform::home_folder().parent_path();
    const fs::path session = root / "session";
    const fs::path squatted = root / "squatted";
    ASSERT_TRUE(platform::create_folders(session, 0700));
    ASSERT_TRUE(platform::create_folders(squatted, 0700));
    fs::permissions(squatted, fs::perms::others_all, fs::perm_options::add);

    RunGuard holder(kKey, {session, squatted});
    ASSERT_EQ(holder.tryToRun(), RunGuard::Start::Running);
    EXPECT_EQ(holder.refusal(), "folder " + squatted.string() + " refused: open to group or others");
    EXPECT_TRUE(fs::is_empty(squatted)) << "nothing is made in it";

    RunGuard sameSession(kKey, {session, squatted});
    EXPECT_EQ(sameSession.tryToRun(), RunGuard::Start::AnotherRunning);
    RunGuard noSession(kKey, {root / "missing", squatted});
    EXPECT_EQ(noSession.tryToRun(), RunGuard::Start::Refused);
}

// The key's file that cannot be opened as a file in any of the places keeps every copy out, and says
// which file and why.
TEST(RunGuardTest, ALockFileThatCannotBeOpenedIsRefused) {
    const platform::RuntimeFolders folders = testsupport::runGuardFolders();
    const fs::path file = [&] {
        RunGuard probe(kKey, folders);
        EXPECT_EQ(probe.tryToRun(), RunGuard::Start::Running);
        return fs::directory_iterator(folders.fixed)->path();
    }();
    for (const fs::path& place : {file, folders.session / file.filename()}) {
        fs::remove(place);
        fs::create_directory(place);
    }
    RunGuard guard(kKey, folders);
    EXPECT_EQ(guard.tryToRun(), RunGuard::Start::Refused);
    EXPECT_EQ(guard.refusal(), file.string() + " cannot be opened: Is a directory");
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

} // namespace guards_test
