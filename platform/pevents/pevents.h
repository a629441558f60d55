#pragma once

#include <cstdint>
#include <memory>

// Windows-style events on POSIX, with the calls the older engine makes. Every timed wait runs on
// the process's clock (platform/clock), so tests reach time-outs without waiting for them.
namespace neosmart {

class Event;
using neosmart_event_t = std::shared_ptr<Event>;

// What a timed-out wait returns: macOS's ETIMEDOUT, which the callers compare against (Linux's
// own value would be 110).
inline constexpr int WAIT_TIMEOUT = 60;
// What a call on a missing event returns.
inline constexpr int WAIT_INVALID = 22;
// A time-out that never passes.
inline constexpr std::uint64_t WAIT_INFINITE = ~std::uint64_t{0};

// A manual-reset event stays set until reset; an automatic one wakes one waiter and clears itself.
neosmart_event_t CreateEvent(bool manualReset = false, bool initialState = false);
// Drops the caller's reference; the event lives on while another holder keeps it.
int DestroyEvent(neosmart_event_t& event);
int SetEvent(const neosmart_event_t& event);
int ResetEvent(const neosmart_event_t& event);
// 0 once the event is set (an automatic one is consumed), WAIT_TIMEOUT when the time passed first;
// a time-out of 0 only looks.
int WaitForEvent(const neosmart_event_t& event, std::uint64_t milliseconds = WAIT_INFINITE);
// Any (or, with waitAll, every) of `count` events. Waiting for any, `index` names the event that
// ended the wait, and only that event is consumed.
int WaitForMultipleEvents(const neosmart_event_t* events, int count, bool waitAll, std::uint64_t milliseconds,
                          int& index);

} // namespace neosmart
