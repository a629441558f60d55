#pragma once

#include <functional>
#include <thread>

namespace platform {

// How the update core's event-loop thread and the older engine's status thread are started. A
// system out of threads makes the start throw std::system_error; tests put a start of their own in
// place to meet that.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

// Starts a thread running `body`; throws std::system_error when none can be started.
std::thread start_thread(std::function<void()> body);

// Ends `thread` from a destructor without letting an exception out: joined, or detached when it is
// the calling thread itself; a join the system refuses is said on standard error, naming `what`,
// and the thread is let go.
void join_in_destructor(std::thread& thread, const char* what) noexcept;

// Replaces how threads start (empty: a plain std::thread) and answers the previous way.
ThreadStart set_thread_start(ThreadStart start);

} // namespace platform
