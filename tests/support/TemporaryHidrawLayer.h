#pragma once

#include <memory>

#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "support/SocketHidrawOpener.h"
#include "support/TemporarySysfsTree.h"

namespace testsupport {

// The product's hidraw layer on a throw-away sysfs tree, the process's HID layer while it lives, so
// that whatever asks the layer reads the test's nodes and never the host's. Starts with no nodes.
class TemporaryHidrawLayer {
public:
    TemporaryHidrawLayer();
    ~TemporaryHidrawLayer();
    TemporaryHidrawLayer(const TemporaryHidrawLayer&) = delete;
    TemporaryHidrawLayer& operator=(const TemporaryHidrawLayer&) = delete;

    TemporarySysfsTree tree;
    const std::shared_ptr<SocketHidrawOpener> opener = std::make_shared<SocketHidrawOpener>();

private:
    MacOSAbstractionLayerImpl m_layer;
};

} // namespace testsupport
