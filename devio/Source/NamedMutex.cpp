/*
 * Gives processes of every user a cross-process mutex built on a System V semaphore. The name is
 * sanitised into a folder under /tmp, and ftok turns that folder's path into a key. The first
 * process to create the semaphore set raises it to one, while later processes wait for that to
 * finish. lock() takes the semaphore with a blocking decrement and unlock() gives it back with an
 * increment, both with SEM_UNDO so the kernel reverses them if the process dies. m_held records
 * whether this object took the lock.
 */
#include "devio/Source/NamedMutex.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <string_view>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "devio/Source/Logging/xLog.h"

namespace named_mutex_detail {

constexpr const char* kTag = "NamedMutex";
// Each of these characters becomes '_' in the semaphore name, so names that differ only in them
// share one semaphore.
constexpr std::string_view kReplacedCharacters = "&/<>\\|:";
constexpr const char* kSemaphorePrefix = "kestr_hpp_";
constexpr const char* kKeyFolderPrefix = "/tmp/devio_semaphore_";
constexpr int kProjectId = 'a';
// Every user's processes share the semaphore, and must all reach the key folder.
constexpr int kSemaphoreMode = 0666;
constexpr mode_t kKeyFolderMode = 0755;
// Ten checks half a second apart give a creator about five seconds to finish initialising.
constexpr int kReadyChecks = 10;
constexpr auto kReadyCheckPause = std::chrono::milliseconds(500);
constexpr size_t kMaxPath = 4096;

// A trace line under the signature of the operation a helper works for, so that the log names
// initsem or lock rather than the helper.
#define NAMED_MUTEX_TRACE_AS(function, level, ...)                                                           \
    do {                                                                                                     \
        if (::devio::GetLoggingEnabled()) {                                                                  \
            ::devio::xTrace2a(kTag, (level), (function), __VA_ARGS__);                                       \
        }                                                                                                    \
    } while (0)

// Linux leaves this union to the caller of semctl.
union semun {
    int val;
    // Only buf is used here, to receive IPC_STAT data.
    semid_ds* buf;
    unsigned short* array;
};

// Traces a failure without losing the errno that describes it.
class ErrnoKeeper {
public:
    // Captures errno at construction and restores it at destruction, so trace calls and cleanup in
    // between cannot change what the caller sees.
    ErrnoKeeper() : m_errno(errno) {}
    ~ErrnoKeeper() { errno = m_errno; }
    int value() const { return m_errno; }

private:
    int m_errno;
};

// semop, again after a signal interrupted the wait.
int semop_retrying(int semid, short delta, short flags) {
    // Operates on semaphore 0; a delta of -1 blocks while the value is 0 unless flags hold
    // IPC_NOWAIT, and errors other than EINTR are returned.
    sembuf operation{0, delta, flags};
    int result;
    do {
        result = semop(semid, &operation, 1);
    } while (result == -1 && errno == EINTR);
    return result;
}

int semaphore_value(int semid) {
    // GETVAL answers the current value, or -1 when semctl fails; callers use it only in traces.
    return semctl(semid, 0, GETVAL);
}

// The executable of a process, empty when it cannot be found.
std::string process_path(int pid) {
    char path[kMaxPath];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink writes no terminating null, so the returned length bounds the string; a missing
    // process or refused access gives an empty result.
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(path, static_cast<size_t>(length));
}

} // namespace named_mutex_detail

NamedMutex::NamedMutex(std::string name, unsigned int /*unused*/, bool lock_now)
    : m_lock_now(lock_now), m_semid(0) {
    // Without a name no semaphore is made; m_semid -1 makes lock() and unlock() return at once.
    if (name.empty()) {
        m_semid = -1;
        return;
    }
    init(name);
    // lock_now takes the lock here and also makes the destructor call unlock().
    if (lock_now) {
        lock();
    }
}

// Gives back a lock still held, so that other processes need not wait for this one to end.
NamedMutex::~NamedMutex() {
    // With lock_now set but the lock never taken, unlock() only traces that nothing is held.
    if (m_lock_now || m_held) {
        unlock();
    }
}

