#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace devio {

// Completes delegated promises one after another rather than one inside another. A chain of
// delegations (a loop that returns a future per step) completes from its innermost future on one
// thread, each outer promise inside the completion of the one it waits for: without this, every
// link would cost the completing thread stack, and long chains would overflow it.
//
// A few completions still nest as before, so ordinary code sees a delegated promise complete
// inline, before the call that completed its future returns. Deeper ones are queued and run, in
// order, by the outermost completion on this thread as soon as its own has run.
class delegation_trampoline {
public:
    // `completion` must not throw.
    template <typename Completion>
    static void complete(Completion&& completion) {
        if (!enter()) {
            defer(std::make_unique<deferred<std::decay_t<Completion>>>(std::forward<Completion>(completion)));
            return;
        }
        completion();
        leave();
    }

    // A completion waiting for its turn; it may hold move-only values.
    class pending {
    public:
        virtual ~pending() = default;
        virtual void run() = 0;
    };

private:
    template <typename F>
    class deferred final : public pending {
    public:
        explicit deferred(F f) : m_completion(std::move(f)) {}
        void run() override { m_completion(); }

    private:
        F m_completion;
    };

    static bool enter();
    static void defer(std::unique_ptr<pending> completion);
    static void leave();
};

} // namespace devio
