#include "app/update/cDFUDeviceProvider.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "app/logging/xLog.h"
#include "app/update/UpdateTrace.h"
#include "app/update/DfuExecutor.h"
#include "app/update/MLEngine.h"
#include "app/update/FirmwareCatalogue.h"
#include "app/update/cClient.h"
#include "app/update/cDevioCache.h"
#include "app/update/cDevioDevice.h"
#include "app/update/cMLDevice.h"
#include "devio/Source/DeviceClock.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Types.h"
#include "devio/Source/cdevio_impl.h"
#include "platform/clock/Clock.h"
#include "platform/iokit/CoreFoundationLayer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/utilkit/ThreadStart.h"

namespace c_dfu_device_provider_detail {

constexpr int kReceiverTimerId = 0;
// How long the loop waits at start for a Bluetooth LE device that is not connected yet.
constexpr std::chrono::seconds kBleStartupWait{6};
constexpr int kAbortEnumeration = 1;
constexpr int kAllowEnumeration = 0;

// The library switches the update core turns on, in this order.
constexpr devio::ConfigItem kSwitches[] = {devio::ConfigItem::Usb, devio::ConfigItem::Ombrix, devio::ConfigItem::Ble,
                                           devio::ConfigItem::Blepp, devio::ConfigItem::BleScan};

// How long the wait gives a receiver to come back after the engine's success, and then each of
// its paired devices.
constexpr int kReceiverReturnMs = 30000;
constexpr int kPairedDeviceReturnMs = 15000;

const char* const kSkipEnumeration =
    "Another thread called Deinitialize(). DFU Event Loop will skip device enumeration.\n";

} // namespace c_dfu_device_provider_detail

cDFUDeviceProvider& cDFUDeviceProvider::Instance() {
    static cDFUDeviceProvider provider;
    return provider;
}

cDFUDeviceProvider::cDFUDeviceProvider() : m_executor(dfu_thread_executor()) {}

cDFUDeviceProvider::~cDFUDeviceProvider() {
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "DFU Device Provider is shutting down.\n");
    Deinitialize(true);
}

std::shared_ptr<platform::RunLoop> cDFUDeviceProvider::runLoop() {
    std::lock_guard lock(m_loopMutex);
    return m_runLoop;
}

std::vector<std::shared_ptr<cDevioDevice>> cDFUDeviceProvider::devioDevices() {
    std::lock_guard lock(m_devicesMutex);
    return m_devioDevices;
}

std::vector<std::shared_ptr<cMLDevice>> cDFUDeviceProvider::mlDevices() {
    std::lock_guard lock(m_devicesMutex);
    return m_mlDevices;
}

void cDFUDeviceProvider::InitializeDevio() {
    std::lock_guard lock(m_devioMutex);
    if (m_devioInitialized) {
        return;
    }
    m_devioInitialized = true;
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Intializing devio.\n");
    std::shared_ptr<devio::Producer<devio::IIDeviceManager::ArrivalRemoval>> arrivals = devio::cdevio;
    m_arrivals = arrivals;
    devio::Subscriber<devio::IIDeviceManager::ArrivalRemoval>::subscribe(arrivals, m_executor);
    m_timer = devio::device_clock()->make_timer(c_dfu_device_provider_detail::kReceiverTimerId);
    devio::Subscriber<devio::IITimer::TimerEvent>::subscribe(m_timer, m_executor);
    cDevioCache::ConfigureDevioCache();
    for (const auto item : c_dfu_device_provider_detail::kSwitches) {
        devio::cdevio.config_set(item, true);
    }
}

// A new pass announces every present device again: the previous pass's wrappers go quietly, so
// that no device has two and a handle the wizard still holds reports nothing more. No event is sent.
void cDFUDeviceProvider::DropWrappers() {
    std::vector<std::shared_ptr<cDevioDevice>> devices;
    std::vector<std::shared_ptr<cMLDevice>> receivers;
    {
        std::lock_guard lock(m_devicesMutex);
        devices.swap(m_devioDevices);
        receivers.swap(m_mlDevices);
    }
    for (const auto& device : devices) {
        device->Retire();
    }
}

