/*
 * Forwards each public job-queue call to the JobQueueImpl it owns, which holds all of the queue's
 * state. The function-taking helpers first wrap the function and its tag in a LambdaJob.
 */
#include "kestr/concurrent/JobQueue.h"

#include "kestr/concurrent/JobQueueImpl.h"

namespace kestr::concurrent {

JobQueue::JobQueue(StartupState startupState, ExecutorBackend executorBackend)
    : m_impl(std::make_unique<impl::JobQueueImpl>(*this, startupState, executorBackend)) {}

JobQueue::~JobQueue() {
    // Deactivation is called explicitly while the implementation still exists, before it is
    // destroyed.
    m_impl->deactivate();
    m_impl.reset();
}

void JobQueue::setDefaultExecutorBackend(ExecutorBackend executorBackend) {
    impl::JobQueueImpl::setDefaultExecutorBackend(executorBackend);
}

JobQueue::ExecutorBackend JobQueue::executorBackend() const {
    return m_impl->executorBackend();
}

void JobQueue::setThreadNamePrefix(const char* prefix) {
    m_impl->setThreadNamePrefix(prefix);
}

void JobQueue::activate() {
    m_impl->activate();
}

void JobQueue::start() {
    m_impl->start();
}

void JobQueue::flush() {
    m_impl->flush();
}

void JobQueue::stop() {
    m_impl->stop();
}

void JobQueue::deactivate() {
    m_impl->deactivate();
}

void JobQueue::enqueueJobOrThrow(std::unique_ptr<Job> job) {
    m_impl->enqueueJobOrThrow(std::move(job));
}

bool JobQueue::enqueueJob(std::unique_ptr<Job> job) {
    return m_impl->enqueueJob(std::move(job));
}

void JobQueue::enqueueOrThrow(const std::function<void(bool)>& fn, const char* tag) {
    // The function is copied into a new LambdaJob, and a null tag becomes "?".
    enqueueJobOrThrow(createJob<LambdaJob>(tag, fn));
}

// The same wrapping as enqueueOrThrow, with acceptance reported through the bool that the
// implementation's enqueueJob returns.
bool JobQueue::enqueue(const std::function<void(bool)>& fn, const char* tag) {
    return enqueueJob(createJob<LambdaJob>(tag, fn));
}

// A static call: the implementation decides which queue counts as the current one.
JobQueue& JobQueue::thisQueue() {
    return impl::JobQueueImpl::thisQueue();
}

void JobQueue::onExceptions(const ExceptionHandler& handler) {
    m_impl->onExceptions(handler);
}

void JobQueue::reportExceptions() {
    m_impl->reportExceptions();
}

JobQueue::Statistics JobQueue::snapStatistics() {
    // The two snapshots differ only in the flag passed on, which resetAndSnapStatistics sets to
    // true.
    return m_impl->snapStatistics(false);
}

JobQueue::Statistics JobQueue::resetAndSnapStatistics() {
    return m_impl->snapStatistics(true);
}

unsigned long JobQueue::limit(LimitType type) const {
    return m_impl->limit(type);
}

void JobQueue::setLimit(LimitType type, unsigned long value) {
    m_impl->setLimit(type, value);
}

} // namespace kestr::concurrent
