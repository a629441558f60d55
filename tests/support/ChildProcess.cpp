/*
 * Runs a program as a child process with fork and execve, giving it an edited copy of this
 * process's environment and sending its standard output and error into one file. The argument and
 * environment lists are built before the fork, and the child only opens, duplicates and execs.
 * wait polls waitpid up to a bound and records how the child ended in m_ending. kill sends SIGKILL
 * and reaps the child. Once a child has been reaped, m_pid goes back to -1, so later calls and the
 * destructor leave it alone.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

bool names(const std::string& entry, const std::string& name) {
    // The name must be followed directly by '=': "PATH=/bin" names "PATH", but it does not name
    // "PAT".
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

// This process's environment without `unset` and with `changes` set over it, as "NAME=value"
// entries.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& changes,
                                           const std::vector<std::string>& unset) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Variables that are changed are dropped here as well, so the child gets the new value
        // once instead of two entries for the same name.
        const auto dropped = std::any_of(changes.begin(), changes.end(),
                                         [&](const auto& change) { return names(text, change.first); }) ||
                             std::any_of(unset.begin(), unset.end(),
                                         [&](const std::string& name) { return names(text, name); });
        if (!dropped) {
            entries.push_back(text);
        }
    }
    // The changed values are appended after the inherited entries.
    for (const auto& [name, value] : changes) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// Pointers to the texts, then a null: an argument or environment list for exec.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        // The pointers point into texts, so texts must stay alive and unresized until execve has
        // used them.
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           std::filesystem::path output, const std::vector<std::string>& unset)
    : m_output(std::move(output)) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = null_terminated(argv_text);
    std::vector<std::string> environment_text = child_environment(environment, unset);
    std::vector<char*> envp = null_terminated(environment_text);
    // Between fork and exec the child only opens, duplicates and execs: everything that allocates
    // is done above. Another thread of the test may hold the allocator's lock at the fork, and the
    // child would wait for it for ever.
    m_pid = ::fork();
    if (m_pid == 0) {
        // If the file cannot be opened, the child keeps the test's own standard output and error.
        const int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    kill();
}

int ChildProcess::wait(std::chrono::milliseconds bound) {
    if (m_pid <= 0) {
        return -1;
    }
    int status = 0;
    // WNOHANG lets the poll give up at the bound instead of blocking on a hung child.
    const bool ended = eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, bound);
    if (!ended) {
        // kill also reaps the child, so a hang leaves no zombie behind.
        kill();
        m_ending = "hang";
        return -1;
    }
    // The pid is cleared once the child is reaped, so the destructor's kill cannot signal a reused
    // pid.
    m_pid = -1;
    m_ending = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status));
    // A child ended by a signal returns -1, like a hang. ending() tells the two apart.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
}

void ChildProcess::signal(int number) {
    if (m_pid > 0) {
        ::kill(m_pid, number);
    }
}

std::string ChildProcess::output() const {
    std::ifstream in(m_output);
    // If the output file does not exist, the stream reads nothing and the result is empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace testsupport