bool cDFUDeviceProvider::Initialize() {
    std::shared_ptr<platform::RunLoop> loop;
    {
        std::lock_guard thread_lock(m_threadMutex);
        if (m_initialized) {
            DFU_TRACE(update_trace::kTag, update_trace::kError, "DFU Device Provider already initialized.\n");
            return true;
        }
        {
            std::lock_guard lock(m_deinitMutex);
            m_deinitRequested = false;
            m_deinitCondition.notify_all();
        }
        InitializeDevio();
        DropWrappers();
        // A quit during an earlier pass may have left the older engine's first enumeration cut short.
        IMLEngine::current()->AbortEnumeration(c_dfu_device_provider_detail::kAllowEnumeration);
        {
            std::lock_guard lock(m_stateMutex);
            m_threadAborted = false;
            m_thread_started = false;
        }
        loop = StartLoopThread();
        if (!loop) {
            return false;
        }
        // Only a running thread makes the provider initialised: a failed start can be tried again.
        m_initialized = true;
    }
    bool started = false;
    bool aborted = false;
    {
        std::unique_lock lock(m_stateMutex);
        m_stateCondition.wait(lock, [this] { return m_thread_started || m_threadAborted; });
        started = m_thread_started;
        aborted = m_threadAborted;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "DFU Event Loop thread -- started:%d, aborted:%d\n",
              started, aborted);
    if (aborted) {
        return true;
    }
    std::lock_guard thread_lock(m_threadMutex);
    if (!deinitRequested()) {
        std::weak_ptr<platform::RunLoop> weak_loop = loop;
        dfu_runloop_executor().start([weak_loop](unsigned int message) {
            if (auto target = weak_loop.lock()) {
                target->perform([message] { dfu_runloop_executor().call_from_runloop(message); });
            }
        });
    }
    return true;
}

// Under m_threadMutex. The loop is in place before the thread starts: the older engine's events
// raised on it are posted there.
std::shared_ptr<platform::RunLoop> cDFUDeviceProvider::StartLoopThread() {
    try {
        auto loop = std::make_shared<platform::RunLoop>();
        {
            std::lock_guard lock(m_loopMutex);
            m_runLoop = loop;
        }
        m_thread = platform::start_thread([this, loop] { DFUEventLoopThread(loop); });
        return loop;
    } catch (const std::system_error& failure) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "DFU Event Loop thread could not be started: %s\n", failure.what());
        std::lock_guard lock(m_loopMutex);
        m_runLoop.reset();
        return nullptr;
    }
}

void cDFUDeviceProvider::Deinitialize(bool shutdownDevio) {
    std::lock_guard thread_lock(m_threadMutex);
    if (!m_initialized) {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                  "Cannot deinitialize DFU Device Provider that isn't initialized.\n");
        // The loop never ran, but the library may have been started on the first page: its buses
        // and jobs must not run on into the process's exit.
        if (shutdownDevio) {
            ShutdownDevio();
            ReleaseTimer();
        }
        return;
    }
    {
        std::lock_guard lock(m_deinitMutex);
        m_deinitRequested = true;
        m_deinitCondition.notify_all();
    }
    // A quit never waits out the older engine's first enumeration.
    IMLEngine::current()->AbortEnumeration(c_dfu_device_provider_detail::kAbortEnumeration);
    if (shutdownDevio) {
        ShutdownDevio();
    }
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "Stopping DFU Event Loop.\n");
    if (auto loop = runLoop()) {
        loop->stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    CloseLoop();
    {
        std::lock_guard lock(m_stateMutex);
        if (m_thread_started) {
            DFU_TRACE(update_trace::kTag, update_trace::kError,
                      "Expected DFU Event Loop thread shutdown, but m_thread_started is still TRUE.\n");
        }
    }
    dfu_runloop_executor().stop();
    dfu_runloop_executor().reuse();
    AbandonMLAppModeInitialization();
    if (shutdownDevio) {
        // The library is gone for the rest of the process: its devices are let go now rather than
        // at exit, when what their destructors use may already have ended.
        DropWrappers();
        ReleaseTimer();
    }
    m_initialized = false;
}

