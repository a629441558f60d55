/*
 * Runs the older engine's update worker. DoDFU claims m_busy, fills a DFUJob and starts
 * RunOperation on a thread of its own; that thread holds the operation lock through the prepare,
 * load, protocol and complete steps. A second thread, started by the constructor, waits for
 * refresh requests and, when no update runs, checks every device's update state against the
 * firmware repository, signalling the caller's callback on each change. Both threads wait on named
 * events kept in a map under m_eventsLock. The paired device's link events are removed from that
 * map when an operation ends.
 */
#include "app/legacy/DFU.h"

#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "app/legacy/Client.h"
#include "app/legacy/DFUFactory.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/MLLogger.h"
#include "platform/utilkit/ThreadStart.h"

namespace legacy {

namespace dfu_detail {

// The status thread's pause after each wake-up, so that the refresh requests of receivers starting
// together are served by one pass.
constexpr unsigned kStatusPauseMs = 500;

// The process-wide enumerator; it supplies the device handles and device info that the worker
// reads.
CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

} // namespace dfu_detail

// The events are created before the status thread starts, because that thread waits on them at
// once.
CDFU::CDFU() {
    SetSupportedEvents({DFUWE_CONFIRM, DFUWE_CANCEL, DFUWE_EXIT, DFUWE_REFRESH, DFUWE_LINKED_FALLBACK,
                        DFUWE_DFU_DEVICE_ARRIVED});
    // Stop holds for good once set, so that every wait, of either thread, ends on it.
    AddToSupportedEvents(DFUWE_EXIT, neosmart::CreateEvent(true, false));
    m_statusThread = platform::start_thread([this] { StatusThread(); });
}

// Raising exit ends the status thread's waits; the update thread is joined first, then the status
// thread.
CDFU::~CDFU() {
    SetEvent(DFUWE_EXIT);
    platform::join_in_destructor(m_dfuThread, "The older engine's update thread");
    platform::join_in_destructor(m_statusThread, "The older engine's status thread");
}

ML_STATUS CDFU::DoDFU(ML_HANDLE handle, DFUOperations operation, int silent, const char* firmwarePath,
                      const char* signaturePath) {
    // The claim comes first: whoever holds it alone touches the job and the operation thread.
    bool idle = false;
    // Only the caller that turns m_busy from false to true goes on; a concurrent second call sees
    // true and gets ML_DFU_IN_PROGRESS.
    if (!m_busy.compare_exchange_strong(idle, true)) {
        return ML_DFU_IN_PROGRESS;
    }
    // The previous operation's thread has already cleared m_busy but may still be ending. It must
    // be joined before m_dfuThread is assigned, because assigning over a joinable std::thread
    // terminates the program.
    if (m_dfuThread.joinable()) {
        m_dfuThread.join();
    }
    m_job = std::make_unique<DFUJob>();
    DFUJob& job = *m_job;
    // Each early return below gives the claim back, so a failed start never leaves the worker
    // busy.
    if (!dfu_detail::enumerator().GetDeviceInfo(handle, &job.deviceInfo)) {
        m_busy = false;
        return ML_INVALID_HANDLE;
    }
    job.operation = operation;
    job.handle = handle;
    job.silent = static_cast<std::uint32_t>(silent);
    // A null path leaves the job's field as created; only a given signature path marks the job as
    // having a signature.
    if (firmwarePath != nullptr) {
        CopyField(job.firmwarePath, firmwarePath);
    }
    if (signaturePath != nullptr) {
        CopyField(job.signaturePath, signaturePath);
        job.hasSignature = 1;
    }
    // Left over from an idle moment, a cancel or an arrival would end or misdirect this update.
    ResetEvent(DFUWE_CANCEL);
    ResetEvent(DFUWE_DFU_DEVICE_ARRIVED);
    // Cleared together with its event, so the operation starts with no arrived device recorded.
    dfu_detail::enumerator().dfuDeviceHandle = 0;
    try {
        // The thread starts last, once the job is filled in, because RunOperation reads m_job at
        // once.
        m_dfuThread = std::thread(&CDFU::RunOperation, this);
    } catch (const std::system_error&) {
        m_busy = false;
        return ML_RESOURCE_ERROR;
    }
    return ML_SUCCESS;
}

// Runs on the update thread while m_busy is held and clears it as its last step, so LastResult is
// already stored when Busy turns false.
void CDFU::RunOperation() {
    DFUJob& job = *m_job;
    // An operation outside the range from DFUOP_WIRELESS_DFU to DFUOP_RESET_TO_OLDEST_DFU ends at
    // once as not supported, without taking the lock or running any step.
    if (job.operation < DFUOP_WIRELESS_DFU || job.operation > DFUOP_RESET_TO_OLDEST_DFU) {
        m_lastResult = ML_NOT_SUPPORTED;
        m_busy = false;
        return;
    }
    // Waits for a refresh pass that was already talking to the devices.
    std::unique_lock operation(m_operationLock);
    // Each step runs only if the one before succeeded; Complete runs in every case and is given
    // the first failure.
    ML_STATUS result = Prepare(job);
    if (result == ML_SUCCESS) {
        result = LoadImages(job);
    }
    if (result == ML_SUCCESS) {
        // The pending record is written just before the protocol, and the pending log is cleared
        // after it, whatever the protocol returned.
        WritePendingRecord(job);
        result = RunProtocol(job);
        Singleton<MLLogger>::Instance().PendingDFULog(nullptr);
    }
    m_lastResult = Complete(job, result);
    // Unbinding comes before m_busy clears, so the next DoDFU cannot bind link events that this
    // cleanup would then erase.
    UnbindDeviceEvents();
    operation.unlock();
    m_busy = false;
}

ML_STATUS CDFU::DoRepositoryRefresh() {
    // Before the first enumeration there are no devices to check, so the request is dropped but
    // still reports success.
    if (dfu_detail::enumerator().Enumerated()) {
        SetEvent(DFUWE_REFRESH);
    }
    return ML_SUCCESS;
}

void CDFU::StatusThread() {
    m_statusRunning = true;
    while (WaitForRefresh()) {
        {
            // Holding the operation lock and seeing m_busy false together means no operation is
            // driving a device during this pass.
            std::lock_guard operation(m_operationLock);
            if (!m_busy) {
                CheckDFUAvailability(0);
            }
        }
        // Clears a request raised during the pass, so that request does not start another pass.
        ResetEvent(DFUWE_REFRESH);
    }
    m_statusRunning = false;
}

bool CDFU::WaitForRefresh() {
    // Example: a refresh raised while idle wakes the first wait at position 0, and the 500 ms
    // pause gathers other requests. If an update began meanwhile, the loop waits for the next
    // request. Exit at either wait, or a missing event, ends the thread.
    do {
        if (CheckOnEvents(kForever, {DFUWE_REFRESH, DFUWE_EXIT}) != 0) {
            return false;
        }
        // Only a full timeout goes on; exit during the pause, or a missing exit event, stops the
        // thread.
        if (CheckOnEvents(dfu_detail::kStatusPauseMs, {DFUWE_EXIT}) != kTimedOut) {
            return false;
        }
        // A request that came during an update is dropped; the next one is served.
    } while (m_busy);
    return true;
}

ML_STATUS CDFU::CheckDFUAvailability(ML_HANDLE handle) {
    std::vector<unsigned long> handles;
    // Handle 0 stands for every enumerated device.
    if (handle == 0) {
        dfu_detail::enumerator().GetAllDeviceHandles(handles);
    } else {
        handles.push_back(handle);
    }
    for (const auto each : handles) {
        const DeviceHold device(each);
        // A device that is gone, or one marked ML_DFU_INITIATED, keeps its state untouched.
        if (!device || device->GetDFUStatus() == ML_DFU_INITIATED) {
            continue;
        }
        const ML_DFUSTATUS state = IsDeviceUpdateable(each);
        // The callback hears only real changes, with the new state as its parameter.
        if (state != device->GetDFUStatus()) {
            device->SetDFUStatus(state);
            Signal(ML_EVENT_DFU_STATUS_CHANGED, each, static_cast<std::uint64_t>(state));
        }
    }
    return ML_SUCCESS;
}

ML_DFUSTATUS CDFU::IsDeviceUpdateable(ML_HANDLE handle) {
    const auto repository = DFUFactory::GetFirmwareRepository();
    const DeviceHold device(handle);
    if (repository == nullptr || !device) {
        return ML_DFU_UNKNOWN;
    }
    const FirmwareVersion version = device->GetFirmwareVersion();
    // With major version 0 no comparison is made, and the device keeps the state it already has.
    if (version.major == 0) {
        return device->GetDFUStatus();
    }
    SFirmware offered;
    // Either way the device's next version is set: to the offered version when an upgrade exists,
    // otherwise to its own version.
    if (repository->IsFirmwareUpgradeAvailable(version, &offered, UPGRADE_NORMAL) != 0) {
        device->SetNextFWVersion(offered.version.Text().c_str());
        return ML_DFU_AVAILABLE;
    }
    device->SetNextFWVersion(version.Text().c_str());
    return ML_DFU_UPTODATE;
}

ML_STATUS CDFU::SetDFUPath(const char* path) {
    // The path must leave room for the terminator, so it may hold at most kPathSize - 1
    // characters.
    if (path == nullptr || std::strlen(path) >= kPathSize) {
        return ML_INVALID_PARAM;
    }
    std::lock_guard lock(m_pathLock);
    CopyField(m_dfuPath, path);
    return ML_SUCCESS;
}

std::string CDFU::GetDFUPath() const {
    std::lock_guard lock(m_pathLock);
    // The text is copied out under the lock, so a concurrent SetDFUPath cannot change it while it
    // is read.
    return m_dfuPath;
}

// The handle is copied out under the lock and set outside it; a key with no event does nothing.
void CDFU::SetEvent(DFUWorkerEvent key) {
    neosmart::neosmart_event_t event;
    {
        std::lock_guard lock(m_eventsLock);
        event = m_events[key];
    }
    if (event) {
        neosmart::SetEvent(event);
    }
}

void CDFU::ResetEvent(DFUWorkerEvent key) {
    neosmart::neosmart_event_t event;
    {
        std::lock_guard lock(m_eventsLock);
        const auto it = m_events.find(key);
        if (it != m_events.end()) {
            event = it->second;
        }
    }
    if (event) {
        neosmart::ResetEvent(event);
    }
}

// Run once by the constructor, which then replaces the exit event.
void CDFU::SetSupportedEvents(std::initializer_list<DFUWorkerEvent> keys) {
    std::lock_guard lock(m_eventsLock);
    m_events.clear();
    for (const auto key : keys) {
        m_events[key] = neosmart::CreateEvent(false, false);
    }
}

// Replaces any event already held under the key.
void CDFU::AddToSupportedEvents(DFUWorkerEvent key, neosmart::neosmart_event_t event) {
    std::lock_guard lock(m_eventsLock);
    m_events[key] = std::move(event);
}

neosmart::neosmart_event_t CDFU::Event(DFUWorkerEvent key) {
    std::lock_guard lock(m_eventsLock);
    const auto it = m_events.find(key);
    return it == m_events.end() ? nullptr : it->second;
}

// Only the two link events are removed; the events made by the constructor remain.
void CDFU::UnbindDeviceEvents() {
    std::lock_guard lock(m_eventsLock);
    m_events.erase(DFUWE_DEVICE_LINKED);
    m_events.erase(DFUWE_DEVICE_LINK_LOST);
}

// All keys are looked up under the lock, and the wait runs outside it, so other threads can set
// events meanwhile. Example: with the keys {DFUWE_REFRESH, DFUWE_EXIT} and exit raised, the call
// returns 1.
unsigned CDFU::CheckOnEvents(unsigned timeoutMs, std::initializer_list<DFUWorkerEvent> keys) {
    std::vector<neosmart::neosmart_event_t> events;
    {
        std::lock_guard lock(m_eventsLock);
        for (const auto key : keys) {
            const auto it = m_events.find(key);
            if (it == m_events.end() || !it->second) {
                return kNoEvent;
            }
            events.push_back(it->second);
        }
    }
    int index = 0;
    const int result =
        neosmart::WaitForMultipleEvents(events.data(), static_cast<int>(events.size()), false, timeoutMs, index);
    if (result == neosmart::WAIT_TIMEOUT) {
        return kTimedOut;
    }
    // Any other result of the wait also gives kNoEvent.
    return result == 0 ? static_cast<unsigned>(index) : kNoEvent;
}

// Delivered through the process-wide client, whose lock keeps callbacks from overlapping.
void CDFU::Signal(ML_EVENTTYPE event, ML_HANDLE handle, std::uint64_t parameter) {
    Singleton<CClient>::Instance().Signal(event, handle, parameter);
}

} // namespace legacy
