#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/legacy/DFUJob.h"
#include "app/legacy/MLTypes.h"
#include "app/legacy/Singleton.h"
#include "platform/pevents/pevents.h"

namespace legacy {

class CDevice;

enum DFUWorkerEvent : int {
    DFUWE_CONFIRM = 0,
    DFUWE_CANCEL = 1,
    DFUWE_EXIT = 2,
    DFUWE_DEVICE_LINKED = 3,
    DFUWE_REFRESH = 4,
    DFUWE_LINKED_FALLBACK = 5,
    DFUWE_DFU_DEVICE_ARRIVED = 6,
    DFUWE_DEVICE_LINK_LOST = 7,
};

// The engine's update worker: runs at most one update operation at a time on a thread of its own,
// keeps the engine's named wake-up events, and refreshes the devices' update states on request on
// a second thread.
class CDFU {
public:
    static constexpr unsigned kTimedOut = 60;
    static constexpr unsigned kNoEvent = 0xFFFFFFFF;
    static constexpr unsigned kForever = 0xFFFFFFFF;
    static constexpr std::size_t kPathSize = DFUJob::kPathSize;

    CDFU();
    // Stops both threads; the running engine is not called again.
    ~CDFU();
    CDFU(const CDFU&) = delete;
    CDFU& operator=(const CDFU&) = delete;

    // Starts an operation: 0, 2 for an unknown handle, 11 when no thread could be started, 14 while
    // another one runs. Its outcome arrives as events.
    ML_STATUS DoDFU(ML_HANDLE handle, DFUOperations operation, int silent, const char* firmwarePath,
                    const char* signaturePath);
    // Once the first enumeration has finished, wakes the refresh of the devices' update states; 0.
    ML_STATUS DoRepositoryRefresh();
    void SetEvent(DFUWorkerEvent key);
    // Replaces every event by a fresh automatic, clear one for each key listed.
    void SetSupportedEvents(std::initializer_list<DFUWorkerEvent> keys);
    void AddToSupportedEvents(DFUWorkerEvent key, neosmart::neosmart_event_t event);
    // The event of that key, or none.
    neosmart::neosmart_event_t Event(DFUWorkerEvent key);
    // Position of the event that woke the wait, kTimedOut, or kNoEvent at once for a key without one.
    unsigned CheckOnEvents(unsigned timeoutMs, std::initializer_list<DFUWorkerEvent> keys);
    void Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter);
    // The device's update state as seen now.
    ML_DFUSTATUS IsDeviceUpdateable(ML_HANDLE handle);
    // Refreshes the update state of one device, or of every device for handle 0; 0.
    ML_STATUS CheckDFUAvailability(ML_HANDLE handle);
    // 0, or 1 for a path that does not fit.
    ML_STATUS SetDFUPath(const char* path);
    std::string GetDFUPath() const;
    // Set from the start of an operation until its final events have gone out.
    bool Busy() const { return m_busy; }
    // The last operation's own result, the one its complete step was given; read once not busy.
    ML_STATUS LastResult() const { return m_lastResult; }
    // Held by an operation for its whole run. The status thread queries devices only while holding
    // it and no operation runs, so a refresh never talks to a device an engine is driving; whoever
    // drives an engine outside an operation holds it as well.
    std::mutex& OperationLock() { return m_operationLock; }

private:
    void RunOperation();
    void StatusThread();
    // Waits for a refresh request that finds no update running; false once the worker stops.
    bool WaitForRefresh();
    void ResetEvent(DFUWorkerEvent key);
    // Drops the paired device's events bound for the operation.
    void UnbindDeviceEvents();

    // The operation's steps (DFUSteps.cpp).
    ML_STATUS Prepare(DFUJob& job);
    ML_STATUS LoadImages(DFUJob& job);
    void WritePendingRecord(const DFUJob& job);
    ML_STATUS RunProtocol(DFUJob& job);
    ML_STATUS Complete(DFUJob& job, ML_STATUS result);

    ML_STATUS PrepareWirelessDFU(DFUJob& job, CDevice& device);
    ML_STATUS PrepareReceiverDFU(DFUJob& job, CDevice& device);
    ML_STATUS PrepareReceiverRecovery(DFUJob& job, CDevice& device);
    ML_STATUS PreparePairedRecovery(DFUJob& job, CDevice& device);
    ML_STATUS PrepareUnpairedRecovery(DFUJob& job);
    ML_STATUS PrepareForcedWirelessDFU(DFUJob& job, CDevice& device);
    ML_STATUS PrepareForcedReceiverDFU(DFUJob& job, CDevice& device);
    ML_STATUS PrepareResetToOldestDFU(DFUJob& job, CDevice& device);

    ML_STATUS CompleteWirelessDFU(DFUJob& job, ML_STATUS result);
    ML_STATUS CompleteReceiverDFU(DFUJob& job, ML_STATUS result);
    ML_STATUS CompleteReceiverRecovery(DFUJob& job, ML_STATUS result);
    ML_STATUS CompletePairedRecovery(DFUJob& job, ML_STATUS result);
    ML_STATUS CompleteUnpairedRecovery(DFUJob& job, ML_STATUS result);
    void SettleAndReport(ML_HANDLE handle, ML_DFUSTATUS state);

    // Shared pieces of the prepare steps.
    ML_STATUS Begin(DFUJob& job, CDevice& device);
    void BindDeviceEvents(CDevice& device, bool linkLost);
    ML_STATUS Check(DFUJob& job, CDevice& device, const FirmwareVersion& version, UpgradeType type);
    ML_STATUS Accept(DFUJob& job, CDevice& device, const FirmwareVersion& version, UpgradeType type);
    void Remember(const DFUJob& job, const CDevice& device);

    std::thread m_dfuThread;    // the running or last operation; touched by the holder of m_busy
    std::thread m_statusThread;
    std::atomic<bool> m_busy{false};
    std::atomic<ML_STATUS> m_lastResult{ML_SUCCESS};
    std::mutex m_operationLock;
    std::atomic<bool> m_statusRunning{false};
    // The running or last operation's record; touched by the holder of m_busy only.
    std::unique_ptr<DFUJob> m_job;

    mutable std::mutex m_pathLock; // guards m_dfuPath
    char m_dfuPath[kPathSize] = {};

    std::mutex m_eventsLock; // guards m_events
    std::map<DFUWorkerEvent, neosmart::neosmart_event_t> m_events;
};

} // namespace legacy
