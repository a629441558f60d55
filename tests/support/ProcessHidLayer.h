#pragma once

#include "devio/Source/Logging/NoDestructor.h"
#include "platform/iokit/MacOSAbstractionLayer.h"
#include "support/InMemoryHidLayer.h"

namespace testsupport {

// The HID stack the device library's bus finds: in memory, never the machine's. It stays for the
// whole process (each case has its own): a bus may outlive its released manager for a moment, held
// by a job that ends later, and its thread uses the stack until then.
inline InMemoryHidLayer& process_hid_layer() {
    static xlog_support::NoDestructor<InMemoryHidLayer> layer;
    static const bool installed = [] {
        devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&layer.get());
        return true;
    }();
    static_cast<void>(installed);
    return layer.get();
}

} // namespace testsupport
