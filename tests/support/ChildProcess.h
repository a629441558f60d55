#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/Eventually.h"

namespace testsupport {

// A program run as a child of the test, with the test's environment plus `environment`, its
// standard output and error gathered in `output`. The destructor kills a child still running.
class ChildProcess {
public:
    // A whole program under the sanitizers on a busy machine takes seconds to start and end: the
    // bound is generous, it only keeps a hung child from hanging the test.
    static constexpr std::chrono::milliseconds kProcessBound = std::chrono::minutes(2);

    // `unset` names variables of the test's environment that the child does not get.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 std::filesystem::path output, const std::vector<std::string>& unset = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit status, or -1 when the child did not end within the bound (it is then killed) or
    // ended by a signal.
    int wait(std::chrono::milliseconds bound = kProcessBound);
    // How the last wait found the child: "exit N", "signal N" or "hang" (not ended within the bound).
    const std::string& ending() const { return m_ending; }
    void kill();
    // Sends `number` to the child while it runs.
    void signal(int number);
    std::string output() const;

private:
    pid_t m_pid = -1;
    std::filesystem::path m_output;
    std::string m_ending;
};

} // namespace testsupport
