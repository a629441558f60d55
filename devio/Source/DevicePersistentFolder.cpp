#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace device_internal;

void Device::persistent_data_directory(std::string dir) {
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(kTag, kInfo, "pid=0x%x dir=%s", m_pid, RedactUsername(dir).c_str());
    }
    // The cache layer reads its file from here when it comes; until then the folder is only kept.
    m_persistent_path = std::move(dir);
}

} // namespace devio
