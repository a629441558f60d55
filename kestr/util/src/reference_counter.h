#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kestr/util/src/non_copyable.h"

namespace kestr::util {

class reference_holder;

// Lets an owner wait until every borrowed reference has been returned.
class reference_counter : private non_copyable {
public:
    virtual ~reference_counter() = default;

    void increment();
    // Throws std::out_of_range at zero.
    void decrement();
    void wait_for_zero();
    // Waits once, at most the time-out, and tells whether the count is zero then; any change of the
    // count ends the wait.
    bool wait_for_zero(const std::chrono::milliseconds& timeout);

    std::shared_ptr<util::reference_holder> reference_holder();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint32_t m_count = 0; // guarded by m_mutex
};

// Holds one reference for its lifetime.
class reference_holder : private non_copyable {
public:
    explicit reference_holder(reference_counter& counter);
    virtual ~reference_holder();

    static std::shared_ptr<reference_holder> create_shared(reference_counter& counter);

private:
    reference_counter& m_counter;
};

} // namespace kestr::util
