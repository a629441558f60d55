#pragma once

#include <boost/filesystem/path.hpp>
#include <functional>
#include <string>

namespace kestr::util::process {

// The folder of the running executable, from /proc/self/exe; empty when it cannot be read.
boost::filesystem::path executable_directory();
// The running executable's file name without extension; empty when it cannot be read.
std::string process_name();
// Starts a new copy of the program with the same arguments, then calls on_started.
void restart(std::function<void()> on_started);
// Stops the main thread's run loop.
void orderly_shutdown();
void orderly_restart();

} // namespace kestr::util::process
