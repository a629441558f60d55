#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/legacy/MLTypes.h"
#include "app/update/DFUTypes.h"
#include "devio/Source/IDeviceManager.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"
#include "devio/Source/Timer.h"
#include "platform/registry/DeviceRegistry.h"

namespace platform {
class RunLoop;
}

class cDevioDevice;
class cMLDevice;

// The one object behind the update API: it starts the device library, owns the DFU event-loop
// thread, wraps every device the library announces and reports arrivals and removals. The same
// thread hosts the older receiver engine's events.
class cDFUDeviceProvider : public devio::Subscriber<devio::IIDeviceManager::ArrivalRemoval>,
                           public devio::Subscriber<devio::IITimer::TimerEvent> {
public:
    static cDFUDeviceProvider& Instance();

    cDFUDeviceProvider();
    ~cDFUDeviceProvider() override;
    cDFUDeviceProvider(const cDFUDeviceProvider&) = delete;
    cDFUDeviceProvider& operator=(const cDFUDeviceProvider&) = delete;

    // Starts the device library once per process.
    void InitializeDevio();
    // Starts the event-loop thread and waits until it runs or has given up; false, and nothing
    // started, when the thread cannot be started.
    bool Initialize();
    // Stops and joins the loop; with true also the device library, for the rest of the process.
    void Deinitialize(bool shutdownDevio);

    void onDeviceArrival(std::shared_ptr<devio::IDevice> device) override;
    void onDeviceRemoval(std::shared_ptr<devio::IDevice> device) override;
    void onTimerEvent(int id) override;

    // The older engine's event callback: posts the event to the loop and answers 1.
    static std::uint32_t MLEventCallback(void* context, ML_HANDLE handle, ML_EVENTTYPE type,
                                         std::uint64_t param);
    void onMLEvent(ML_HANDLE handle, ML_EVENTTYPE type, std::uint64_t param);

    // The wrapped devices, in arrival order.
    std::vector<std::shared_ptr<cDevioDevice>> devioDevices();
    // The older engine's wrapped receivers, in arrival order.
    std::vector<std::shared_ptr<cMLDevice>> mlDevices();

private:
    // Makes the pass's loop and starts the thread that runs it; null when either fails.
    std::shared_ptr<platform::RunLoop> StartLoopThread();
    void DFUEventLoopThread(std::shared_ptr<platform::RunLoop> loop);
    std::vector<std::shared_ptr<devio::IDevice>> WaitForDisconnectedBleDevice(
        std::vector<std::shared_ptr<devio::IDevice>> devices);
    void AnnounceDevices(const std::vector<std::shared_ptr<devio::IDevice>>& devices);
    bool ReportLoopState();
    void StartExecutor();
    void DropWrappers();
    std::shared_ptr<platform::RunLoop> runLoop();
    // Closes the ended pass's loop and lets it go: nothing queued on it outlives the pass.
    void CloseLoop();
    // Unsubscribes and shuts the device library down for the rest of the process.
    void ShutdownDevio();
    void ReleaseTimer();
    bool deinitRequested() const { return m_deinitRequested.load(); }

    std::shared_ptr<cMLDevice> findMLDevice(ML_HANDLE handle);
    void onMLDfuStatus(const std::shared_ptr<cMLDevice>& device, ML_DFUSTATUS status);
    void RemoveMLDevice(const std::shared_ptr<cMLDevice>& device);
    // The wait for a receiver that comes back after its update: armed when it arrives, it ends
    // once its paired devices are back, its hub goes, or the timer runs out.
    bool DelayMLAppModeInitialization(ML_HANDLE handle);
    void CompleteMLAppModeInitialization();
    void OnHIDDeviceArrival(const platform::registry::Service& service);
    void OnHIDDeviceRemoval(const platform::registry::Service& service);
    // Ends the wait without a word, as the pass it belongs to has ended.
    void AbandonMLAppModeInitialization();
    // Whether an update of one of the older engine's receivers has begun and not ended.
    bool MLUpdateUnderWay();

    std::mutex m_loopMutex;
    std::shared_ptr<platform::RunLoop> m_runLoop; // m_loopMutex; the running pass's loop, none between passes
    bool m_initialized = false;                   // m_threadMutex
    bool m_devioInitialized = false;              // m_devioMutex
    bool m_devioShutDown = false;                 // m_devioMutex
    devio::child_executor m_executor;
    std::vector<std::shared_ptr<cDevioDevice>> m_devioDevices; // m_devicesMutex
    std::vector<std::shared_ptr<cMLDevice>> m_mlDevices;       // m_devicesMutex
    std::mutex m_devicesMutex;
    std::mutex m_deinitMutex;
    std::atomic<bool> m_deinitRequested{false}; // written under m_deinitMutex
    std::condition_variable m_deinitCondition;
    std::mutex m_threadMutex; // serialises starting and stopping the loop; taken before m_deinitMutex
    std::thread m_thread;     // m_threadMutex
    std::mutex m_stateMutex;
    bool m_thread_started = false; // m_stateMutex
    bool m_threadAborted = false;  // m_stateMutex
    std::condition_variable m_stateCondition;
    std::shared_ptr<devio::ITimer> m_timer; // m_devioMutex; made by InitializeDevio
    std::weak_ptr<devio::Producer<devio::IIDeviceManager::ArrivalRemoval>> m_arrivals; // m_devioMutex
    std::mutex m_devioMutex; // InitializeDevio runs on the GUI thread and on the wizard's start thread
    bool m_mlStarted = false; // the loop thread's own

    // The receiver wait: the loop thread's own while a pass runs.
    std::shared_ptr<cMLDevice> m_pendingReceiver;
    std::uint16_t m_pairedDeviceCount = 0;
    platform::registry::Service m_receiverService; // the returned receiver's hub
    std::unique_ptr<platform::registry::RegistryWatch> m_watch; // set while the wait is armed
    // A receiver that came back in application mode during an update, before the engine told its
    // success; 0 when none. Its wait starts with the success.
    ML_HANDLE m_receiverBackEarly = 0;
};