std::string NamedMutex::semaphore_name(const std::string& name) {
    std::string sanitized = name;
    for (char& c : sanitized) {
        if (named_mutex_detail::kReplacedCharacters.find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    // Example: "a/b:c" becomes "kestr_hpp_a_b_c".
    return named_mutex_detail::kSemaphorePrefix + sanitized;
}

std::string NamedMutex::key_path(const std::string& name) {
    // Example: "a/b:c" gives "/tmp/devio_semaphore_kestr_hpp_a_b_c"; the folder serves only as the
    // path handed to ftok.
    return named_mutex_detail::kKeyFolderPrefix + semaphore_name(name);
}

void NamedMutex::init(std::string name) {
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "Mutex name: %s", name.c_str());
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "Sanitized mutex name: %s", semaphore_name(name).c_str());
    const std::string path = key_path(name);
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "initializing semaphore name: %s", path.c_str());

    // The umask is cleared so the folder gets exactly kKeyFolderMode and other users can reach it,
    // then restored.
    const mode_t previous_mask = umask(0);
    mkdir(path.c_str(), named_mutex_detail::kKeyFolderMode); // an existing folder is what we want; other
                                                             // failures show in ftok
    umask(previous_mask);

    // ftok derives the key from the folder's identity on disk and the project id, so every process
    // that resolves the same folder gets the same key; it fails if the folder does not exist.
    const key_t key = ftok(path.c_str(), named_mutex_detail::kProjectId);
    if (key == -1) {
        DEVIO_TRACE(named_mutex_detail::kTag, 0, "Could not allocate key for system V semaphore!  errno=%d",
                    errno);
        m_semid = -1;
        return;
    }
    // One semaphore in the set, used as a binary lock.
    m_semid = initsem(key, 1);
    if (m_semid == -1) {
        DEVIO_TRACE(named_mutex_detail::kTag, 0, "Could not allocate system V semaphore!  errno=%d", errno);
    }
}

namespace named_mutex_detail {

int create_and_initialise(const char* function, int semid, key_t key, int n) {
    NAMED_MUTEX_TRACE_AS(function, 3, "initsem: we got the semaphore first (key = 0x%x)",
                         static_cast<unsigned>(key));
    // Each +1 also sets the last-operation time, which tells the other processes we are done.
    sembuf operation{0, 1, 0};
    // Only the process whose IPC_EXCL creation succeeded runs this loop. Flags 0 means no
    // SEM_UNDO, so the initial count of one stays after this process exits.
    for (int i = 0; i < n; ++i) {
        operation.sem_num = static_cast<unsigned short>(i);
        if (semop(semid, &operation, 1) == -1) {
            ErrnoKeeper keep; // the caller sees why the semop failed, not what the removal did
            NAMED_MUTEX_TRACE_AS(function, 1, "initsem: semop %d 1 failed with errno %d", semid,
                                 keep.value());
            // Removing the set lets a later call create it afresh, instead of waiting on a set
            // whose sem_otime never becomes nonzero.
            semctl(semid, 0, IPC_RMID);
            return -1;
        }
    }
    return semid;
}

bool wait_until_initialised(const char* function, int semid, key_t key, int n) {
    for (int check = 0; check < kReadyChecks; ++check) {
        semid_ds status{};
        semun argument{};
        argument.buf = &status;
        // IPC_STAT fills status; a nonzero sem_otime means a semop has run, which the creator's
        // increments provide.
        if (semctl(semid, n - 1, IPC_STAT, argument) == -1) {
            ErrnoKeeper keep;
            NAMED_MUTEX_TRACE_AS(function, 1, "initsem: semctl %d IPC_STAT failed with errno %d", semid,
                                 keep.value());
        } else if (status.sem_otime != 0) {
            NAMED_MUTEX_TRACE_AS(function, 3, "  -- semaphore %d (key = 0x%x) is ready to use!", semid,
                                 static_cast<unsigned>(key));
            return true;
        } else {
            NAMED_MUTEX_TRACE_AS(
                function, 3,
                "  -- semaphore %d (key = 0x%x) is not ready yet. Waiting for it to be initialized.", semid,
                static_cast<unsigned>(key));
        }
        // Every pass that does not return sleeps before the next check, including one whose
        // IPC_STAT failed.
        std::this_thread::sleep_for(kReadyCheckPause);
    }
    NAMED_MUTEX_TRACE_AS(function, 1, "initsem: semctl %d sem_otime still 0 after %d retries", semid,
                         kReadyChecks);
    // ETIME is the errno that init() traces when initsem gives -1 after this timeout.
    errno = ETIME;
    return false;
}

void trace_holder(const char* function, int semid, const char* pid_format, const char* path_format) {
    // GETPID names the process of the last semop on the set, which is normally the holder when the
    // value is 0.
    const int pid = semctl(semid, 0, GETPID);
    NAMED_MUTEX_TRACE_AS(function, 3, pid_format, semid, pid);
    // A pid of 0 or -1 (no semop yet, or semctl failed) has no executable to look up.
    if (pid > 0) {
        const std::string path = process_path(pid);
        if (!path.empty()) {
            NAMED_MUTEX_TRACE_AS(function, 3, path_format, pid, path.c_str());
        }
    }
}

} // namespace named_mutex_detail

