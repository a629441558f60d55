/*
 * Hands out, for each open of a node, one end of a fresh SOCK_SEQPACKET pair and keeps the other
 * end under the node's path for the test. When a simulator is attached to that path, each pair
 * also gets a Bridge thread that carries every record written on the pair into the simulator. A
 * Readers list shared with the simulator's listener sends each report the simulator emits to every
 * pair of the path still open. Feature reports go to the simulator when it has the audio chip
 * personality; otherwise they are recorded and answered from a canned reply. One mutex guards the
 * opener's maps, and Readers has its own lock so the listener can send without taking the
 * opener's.
 */
#include "support/SocketHidrawOpener.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The receive buffer of one record: a SOCK_SEQPACKET record longer than this is cut to this size,
// and the socket discards the rest.
constexpr std::size_t kMaxRecord = 4096;
// Bounds how long the pump can go without seeing stop, and so how long destroying a Bridge waits
// for its thread: about 20 ms.
constexpr int kPollSliceMs = 20;

} // namespace

// The test's ends of a simulated node's open pairs, which its reports go to.
struct SocketHidrawOpener::Readers {
    std::mutex mutex; // guards ends
    std::vector<int> ends;

    void send(const Report& report) {
        std::lock_guard lock(mutex);
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and MSG_DONTWAIT
        // keeps a full socket from blocking the simulator; the result is ignored so one dead end
        // never stops the others.
        for (const int fd : ends) {
            ::send(fd, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    // Called before the fd is closed, so a later send never writes to a closed number or to one
    // the system has reused.
    void forget(int fd) {
        std::lock_guard lock(mutex);
        ends.erase(std::remove(ends.begin(), ends.end(), fd), ends.end());
    }
};

// Carries what the node's user writes on one pair to a simulated device.
struct SocketHidrawOpener::Bridge {
    Bridge(int fd, std::shared_ptr<SimulatedHidppDevice> sim) : fd(fd), sim(std::move(sim)) {
        // The simulator is opened before the pump starts, so the first record written never
        // reaches a closed simulator.
        this->sim->open();
        thread = std::thread([this] { pump(); });
    }
    ~Bridge() {
        // Stop is set before the join: the pump sees it within one poll slice, so the join
        // returns.
        stop = true;
        thread.join();
    }
    void pump() {
        std::vector<std::uint8_t> record(kMaxRecord);
        while (!stop) {
            pollfd watch{fd, POLLIN, 0};
            // A time-out or a poll error loops back to test stop, so the thread never blocks for
            // longer than one slice.
            if (::poll(&watch, 1, kPollSliceMs) <= 0) {
                continue;
            }
            const ssize_t got = ::recv(fd, record.data(), record.size(), MSG_DONTWAIT);
            if (got <= 0) {
                // Zero means the other end is closed; any error other than EAGAIN or EINTR also
                // ends the pump, and the thread stays joinable for the destructor.
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    return;
                }
                continue;
            }
            // One record is one report of exactly got bytes.
            sim->write(Report(record.begin(), record.begin() + got));
        }
    }

    const int fd;
    const std::shared_ptr<SimulatedHidppDevice> sim;
    std::atomic<bool> stop{false};
    std::thread thread;
};

SocketHidrawOpener::SocketHidrawOpener() = default;

SocketHidrawOpener::~SocketHidrawOpener() {
    // The bridges go first, so no pump writes to a simulator during teardown; the listeners are
    // cleared next, so no report is sent to ends about to be closed. Only the test's ends are
    // closed here, because the handed-out ends belong to the caller.
    m_bridges.clear();
    for (const auto& [path, sim] : m_sims) {
        sim->setListener({});
    }
    for (const auto& [path, ends] : m_peers) {
        for (const int fd : ends) {
            ::close(fd);
        }
    }
}

int SocketHidrawOpener::open_node(const std::string& path) {
    std::lock_guard lock(m_mutex);
    const auto error = m_errors.find(path);
    // An error of 0 clears an earlier failure, so the node opens again.
    if (error != m_errors.end() && error->second != 0) {
        // Returned negated, as the caller expects: fail_open(path, ENOENT) makes this return
        // -ENOENT.
        return -error->second;
    }
    int ends[2];
    // Both ends are non-blocking; ends[0] goes to the caller and ends[1] stays with the test.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        return -errno;
    }
    // Kept in order of opening, so peer() returns the newest pair's end.
    m_peers[path].push_back(ends[1]);
    // Lets audio_chip find the node's simulator from the fd the caller holds.
    m_paths[ends[0]] = path;
    const auto sim = m_sims.find(path);
    if (sim != m_sims.end()) {
        auto& readers = m_readers[path];
        // The listener is installed once per Readers. attach() erases the entry, so the first open
        // after an attach makes a new Readers and points the new simulator's listener at it.
        if (!readers) {
            readers = std::make_shared<Readers>();
            sim->second->setListener({[readers](const Report& report) { readers->send(report); }, {}});
        }
        {
            // The listener may be sending from the simulator's thread, so the list changes only
            // under its own lock.
            std::lock_guard ends_lock(readers->mutex);
            readers->ends.push_back(ends[1]);
        }
        // Each pair gets its own pump, so records written on any open of the node reach the
        // simulator.
        m_bridges.push_back(std::make_unique<Bridge>(ends[1], sim->second));
    }
    return ends[0];
}

int SocketHidrawOpener::set_feature(int fd, const std::uint8_t* data, std::size_t length) {
    // Called before m_mutex is taken, because audio_chip takes that lock itself and the mutex does
    // not allow a second lock on the same thread.
    if (const auto chip = audio_chip(fd)) {
        return chip->setFeatureReport(Report(data, data + length)) ? static_cast<int>(length) : -EPIPE;
    }
    std::lock_guard lock(m_mutex);
    m_features.emplace_back(data, data + length);
    return static_cast<int>(length);
}

int SocketHidrawOpener::get_feature(int fd, std::uint8_t* data, std::size_t length) {
    if (const auto chip = audio_chip(fd)) {
        const auto answer = chip->getFeatureReport();
        if (!answer) {
            return -EPIPE;
        }
        // The answer is cut to the caller's buffer: a 10-byte answer read into 4 bytes copies 4
        // and returns 4.
        const std::size_t count = std::min(length, answer->size());
        std::memcpy(data, answer->data(), count);
        return static_cast<int>(count);
    }
    std::lock_guard lock(m_mutex);
    // With no answer set, nothing is copied and 0 is returned.
    const std::size_t count = std::min(length, m_feature_answer.size());
    std::memcpy(data, m_feature_answer.data(), count);
    return static_cast<int>(count);
}

// The simulator behind the node that fd was opened for, when it has an audio chip.
std::shared_ptr<SimulatedHidppDevice> SocketHidrawOpener::audio_chip(int fd) const {
    std::lock_guard lock(m_mutex);
    const auto path = m_paths.find(fd);
    if (path == m_paths.end()) {
        return nullptr;
    }
    const auto sim = m_sims.find(path->second);
    // A simulator with another personality falls back to the recorded feature reports.
    if (sim == m_sims.end() || sim->second->config().personality != SimPersonality::AudioChip) {
        return nullptr;
    }
    return sim->second;
}

void SocketHidrawOpener::fail_open(const std::string& path, int error) {
    std::lock_guard lock(m_mutex);
    m_errors[path] = error;
}

int SocketHidrawOpener::peer(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_peers.find(path);
    // Returns -1 both for a path never opened and for one whose pairs close_peer has cleared.
    return it == m_peers.end() || it->second.empty() ? -1 : it->second.back();
}

void SocketHidrawOpener::close_peer(const std::string& path) {
    std::lock_guard lock(m_mutex);
    const auto it = m_peers.find(path);
    if (it == m_peers.end()) {
        return;
    }
    const auto readers = m_readers.find(path);
    // For each end, in this order: drop it from the fan-out, destroy its Bridge (which joins the
    // pump), then close it, so that no thread touches a closed fd. The handed-out ends then read
    // end of file.
    for (const int fd : it->second) {
        if (readers != m_readers.end()) {
            readers->second->forget(fd);
        }
        m_bridges.erase(std::remove_if(m_bridges.begin(), m_bridges.end(),
                                       [fd](const auto& bridge) { return bridge->fd == fd; }),
                        m_bridges.end());
        ::close(fd);
    }
    // An emptied list makes peer() return -1 until the path is opened again.
    it->second.clear();
}

std::vector<std::vector<std::uint8_t>> SocketHidrawOpener::features_set() const {
    std::lock_guard lock(m_mutex);
    return m_features;
}

void SocketHidrawOpener::set_feature_answer(std::vector<std::uint8_t> answer) {
    std::lock_guard lock(m_mutex);
    m_feature_answer = std::move(answer);
}

void SocketHidrawOpener::attach(const std::string& path, std::shared_ptr<SimulatedHidppDevice> sim) {
    std::lock_guard lock(m_mutex);
    // Replaces any earlier simulator for the path; pairs opened before this keep their old Readers
    // and bridges.
    m_sims[path] = std::move(sim);
    m_readers.erase(path); // the pairs opened from now on reach this simulator
}

} // namespace testsupport