// The pass's loop has ended and its thread is joined. What was still queued on it, when the stop came
// before its first pass or between two blocks, ends here unrun, on this thread: the older engine's
// events (that engine has been deinitialized, and the next pass enumerates afresh), the matching
// callbacks of the HID managers scheduled on it (each holding its device), the library's messages
// (their jobs are failed by the executor's stop). Later posts to it are refused: a HID manager
// still scheduled on it, or a late event of the older engine, queues nothing.
void cDFUDeviceProvider::CloseLoop() {
    std::shared_ptr<platform::RunLoop> loop;
    {
        std::lock_guard lock(m_loopMutex);
        loop.swap(m_runLoop);
    }
    if (loop) {
        loop->close();
    }
}

// Once per process, and only for a library that was started.
void cDFUDeviceProvider::ShutdownDevio() {
    std::lock_guard lock(m_devioMutex);
    if (!m_devioInitialized || m_devioShutDown) {
        return;
    }
    m_devioShutDown = true;
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Shutting down devio.\n");
    devio::Subscriber<devio::IITimer::TimerEvent>::unsubscribe(m_timer);
    devio::Subscriber<devio::IIDeviceManager::ArrivalRemoval>::unsubscribe(m_arrivals.lock());
    devio::cdevio.shutdown();
}

// The receiver wait's timer, with its thread, once the loop that used it has ended.
void cDFUDeviceProvider::ReleaseTimer() {
    std::shared_ptr<devio::ITimer> timer;
    {
        std::lock_guard lock(m_devioMutex);
        timer.swap(m_timer);
    }
}

// The first disconnected Bluetooth LE device gets up to six seconds to connect before the list is
// taken again; a quit ends the wait.
std::vector<std::shared_ptr<devio::IDevice>> cDFUDeviceProvider::WaitForDisconnectedBleDevice(
    std::vector<std::shared_ptr<devio::IDevice>> devices) {
    const auto waiting = std::find_if(devices.begin(), devices.end(), [](const auto& device) {
        return device && !device->connected() && device->bus_type() == devio::BusType::Ble;
    });
    if (waiting == devices.end()) {
        return devices;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kDebug,
              "Found disconnected BLE device. Issuing BLE DFU workaround.\n");
    {
        std::unique_lock lock(m_deinitMutex);
        const auto clock = platform::clock();
        clock->wait_until(
            lock, m_deinitCondition, clock->now() + c_dfu_device_provider_detail::kBleStartupWait,
            [this] { return deinitRequested(); }, "BLE start-up wait");
    }
    if (deinitRequested()) {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "%s",
                  c_dfu_device_provider_detail::kSkipEnumeration);
        return devices;
    }
    return devio::cdevio.devices();
}

void cDFUDeviceProvider::AnnounceDevices(const std::vector<std::shared_ptr<devio::IDevice>>& devices) {
    for (const auto& device : devices) {
        if (deinitRequested()) {
            DFU_TRACE(update_trace::kTag, update_trace::kInfo, "%s",
                      c_dfu_device_provider_detail::kSkipEnumeration);
            return;
        }
        onDeviceArrival(device);
    }
}

// Tells Initialize whether the loop runs; false when a quit came during start-up.
bool cDFUDeviceProvider::ReportLoopState() {
    std::lock_guard lock(m_stateMutex);
    const bool aborted = deinitRequested();
    m_thread_started = !aborted;
    m_threadAborted = aborted;
    m_stateCondition.notify_all();
    return !aborted;
}

