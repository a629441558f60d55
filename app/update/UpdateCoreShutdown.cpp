#include "app/update/UpdateCoreShutdown.h"

#include <chrono>

#include "app/legacy/Client.h"
#include "app/legacy/DFU.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/MLLogger.h"
#include "app/logging/xLog.h"
#include "app/update/UpdateTrace.h"
#include "app/update/cDFUDeviceProvider.h"
#include "devio/Source/Device.h"
#include "devio/Source/JobQueue.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/bluetooth/CoreBluetooth.h"
#include "app/legacy/Singleton.h"

namespace update_core_shutdown_detail {

// A device let go on its own write thread ends that thread itself: given this long.
constexpr std::chrono::milliseconds kWriteThreadsBound{5000};

} // namespace update_core_shutdown_detail

void ShutdownUpdateCore() {
    cDFUDeviceProvider::Instance().Deinitialize(true);
    // The older engine, closed for the rest of the process in the order its parts use each other:
    // none of them is made again by a late caller, with threads that would run into the exit.
    legacy::Singleton<legacy::CDFU>::Close();
    legacy::Singleton<legacy::CEnumerator>::Close();
    legacy::Singleton<legacy::CClient>::Close();
    legacy::Singleton<legacy::MLLogger>::Close();
    if (!devio::Device::write_threads().wait_until_none(update_core_shutdown_detail::kWriteThreadsBound)) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Device write threads still run at shutdown.\n");
    }
    devio::thread_pool().stop();
    platform::bluetooth::BluetoothStack::shut_down();
    platform::bluetooth::LowEnergyRadio::install(nullptr);
}
