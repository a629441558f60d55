#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace thekogans::util {

// Starts another program with an argument list, without a shell.
class ChildProcess {
public:
    // flags is kept for the kit's signature; no flag is defined here.
    explicit ChildProcess(std::string path, unsigned flags = 0);

    void AddArgument(const std::string& argument);

    // Starts the program. With wait, returns its exit status (-1 when it did not end normally);
    // without, returns the new process id. -1 when the program could not be started. A child
    // that is not waited for is reaped by Wait or when this process ends.
    int Spawn(bool wait);

    // Waits for a child started without waiting; its exit status, or -1.
    int Wait();

    pid_t GetPid() const { return m_pid; }

private:
    std::string m_path;
    std::vector<std::string> m_arguments;
    pid_t m_pid = -1;
};

} // namespace thekogans::util