void cDFUDeviceProvider::DFUEventLoopThread(std::shared_ptr<platform::RunLoop> loop) {
    // The older engine schedules its HID matching and removals on this thread's loop: the one run here.
    devio::CoreFoundationLayer::SetCurrentRunLoop(loop);
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Initializing DFU Event Loop.\n");
    auto devices = WaitForDisconnectedBleDevice(devio::cdevio.devices());
    AnnounceDevices(devices);
    const auto engine = IMLEngine::current();
    m_mlStarted = false;
    if (!deinitRequested()) {
        engine->Initialize(&cDFUDeviceProvider::MLEventCallback, this);
        m_mlStarted = true;
    }
    if (ReportLoopState()) {
        loop->run();
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Shutting down DFU Event Loop.\n");
    if (m_mlStarted) {
        engine->Deinitialize();
    }
    {
        std::lock_guard lock(m_stateMutex);
        m_thread_started = false;
        m_stateCondition.notify_all();
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "DFU Event Loop has shut down.\n");
}

void cDFUDeviceProvider::onDeviceArrival(std::shared_ptr<devio::IDevice> device) {
    if (!device) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device pid:%#x\n",
              static_cast<unsigned>(device->pid()));
    if (is_catalogue_receiver_pid(static_cast<unsigned>(device->pid()))) {
        return;
    }
    auto wrapper = std::make_shared<cDevioDevice>(device);
    wrapper->Initialize();
    {
        std::lock_guard lock(m_devicesMutex);
        m_devioDevices.push_back(wrapper);
    }
    cClient::Instance().UpdateDeviceStatus(wrapper, DFU_EVENT_DEVICE_ARRIVAL, 0);
}

void cDFUDeviceProvider::onDeviceRemoval(std::shared_ptr<devio::IDevice> device) {
    if (!device) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device pid:%#x\n",
              static_cast<unsigned>(device->pid()));
    std::shared_ptr<cDevioDevice> wrapper;
    {
        std::lock_guard lock(m_devicesMutex);
        const auto found = std::find_if(m_devioDevices.begin(), m_devioDevices.end(),
                                        [&device](const auto& candidate) { return candidate->isDevioDevice(device); });
        if (found == m_devioDevices.end()) {
            return;
        }
        wrapper = *found;
        m_devioDevices.erase(found);
    }
    // The removal is told after any failure it causes; a request of the caller's thread that holds
    // the device tells both when it ends.
    wrapper->Uninitialize([weak = std::weak_ptr<cDevioDevice>(wrapper)] {
        if (const auto removed = weak.lock()) {
            cClient::Instance().UpdateDeviceStatus(removed, DFU_EVENT_DEVICE_REMOVAL, 0);
        }
    });
}

void cDFUDeviceProvider::onTimerEvent(int id) {
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "cDFUDeviceProvider::onTimerEvent %d\n", id);
    if (id != c_dfu_device_provider_detail::kReceiverTimerId || !m_pendingReceiver) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo,
              "cDFUDeviceProvider::onTimerEvent timeout for device %p\n",
              static_cast<void*>(m_pendingReceiver.get()));
    CompleteMLAppModeInitialization();
}

std::uint32_t cDFUDeviceProvider::MLEventCallback(void* context, ML_HANDLE handle, ML_EVENTTYPE type,
                                                  std::uint64_t param) {
    auto* provider = static_cast<cDFUDeviceProvider*>(context);
    if (auto loop = provider->runLoop()) {
        loop->perform([provider, handle, type, param] { provider->onMLEvent(handle, type, param); });
    }
    return 1;
}

std::shared_ptr<cMLDevice> cDFUDeviceProvider::findMLDevice(ML_HANDLE handle) {
    std::lock_guard lock(m_devicesMutex);
    const auto found = std::find_if(m_mlDevices.begin(), m_mlDevices.end(),
                                    [handle](const auto& candidate) { return candidate->isMLDevice(handle); });
    return found == m_mlDevices.end() ? nullptr : *found;
}

