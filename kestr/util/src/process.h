#pragma once

#include <boost/filesystem/path.hpp>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class RunLoop;
}

namespace kestr::util::process {

// The folder of the running executable, from /proc/self/exe; empty when it cannot be read.
boost::filesystem::path executable_directory();
// The running executable's file name without extension; empty when it cannot be read.
std::string process_name();
// Starts a new copy of the program with the same arguments, then calls on_started.
void restart(std::function<void()> on_started);
// Stops the main thread's run loop; a stop made before the loop runs is remembered by the loop.
void orderly_shutdown();
// The same: it starts nothing itself; a caller that wants a new copy calls restart first.
void orderly_restart();
// The run loop of the main thread, which the program's entry point registers (held weakly). Without
// one, orderly_shutdown has nothing to stop.
void set_main_run_loop(const std::shared_ptr<::platform::RunLoop>& loop);

} // namespace kestr::util::process
