#include "devio/Source/DelegationTrampoline.h"

#include <deque>

namespace devio {

namespace delegation_trampoline_detail {

// Deep enough for every chain the library builds by hand; each nested completion costs about a
// kilobyte or two of stack.
constexpr int kMaxNestedCompletions = 16;

// This thread's delegated completions now running, one inside another.
thread_local int tl_nested = 0;

// Completions waiting for the outermost one to finish; only touched by this thread.
std::deque<std::unique_ptr<delegation_trampoline::pending>>& waiting_completions() {
    thread_local std::deque<std::unique_ptr<delegation_trampoline::pending>> queue;
    return queue;
}

} // namespace delegation_trampoline_detail

bool delegation_trampoline::enter() {
    if (delegation_trampoline_detail::tl_nested >= delegation_trampoline_detail::kMaxNestedCompletions) {
        return false;
    }
    ++delegation_trampoline_detail::tl_nested;
    return true;
}

void delegation_trampoline::defer(std::unique_ptr<pending> completion) {
    delegation_trampoline_detail::waiting_completions().push_back(std::move(completion));
}

void delegation_trampoline::leave() {
    if (delegation_trampoline_detail::tl_nested == 1) {
        // The outermost completion: what went too deep runs here, each one able to nest again.
        auto& queue = delegation_trampoline_detail::waiting_completions();
        while (!queue.empty()) {
            auto next = std::move(queue.front());
            queue.pop_front();
            next->run();
        }
    }
    --delegation_trampoline_detail::tl_nested;
}

} // namespace devio
