/*
 * A count guarded by one mutex, with a condition variable woken on every change so that waiters
 * check it again. reference_holder raises the count when built and lowers it when destroyed.
 * create_shared hands one out as a shared pointer, so the reference lasts as long as its last
 * copy.
 */
#include "kestr/util/src/reference_counter.h"

#include <stdexcept>

namespace kestr::util {

void reference_counter::increment() {
    std::lock_guard lock(m_mutex);
    ++m_count;
    m_changed.notify_all();
}

void reference_counter::decrement() {
    std::lock_guard lock(m_mutex);
    if (m_count == 0) {
        throw std::out_of_range("Attempt to decrement past zero.");
    }
    --m_count;
    m_changed.notify_all();
}

void reference_counter::wait_for_zero() {
    std::unique_lock lock(m_mutex);
    // The predicate sends a spurious wake-up back to waiting.
    m_changed.wait(lock, [this] { return m_count == 0; });
}

bool reference_counter::wait_for_zero(const std::chrono::milliseconds& timeout) {
    std::unique_lock lock(m_mutex);
    if (m_count == 0) {
        return true;
    }
    // A zero or negative time-out with a non-zero count answers at once.
    if (timeout <= std::chrono::milliseconds::zero()) {
        return false;
    }
    m_changed.wait_for(lock, timeout);
    return m_count == 0;
}

std::shared_ptr<util::reference_holder> reference_counter::reference_holder() {
    return util::reference_holder::create_shared(*this);
}

reference_holder::reference_holder(reference_counter& counter) : m_counter(counter) {
    m_counter.increment();
}

reference_holder::~reference_holder() {
    try {
        m_counter.decrement();
    } catch (const std::out_of_range&) {
        // Only a counter decremented by hand past its holders gets here; nothing to give back.
    }
}

std::shared_ptr<reference_holder> reference_holder::create_shared(reference_counter& counter) {
    return std::make_shared<reference_holder>(counter);
}

} // namespace kestr::util