int initsem(key_t key, int n) {
    // IPC_EXCL lets exactly one process win the creation; the others get EEXIST and open the
    // existing set.
    const int created = semget(key, n, IPC_CREAT | IPC_EXCL | named_mutex_detail::kSemaphoreMode);
    if (created >= 0) {
        return named_mutex_detail::create_and_initialise(__PRETTY_FUNCTION__, created, key, n);
    }
    if (errno != EEXIST) {
        named_mutex_detail::ErrnoKeeper keep;
        DEVIO_TRACE(named_mutex_detail::kTag, 1, "initsem: semget IPC_CREAT failed with errno %d",
                    keep.value());
        return -1;
    }
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "initsem: semaphore has already been created (key = 0x%x)",
                static_cast<unsigned>(key));
    const int semid = semget(key, n, 0);
    if (semid == -1) {
        named_mutex_detail::ErrnoKeeper keep;
        DEVIO_TRACE(named_mutex_detail::kTag, 1, "initsem: semget failed with errno %d", keep.value());
        return -1;
    }
    if (!named_mutex_detail::wait_until_initialised(__PRETTY_FUNCTION__, semid, key, n)) {
        return -1;
    }
    // The value only feeds the traces: 0 means another process holds the lock right now.
    const int value = named_mutex_detail::semaphore_value(semid);
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "initsem: semval %d = %d", semid, value);
    if (value == 0) {
        named_mutex_detail::trace_holder(__PRETTY_FUNCTION__, semid, "initsem: GETPID %d = %d",
                                         "initsem: PID %d path = %s");
    }
    return semid;
}

void NamedMutex::lock() {
    // A mutex without a semaphore (empty name or failed init) neither locks nor traces a holder.
    if (DEVIO_XASSERT(m_semid != -1)) {
        return;
    }
    // Read only for tracing; the value may change before the semop below.
    const int value = named_mutex_detail::semaphore_value(m_semid);
    if (value == 0) {
        named_mutex_detail::trace_holder(__PRETTY_FUNCTION__, m_semid, "already locked GETPID %d = %d",
                                         "PID %d path = %s");
    }
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "NamedMutex::lock() semid %d waiting for lock, semval=%d",
                m_semid, value);
    // The decrement blocks while the value is 0; SEM_UNDO makes the kernel add the 1 back if this
    // process exits while holding it.
    if (named_mutex_detail::semop_retrying(m_semid, -1, SEM_UNDO) == -1) {
        named_mutex_detail::ErrnoKeeper keep;
        DEVIO_TRACE(named_mutex_detail::kTag, 1, "semop -1 failed with errno %d", keep.value());
        // A failed lock leaves m_held false, so the caller is not told and unlock() will give
        // nothing back.
        return;
    }
    m_held = true;
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "NamedMutex::lock() semid %d locked, semval = %d", m_semid,
                named_mutex_detail::semaphore_value(m_semid));
}

void NamedMutex::unlock() {
    if (DEVIO_XASSERT(m_semid != -1)) {
        return;
    }
    if (!m_held) {
        // Giving back what another holder took would let two processes in at once.
        DEVIO_TRACE(named_mutex_detail::kTag, 1,
                    "NamedMutex::unlock() semid %d not held, nothing to give back", m_semid);
        return;
    }
    // The increment also cancels the undo adjustment recorded by the lock's SEM_UNDO.
    if (named_mutex_detail::semop_retrying(m_semid, 1, SEM_UNDO) == -1) {
        named_mutex_detail::ErrnoKeeper keep;
        DEVIO_TRACE(named_mutex_detail::kTag, 1, "semop 1 failed with errno %d", keep.value());
    } else {
        // On failure m_held stays true, so the destructor calls unlock() again.
        m_held = false;
    }
    DEVIO_TRACE(named_mutex_detail::kTag, 3, "NamedMutex::unlock() semid %d semval = %d", m_semid,
                named_mutex_detail::semaphore_value(m_semid));
}

#undef NAMED_MUTEX_TRACE_AS
