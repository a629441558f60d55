#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/iokit/HidrawOpener.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

// Opens a node as one end of a SOCK_SEQPACKET socket pair (one record per report, as hidraw reads
// them); the test or a simulated device holds the other end. Every open of a node is a pair of its
// own, as every open of a hidraw node is a reader of its own: what any of them writes reaches the
// device, and what the device sends reaches every one still open. Feature reports are kept per node,
// or reach the audio chip of a simulator attached with that personality.
class SocketHidrawOpener : public platform::iokit::IHidrawOpener {
public:
    SocketHidrawOpener();
    ~SocketHidrawOpener() override;

    int open_node(const std::string& path) override;
    int set_feature(int fd, const std::uint8_t* data, std::size_t length) override;
    int get_feature(int fd, std::uint8_t* data, std::size_t length) override;

    // Opening that path fails with this errno from now on (0: opens again).
    void fail_open(const std::string& path, int error);
    // The test's end of the last pair handed out for the path, -1 when none.
    int peer(const std::string& path) const;
    // The device hangs up: every pair of the path.
    void close_peer(const std::string& path);
    std::vector<std::vector<std::uint8_t>> features_set() const;
    void set_feature_answer(std::vector<std::uint8_t> answer);
    // The simulator answers what the node's user writes, and its reports come back as input.
    void attach(const std::string& path, std::shared_ptr<SimulatedHidppDevice> sim);

private:
    struct Bridge;
    struct Readers;

    std::shared_ptr<SimulatedHidppDevice> audio_chip(int fd) const;

    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, int> m_errors;
    std::map<std::string, std::vector<int>> m_peers; // the test's ends of each path's pairs, in order
    std::map<std::string, std::shared_ptr<Readers>> m_readers; // of each path with a simulator
    std::map<int, std::string> m_paths; // the node each handed-out end was opened for
    std::vector<std::vector<std::uint8_t>> m_features;
    std::vector<std::uint8_t> m_feature_answer;
    std::map<std::string, std::shared_ptr<SimulatedHidppDevice>> m_sims;
    std::vector<std::unique_ptr<Bridge>> m_bridges;
};

} // namespace testsupport
