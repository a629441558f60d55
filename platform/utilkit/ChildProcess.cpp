/*
 * Runs a program through posix_spawn with an argv built from the path and the added arguments and
 * the parent's environment, so no shell reads them. Spawn records the child's id, and Wait reaps
 * the child once and clears that id.
 */
#include "platform/utilkit/ChildProcess.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace thekogans::util {

ChildProcess::ChildProcess(std::string path, unsigned) : m_path(std::move(path)) {}

void ChildProcess::AddArgument(const std::string& argument) {
    m_arguments.push_back(argument);
}

int ChildProcess::Spawn(bool wait) {
    std::vector<char*> argv;
    argv.push_back(m_path.data());
    for (auto& argument : m_arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // An empty path is refused before spawning. Any posix_spawn error also gives -1 and leaves
    // m_pid as it was.
    if (m_path.empty() || ::posix_spawn(&pid, m_path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    m_pid = pid;
    return wait ? Wait() : pid;
}

int ChildProcess::Wait() {
    if (m_pid <= 0) {
        return -1;
    }
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    m_pid = -1;
    if (result < 0 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace thekogans::util
