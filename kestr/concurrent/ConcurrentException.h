#pragma once

#include <exception>
#include <string>

namespace kestr::concurrent {

// A job-queue call made in the wrong state or over a limit. Each one is written to the library's
// logger as it is made.
class ConcurrentException : public std::exception {
public:
    explicit ConcurrentException(std::string message);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

} // namespace kestr::concurrent
