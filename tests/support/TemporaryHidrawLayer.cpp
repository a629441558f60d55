#include "support/TemporaryHidrawLayer.h"

#include "platform/iokit/MacOSAbstractionLayer.h"

namespace testsupport {

TemporaryHidrawLayer::TemporaryHidrawLayer() : m_layer(tree.sysfs_root(), tree.dev_root(), opener) {
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(&m_layer);
}

TemporaryHidrawLayer::~TemporaryHidrawLayer() {
    devio::MacOSAbstractionLayer::SetAbstractionLayerImpl(nullptr);
}

} // namespace testsupport
