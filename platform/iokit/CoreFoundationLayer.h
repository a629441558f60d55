#pragma once

#include "platform/iokit/IMacOSAbstractionLayer.h"

namespace devio {

// The run-loop and object calls (slots 18 to 27) as every layer of ours answers them: a retain is a
// copy of the shared reference, each thread has its own loop, made on first use.
class CoreFoundationLayer : public IMacOSAbstractionLayer {
public:
    void CFSetApplyFunction(const CFSetRef& set, CFSetApplierFunction applier, void* context) override;
    CFTypeRef CFRetain(const CFTypeRef& object) override;
    CFIndex CFGetRetainCount(const CFTypeRef& object) override;
    void CFRelease(const CFTypeRef& object) override;
    void CFRunLoopStop(const CFRunLoopRef& runLoop) override;
    void CFRunLoopAddSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                            const char* mode) override;
    void CFRunLoopRemoveSource(const CFRunLoopRef& runLoop, const CFRunLoopSourceRef& source,
                               const char* mode) override;
    void CFRunLoopRun() override;
    CFRunLoopRef CFRunLoopGetCurrent() override;
    CFTypeID CFGetTypeID(const CFTypeRef& object) override;

    // Makes `loop` the calling thread's loop from now on, for a thread that runs a loop of its own.
    static void SetCurrentRunLoop(CFRunLoopRef loop);

protected:
    ~CoreFoundationLayer() = default;
};

} // namespace devio
