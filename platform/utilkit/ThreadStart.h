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

// Replaces how threads start (empty: a plain std::thread) and answers the previous way.
ThreadStart set_thread_start(ThreadStart start);

} // namespace platform
