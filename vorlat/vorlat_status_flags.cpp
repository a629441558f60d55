/*
 * Keeps named callbacks per status flag and runs them when that flag changes. send_status_change
 * copies the flag's list under callbacks_lock, then calls each entry with no lock held. guard_lock
 * records which threads are inside a callback of each flag, so a repeat change of the same flag on
 * that thread is dropped.
 */
#include "vorlat/vorlat_status_flags.h"

#include <unistd.h>

namespace kestr::vorlat {

namespace vorlat_status_flags_detail {

int current_thread_number() {
    return static_cast<int>(gettid());
}

} // namespace vorlat_status_flags_detail

void vorlat_status_flags::register_status_change(status_flag flag, status_change_callback callback,
                                                 const std::string& name) {
    std::lock_guard guard(callbacks_lock);
    callbacks[flag].push_back({name, std::move(callback)});
}

void vorlat_status_flags::unregister() {
    std::lock_guard guard(callbacks_lock);
    callbacks.clear();
}

void vorlat_status_flags::send_status_change(status_flag flag) {
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard guard(guard_lock);
        // This thread is already running a callback of this flag, so nothing is called again.
        if (callback_threads[flag].contains(self)) {
            vorlat_logging::debug("Callback loopback prevented for thread id %d. Crisis averted!\n",
                                  vorlat_status_flags_detail::current_thread_number());
            return;
        }
    }
    std::vector<callback_info> copies;
    {
        std::lock_guard guard(callbacks_lock);
        if (auto found = callbacks.find(flag); found != callbacks.end()) {
            // Copying lets callbacks register or unregister without deadlocking on the
            // non-recursive callbacks_lock.
            copies = found->second;
        }
    }
    // Marks this thread as inside a callback of the flag for as long as the callback runs.
    struct inside_callback {
        vorlat_status_flags& store;
        status_flag flag;
        std::thread::id self;
        inside_callback(vorlat_status_flags& store, status_flag flag, std::thread::id self)
            : store(store), flag(flag), self(self) {
            std::lock_guard guard(store.guard_lock);
            store.callback_threads[flag].insert(self);
        }
        ~inside_callback() {
            std::lock_guard guard(store.guard_lock);
            store.callback_threads[flag].erase(self);
        }
    };
    for (const callback_info& entry : copies) {
        vorlat_logging::debug("Calling status change handler for status flag %d, handler name: %s.\n",
                              static_cast<int>(flag), entry.name.c_str());
        // The destructor removes the thread from the set, even if the callback throws.
        inside_callback marker(*this, flag, self);
        entry.callback(flag);
    }
}

} // namespace kestr::vorlat
