/*
 * Holds one optional handler under a lock and hands each non-null event to it; registering
 * replaces any previous handler.
 */
#include "vorlat/global_events.h"

#include "vorlat/vorlat_logging.h"

namespace kestr::vorlat::global_events {

void vorlat_global_events_dispatcher::register_global_events_handler(global_events_handler replacement) {
    std::lock_guard guard(lock);
    handler = std::move(replacement);
}

void vorlat_global_events_dispatcher::unregister_global_events_handler() {
    std::lock_guard guard(lock);
    handler = nullptr;
}

void vorlat_global_events_dispatcher::dispatch_global_event(std::shared_ptr<global_vorlat_event> event) {
    if (!event) {
        vorlat_logging::error("Cannot dispatch global event when input is nullptr.\n");
        return;
    }
    // The handler runs while the lock is held, so unregistering from another thread waits for a
    // running dispatch to end.
    std::lock_guard guard(lock);
    if (handler) {
        handler(std::move(event));
    } else {
        vorlat_logging::warning("Cannot dispatch global event when consumer is not available.\n");
    }
}

} // namespace kestr::vorlat::global_events
