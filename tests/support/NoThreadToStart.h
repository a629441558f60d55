#pragma once

#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/utilkit/ThreadStart.h"

namespace testsupport {

// While it lives, every thread started through platform::start_thread fails as on a system that
// has no thread to give; the previous way of starting threads comes back when it ends.
class NoThreadToStart {
public:
    NoThreadToStart()
        : m_previous(platform::set_thread_start([](std::function<void()>) -> std::thread {
              throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
          })) {}
    ~NoThreadToStart() { platform::set_thread_start(std::move(m_previous)); }
    NoThreadToStart(const NoThreadToStart&) = delete;
    NoThreadToStart& operator=(const NoThreadToStart&) = delete;

private:
    platform::ThreadStart m_previous;
};

} // namespace testsupport
