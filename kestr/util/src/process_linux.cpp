// The running program, as the kernel knows it: /proc/self/exe names the file actually running, whatever
// the first argument says, so a program started through PATH never looks for its helpers in the
// working folder.
#include "kestr/util/src/process.h"

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "kestr/util/src/log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/utilkit/ChildProcess.h"

namespace kestr::util::process {

namespace fs = boost::filesystem;

namespace process_linux_detail {

// Reads the link with an error code instead of letting boost throw, so any failure, such as a
// missing /proc, gives an empty path that callers test with empty().
fs::path own_executable() {
    boost::system::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

// The kernel ends each argument with a zero byte: "kestr\0-v\0" gives "kestr" and "-v", and the
// last zero ends the loop because start then equals the size. A file that cannot be opened reads
// as empty and gives no arguments.
std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::mutex g_mainRunLoopMutex;
std::weak_ptr<::platform::RunLoop> g_mainRunLoop; // guarded by g_mainRunLoopMutex

// Copies the loop out under the lock; the result is null once the registered loop is gone or when
// none was set.
std::shared_ptr<::platform::RunLoop> main_run_loop() {
    std::lock_guard lock(g_mainRunLoopMutex);
    return g_mainRunLoop.lock();
}

} // namespace process_linux_detail

fs::path executable_directory() {
    return process_linux_detail::own_executable().parent_path();
}

// Falls back to the first argument when the link cannot be read; stem drops folder and extension,
// so "/opt/app/kestr.bin" gives "kestr".
std::string process_name() {
    fs::path executable = process_linux_detail::own_executable();
    if (executable.empty()) {
        auto arguments = process_linux_detail::own_arguments();
        if (arguments.empty()) {
            return {};
        }
        executable = arguments.front();
    }
    return executable.stem().string();
}

// Index 0 is skipped because the program to run is the path from /proc/self/exe, not the first
// argument. When Spawn fails, the error is logged and on_started is not called.
void restart(std::function<void()> on_started) {
    thekogans::util::ChildProcess child(process_linux_detail::own_executable().string(), 0);
    auto arguments = process_linux_detail::own_arguments();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        child.AddArgument(arguments[i]);
    }
    if (child.Spawn(false) < 0) {
        KESTR_UTIL_LOG(log_level::error, "%s", "Error while spawning child process.\n");
        return;
    }
    if (on_started) {
        on_started();
    }
}

void orderly_shutdown() {
    // The loop is fetched under the mutex but stopped outside it.
    if (auto loop = process_linux_detail::main_run_loop()) {
        loop->stop();
    }
}

void orderly_restart() {
    orderly_shutdown();
}

void set_main_run_loop(const std::shared_ptr<::platform::RunLoop>& loop) {
    std::lock_guard lock(process_linux_detail::g_mainRunLoopMutex);
    process_linux_detail::g_mainRunLoop = loop;
}

} // namespace kestr::util::process