void cDFUDeviceProvider::RemoveMLDevice(const std::shared_ptr<cMLDevice>& device) {
    std::lock_guard lock(m_devicesMutex);
    m_mlDevices.erase(std::remove(m_mlDevices.begin(), m_mlDevices.end(), device), m_mlDevices.end());
}

void cDFUDeviceProvider::onMLEvent(ML_HANDLE handle, ML_EVENTTYPE type, std::uint64_t param) {
    switch (type) {
    case ML_EVENT_DEVICE_ARRIVAL: {
        ML_DEVICEINFO record{};
        if (IMLEngine::current()->GetDeviceInfo(handle, &record) != ML_SUCCESS ||
            (record.DevType != ML_DEVTYPE_RECEIVER && record.DevType != ML_DEVTYPE_DFU)) {
            return;
        }
        auto wrapper = std::make_shared<cMLDevice>(handle);
        if (record.DevType == ML_DEVTYPE_RECEIVER) {
            if (m_pendingReceiver) {
                if (!DelayMLAppModeInitialization(handle)) {
                    CompleteMLAppModeInitialization();
                }
            } else if (MLUpdateUnderWay()) {
                m_receiverBackEarly = handle;
            }
        }
        {
            std::lock_guard lock(m_devicesMutex);
            m_mlDevices.push_back(wrapper);
        }
        cClient::Instance().UpdateDeviceStatus(wrapper, DFU_EVENT_DEVICE_ARRIVAL, 0);
        return;
    }
    case ML_EVENT_DEVICE_REMOVAL: {
        if (handle == m_receiverBackEarly) {
            m_receiverBackEarly = 0;
        }
        const auto wrapper = findMLDevice(handle);
        if (wrapper && wrapper != m_pendingReceiver) {
            cClient::Instance().UpdateDeviceStatus(wrapper, DFU_EVENT_DEVICE_REMOVAL, 0);
            RemoveMLDevice(wrapper);
        }
        return;
    }
    case ML_EVENT_ENUMERATION_COMPLETE:
        cClient::Instance().UpdateDeviceStatus(DFU_DEVICE(), DFU_EVENT_ENUMERATION_COMPLETE, 0);
        return;
    case ML_EVENT_DFU_PROGRESS:
        if (const auto wrapper = findMLDevice(handle)) {
            cClient::Instance().UpdateDeviceStatus(wrapper, DFU_EVENT_PROGRESS, static_cast<int>(param));
        }
        return;
    case ML_EVENT_DFU_STATUS_CHANGED:
        if (const auto wrapper = findMLDevice(handle)) {
            onMLDfuStatus(wrapper, static_cast<ML_DFUSTATUS>(param));
        }
        return;
    default:
        return;
    }
}

// An update that ends in anything but the engine's success is a failure the wizard hears of; an
// up-to-date status is such an end only after the update began, else it comes from a refresh.
void cDFUDeviceProvider::onMLDfuStatus(const std::shared_ptr<cMLDevice>& device, ML_DFUSTATUS status) {
    switch (status) {
    case ML_DFU_INITIATED:
        m_receiverBackEarly = 0;
        device->MarkUpdateInitiated();
        cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_MAINAPP_STARTED);
        cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_INITIATED);
        return;
    case ML_DFU_UPTODATE:
        if (!device->UpdateInitiated()) {
            return;
        }
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "cDFUDeviceProvider: ML DFU for device %p ended up to date; nothing was written.\n",
                  static_cast<void*>(device.get()));
        device->EndUpdate();
        cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED);
        return;
    case ML_DFU_FAILED:
    case ML_DFU_UNRECOVERABLE:
        device->EndUpdate();
        cClient::Instance().UpdateDeviceStatus(device, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_FAILED);
        return;
    case ML_DFU_SUCCEEDED:
        device->EndUpdate();
        DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                  "cDFUDeviceProvider: ML DFU succeeded for device %p. Posponing till receiver has been "
                  "rebooted.\n",
                  static_cast<void*>(device.get()));
        m_pendingReceiver = device;
        if (m_timer) {
            m_timer->start(c_dfu_device_provider_detail::kReceiverReturnMs);
        }
        // A receiver that restarted faster than the engine told its success is back already: the
        // wait for its paired devices starts now, as it would have at its arrival.
        if (const ML_HANDLE back = std::exchange(m_receiverBackEarly, 0);
            back != 0 && !DelayMLAppModeInitialization(back)) {
            CompleteMLAppModeInitialization();
        }
        return;
    default:
        return;
    }
}

