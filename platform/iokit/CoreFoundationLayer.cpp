/*
 * Provides Core Foundation-style calls on top of platform::RunLoop and shared pointers. Each
 * thread's current loop is made on first use. Sources are attached by their descriptor for POLLIN.
 * Retain counts are the shared pointers' use counts.
 */
#include "platform/iokit/CoreFoundationLayer.h"

#include <poll.h>

namespace devio {

namespace core_foundation_layer_detail {

thread_local CFRunLoopRef tl_current_loop;

} // namespace core_foundation_layer_detail

void CoreFoundationLayer::CFSetApplyFunction(const CFSetRef& set, CFSetApplierFunction applier,
                                             void* context) {
    if (!set || applier == nullptr) {
        return;
    }
    for (const auto& value : set->values) {
        applier(value, context);
    }
}

CFTypeRef CoreFoundationLayer::CFRetain(const CFTypeRef& object) {
    // The returned copy is the retain; dropping it is the release.
    return object;
}

CFIndex CoreFoundationLayer::CFGetRetainCount(const CFTypeRef& object) {
    return object.use_count();
}

void CoreFoundationLayer::CFRelease(const CFTypeRef& /*object*/) {
    // The holder drops its reference itself.
}

void CoreFoundationLayer::CFRunLoopStop(const CFRunLoopRef& runLoop) {
    if (runLoop) {
        runLoop->stop();
    }
}

void CoreFoundationLayer::CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                                             const char* /*mode*/) {
    // A non-zero id marks a source already on a loop, so adding it twice does nothing.
    if (!runLoop || !source || source->id != 0) {
        return;
    }
    // The loop holds only a weak reference, so it does not keep a source alive, and it skips the
    // callback once the source is gone.
    std::weak_ptr<CFRunLoopSource> weak = source;
    source->id = runLoop->add_source(source->fd, POLLIN, [weak](short revents) {
        if (const auto alive = weak.lock()) {
            alive->callback(revents);
        }
    });
}

void CoreFoundationLayer::CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                                                const char* /*mode*/) {
    if (!runLoop || !source || source->id == 0) {
        return;
    }
    runLoop->remove_source(source->id);
    // Clearing the id lets the source be added again later.
    source->id = 0;
}

void CoreFoundationLayer::CFRunLoopRun() {
    CFRunLoopGetCurrent()->run();
}

CFRunLoopRef CoreFoundationLayer::CFRunLoopGetCurrent() {
    if (!core_foundation_layer_detail::tl_current_loop) {
        core_foundation_layer_detail::tl_current_loop = std::make_shared<platform::RunLoop>();
    }
    return core_foundation_layer_detail::tl_current_loop;
}

void CoreFoundationLayer::SetCurrentRunLoop(CFRunLoopRef loop) {
    // Passing null makes the next CFRunLoopGetCurrent on this thread make a fresh loop.
    core_foundation_layer_detail::tl_current_loop = std::move(loop);
}

CFTypeID CoreFoundationLayer::CFGetTypeID(const CFTypeRef& object) {
    return object ? object->type_id() : 0;
}

} // namespace devio
