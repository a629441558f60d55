/*
 * Builds the exception from its message and writes that message to the library logger at debug
 * level as it is made.
 */
#include "kestr/concurrent/ConcurrentException.h"

#include "kestr/concurrent/Logger.h"

namespace kestr::concurrent {

ConcurrentException::ConcurrentException(std::string message) : m_message(std::move(message)) {
    impl::Logger::logMessage(impl::LogLevel::Debug, "ConcurrentException: %s\n", m_message.c_str());
}

} // namespace kestr::concurrent