bool cDFUDeviceProvider::DelayMLAppModeInitialization(ML_HANDLE handle) {
    const auto engine = IMLEngine::current();
    const auto registry = platform::registry::DeviceRegistry::current();
    platform::iokit::IOHIDDeviceRef native;
    if (engine->GetNativeHandle(handle, &native) != ML_SUCCESS || !native) {
        return false;
    }
    auto hub = registry->hub(native);
    if (hub.empty()) {
        return false;
    }
    std::uint16_t count = 0;
    if (engine->GetNumPairedDevices(handle, &count) != ML_SUCCESS || count == 0) {
        return false;
    }
    m_receiverService = std::move(hub);
    m_pairedDeviceCount = count;
    m_watch = registry->watch(
        runLoop(), [this](const platform::registry::Service& service) { OnHIDDeviceArrival(service); },
        [this](const platform::registry::Service& service) { OnHIDDeviceRemoval(service); });
    if (!m_watch) {
        m_receiverService.clear();
        return false;
    }
    // Paired devices that are back already count at once.
    for (const auto& service : m_watch->first_matches()) {
        if (!m_watch) {
            break;
        }
        OnHIDDeviceArrival(service);
    }
    if (m_watch && m_timer) {
        m_timer->start(c_dfu_device_provider_detail::kPairedDeviceReturnMs);
    }
    return true;
}

void cDFUDeviceProvider::OnHIDDeviceArrival(const platform::registry::Service& service) {
    if (!m_watch || !platform::registry::DeviceRegistry::current()->is_paired_device_of(service, m_receiverService)) {
        return;
    }
    if (m_timer) {
        m_timer->start(c_dfu_device_provider_detail::kPairedDeviceReturnMs);
    }
    if (m_pairedDeviceCount > 0 && --m_pairedDeviceCount == 0) {
        CompleteMLAppModeInitialization();
    }
}

void cDFUDeviceProvider::OnHIDDeviceRemoval(const platform::registry::Service& service) {
    if (m_watch && service == m_receiverService) {
        CompleteMLAppModeInitialization();
    }
}

void cDFUDeviceProvider::CompleteMLAppModeInitialization() {
    m_watch.reset();
    m_receiverService.clear();
    m_pairedDeviceCount = 0;
    const auto receiver = std::exchange(m_pendingReceiver, nullptr);
    if (m_timer) {
        m_timer->stop();
    }
    if (!receiver) {
        return;
    }
    cClient::Instance().UpdateDeviceStatus(receiver, DFU_EVENT_UPDATE_STATUS, DFU_UPDATE_SUCCEEDED);
    cClient::Instance().UpdateDeviceStatus(receiver, DFU_EVENT_DEVICE_REMOVAL, 0);
    RemoveMLDevice(receiver);
}

bool cDFUDeviceProvider::MLUpdateUnderWay() {
    std::lock_guard lock(m_devicesMutex);
    return std::any_of(m_mlDevices.begin(), m_mlDevices.end(),
                       [](const auto& device) { return device->UpdateInitiated(); });
}

void cDFUDeviceProvider::AbandonMLAppModeInitialization() {
    m_receiverBackEarly = 0;
    m_watch.reset();
    m_receiverService.clear();
    m_pairedDeviceCount = 0;
    m_pendingReceiver.reset();
    std::lock_guard lock(m_devioMutex);
    if (m_timer) {
        m_timer->stop();
    }
}
