/*
 * Drives a firmware update of one device through the device library and keeps a record of that
 * device and its firmware entities for the update client. Caller requests such as UpdateDeviceFW
 * and CancelDeviceUpdate run under asCaller. Library events arrive on the executor given by
 * deliveries(): connects, disconnects, firmware changes, timer expiries and 0x00D0 status reports.
 * m_mutex guards only the DFU_DEVICEINFO record and the entity list, while m_transferMutex orders
 * all transfer state. A transfer first enters the bootloader if the 0x00D0 feature is missing,
 * then sends the image header with StartDFU, and each status report asks SendNextPacket for the
 * next 16-byte packet. A finished softdevice image restarts the device and waits for its
 * bootloader to return before the main image follows, and four timers bound each wait.
 */
#include "app/update/cDevioDevice.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/logging/xLog.h"
#include "app/update/UpdateTrace.h"
#include "app/update/DfuExecutor.h"
#include "app/update/cClient.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceClock.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/ErrorCode.h"
#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature0005DeviceNameType.h"
#include "devio/Source/Features/Feature00c1DFUControl.h"
#include "devio/Source/Features/Feature00c2DFUControl.h"
#include "devio/Source/Features/Feature1000BatteryUnifiedLeveStatus.h"
#include "devio/Source/IReceiver.h"
#include "platform/clock/Clock.h"

namespace c_devio_device_detail {

// Feature id looked up with feature_by_id in GetModelId.
constexpr unsigned kFirmwareInfoFeature = 0x0003;
// Entity passed to Restart when RestartDevice is asked to restart every entity.
constexpr int kAllEntities = 255;
// Register 0xF4 takes the entity index in one byte.
constexpr int kReceiverEntityLimit = 256;
// Pause in rediscover between dropping the library's cached description and enumerating the
// features again.
constexpr std::chrono::milliseconds kRediscoveryPause{1000};
// Value of the 0xC3 action type that makes EnterBootloaderMode wait for a power cycle with a
// backup timer.
constexpr int kPowerCycleAction = 1;
// Value of the 0xC3 action type after which the device switches by itself and is rediscovered at
// once.
constexpr int kSelfSwitchAction = 0;
// Added to the 0xC3 timeout for the backup bootloader timer: a timeout of 5 gives 5 * 1000 + 1000
// = 6000 ms.
constexpr int kBootloaderMarginMs = 1000;

constexpr std::size_t kBlockSize = 16; // the image header and every packet
// The smallest image holds its header and one packet.
constexpr int kMinimumImageSize = 2 * static_cast<int>(kBlockSize);
// Restarted after each packet sent. A status report stops it, and if it fires first the transfer
// fails with a timeout.
constexpr int kPacketTimeoutMs = 15000;
// Bounds the wait for the bootloader after a softdevice image on a bus other than Bluetooth LE.
constexpr int kSoftDeviceBootloaderTimeoutMs = 10000;
// Started when the device answers the start with status 3. When it expires, onTimerEvent enters a
// cooldown instead of failing at once.
constexpr int kWaitForEventMs = 30000;
// Pause before StartDFU is tried again after a failed start or an expired wait for an event.
constexpr int kCooldownMs = 10000;
// Values written to lastUpdatedEntity. kSoftDeviceEntity is also matched against DFU_FWINFO::type
// to find the installed softdevice.
constexpr int kMainEntity = 0;
constexpr int kSoftDeviceEntity = 5;
constexpr int kNoEntity = -1;
// Status payloads: bytes 0 to 3 the packet number, big-endian, byte 4 the status.
constexpr std::size_t kStatusAt = 4;
// A "send packet" reply to DfuStart needs at least this many bytes to name the first packet.
constexpr std::size_t kPacketNumberSize = 4;

// The 0x00D0 statuses the transfer acts on.
constexpr devio::DfuStatus kStatusSendPacket{1};
constexpr devio::DfuStatus kStatusImageDone{2};
constexpr devio::DfuStatus kStatusWaitForEvent{3};
constexpr devio::DfuStatus kStatusImageDoneOther{5};
constexpr devio::DfuStatus kStatusSoftDeviceDone{6};
// IsDfuError counts statuses 4 through this value, and every status above kStatusWait, as errors.
constexpr devio::DfuStatus kStatusLastError{24};
constexpr devio::DfuStatus kStatusWait{25};

// An image the transfer can carry: its header and whole packets.
bool wellFormedImage(const char* image, int length) {
    // A length of 48 passes, since 48 - 16 = 32 is two whole packets. A length of 40 fails on 24 %
    // 16, and 16 fails the minimum of 32.
    return image != nullptr && length >= kMinimumImageSize && (length - static_cast<int>(kBlockSize)) % static_cast<int>(kBlockSize) == 0;
}

// True for the transports whose device leaves when it restarts. endOnRemoval then treats a removal
// during an entity restart as expected, and onDfuStatus chooses the completion path by it.
bool leavesOnRestart(std::uint32_t transport) {
    return transport == DFU_TRANSPORT_BLE || transport == DFU_TRANSPORT_USB;
}

// DFU_DEVICEINFO::transport by devio::BusType: USB, receiver, Bluetooth, Bluetooth LE.
constexpr std::array<std::uint32_t, 4> kTransportByBus = {DFU_TRANSPORT_USB, DFU_TRANSPORT_RECEIVER,
                                                          DFU_TRANSPORT_BLUETOOTH, DFU_TRANSPORT_BLE};

// The bus enum's value indexes kTransportByBus directly. Any value past the table's four entries
// maps to DFU_TRANSPORT_OTHER instead of reading out of bounds.
std::uint32_t transport_of(devio::BusType bus) {
    const auto index = static_cast<std::size_t>(bus);
    return index < kTransportByBus.size() ? kTransportByBus[index] : DFU_TRANSPORT_OTHER;
}

// Copies `text` into a record's text field, NUL-terminated; a longer text is cut before a UTF-8
// character that would not fit whole.
template <std::size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    // With N = 4 and the text "ab" followed by a two-byte character (0x61 0x62 0xC3 0xA9), the
    // length starts at 3. text[3] is the continuation byte 0xA9, so the length falls to 2 and only
    // "ab" is copied.
    std::size_t length = std::min(text.size(), N - 1);
    if (length < text.size()) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(field, text.data(), length);
    // Zero-fills the rest of the field, so it is always NUL-terminated and holds no bytes from an
    // earlier, longer text.
    std::memset(field + length, 0, N - length);
}

// Parses hexadecimal text, so "0203" gives 0x0203. Text that is empty or not hexadecimal gives 0,
// and a value above 0xFFFF keeps only its low 16 bits.
std::uint16_t hex16(const std::string& text) {
    return static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
}

} // namespace c_devio_device_detail

// Builds a zeroed record in which lastUpdatedEntity starts as kNoEntity and dfuControlTimeout as
// -1. onConnect overwrites the timeout only after reading it from the device.
DFU_DEVICEINFO MakeFreshDeviceInfo() {
    DFU_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    info.lastUpdatedEntity = -1;
    info.dfuControlTimeout = -1;
    return info;
}

// Makes the four timers whose ids onTimerEvent switches on, and fills transport, pid, model id and
// connection state from the device. The name is filled in by Initialize.
cDevioDevice::cDevioDevice(std::shared_ptr<devio::IDevice> device)
    : m_executor(dfu_thread_executor()), m_device(std::move(device)), m_devInfo(MakeFreshDeviceInfo()) {
    const auto clock = devio::device_clock();
    m_cooldownTimer = clock->make_timer(kCooldownTimer);
    m_packetTimer = clock->make_timer(kPacketTimer);
    m_bootloaderTimer = clock->make_timer(kBootloaderTimer);
    m_waitForEventTimer = clock->make_timer(kWaitForEventTimer);
    m_devInfo.transport = c_devio_device_detail::transport_of(m_device->bus_type());
    m_devInfo.pid = static_cast<std::uint32_t>(m_device->pid());
    m_devInfo.modelId = GetModelId(m_device);
    m_devInfo.isConnected = m_device->connected();
}

cDevioDevice::~cDevioDevice() = default;

// Every subscription goes through this executor, which holds this object only weakly.
// weak_from_this, like the shared_from_this calls elsewhere, needs the object to be owned by a
// std::shared_ptr.
devio::safe_executor cDevioDevice::deliveries() {
    return devio::weak_executor(m_executor, weak_from_this());
}

// Has to run after construction, once the object is owned by a shared_ptr, because it subscribes
// through deliveries() and ends in onConnect, which calls shared_from_this.
void cDevioDevice::Initialize() {
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Initializing device %p\n", static_cast<void*>(this));
    const auto executor = deliveries();
    devio::Subscriber<devio::IIDevice::Connect>::subscribe(
        std::static_pointer_cast<devio::Producer<devio::IIDevice::Connect>>(m_device), executor);
    for (const auto& timer : {m_cooldownTimer, m_packetTimer, m_bootloaderTimer, m_waitForEventTimer}) {
        devio::Subscriber<devio::IITimer::TimerEvent>::subscribe(timer, executor);
    }
    {
        std::lock_guard lock(m_mutex);
        c_devio_device_detail::copy_text(m_devInfo.deviceName, m_device->name());
    }
    // Runs the connect handling once directly, so the record and firmware entities are filled even
    // though no connect event has arrived yet.
    onConnect(m_device, false);
}

// One request of the caller's thread, counted from its start to its end, also when its work throws:
// a removal held back meanwhile is applied as the last request lets go.
class cDevioDevice::CallerTurn {
public:
    // Blocks while the loop is applying a removal, then counts this request in. From then on a
    // removal is held back until the count returns to zero.
    explicit CallerTurn(cDevioDevice& device) : m_device(device) {
        std::unique_lock caller(device.m_callerMutex);
        device.m_callerTurn.wait(caller, [&device] { return !device.m_removing; });
        ++device.m_callersInside;
    }
    // Runs on every exit from the request, including unwinding, so a held-back removal is never
    // lost.
    ~CallerTurn() { m_device.leaveAsCaller(); }
    CallerTurn(const CallerTurn&) = delete;
    CallerTurn& operator=(const CallerTurn&) = delete;

private:
    cDevioDevice& m_device;
};

// The loop's removal, from the moment it took the device to its end, also when the wizard's
// callback throws during it: the callers waiting for it then go on.
class cDevioDevice::RemovalTurn {
public:
    explicit RemovalTurn(cDevioDevice& device) : m_device(device) {}
    // Clears m_removing even when endOnRemoval or the callback throws, and wakes every caller
    // blocked in CallerTurn's constructor.
    ~RemovalTurn() {
        {
            std::lock_guard caller(m_device.m_callerMutex);
            m_device.m_removing = false;
        }
        m_device.m_callerTurn.notify_all();
    }
    RemovalTurn(const RemovalTurn&) = delete;
    RemovalTurn& operator=(const RemovalTurn&) = delete;

private:
    cDevioDevice& m_device;
};

template <typename Work>
auto cDevioDevice::asCaller(Work work) {
    // The turn is declared before the lock, so the transfer lock is released before the turn's
    // destructor runs leaveAsCaller, and endOnRemoval can then take m_transferMutex itself.
    // Callees of work, such as EnterBootloaderMode and StartDFU, lock m_transferMutex again while
    // this lock is held.
    const CallerTurn turn(*this);
    std::lock_guard transfer(m_transferMutex);
    return work();
}

// Only the last request to leave applies a removal that came in meanwhile. It runs endOnRemoval
// and then the stored announcement.
void cDevioDevice::leaveAsCaller() noexcept {
    std::function<void()> announce;
    {
        std::lock_guard caller(m_callerMutex);
        // Take two requests inside when a removal arrives. The first to leave brings the count to
        // 1 and returns. The second brings it to 0, finds m_removedMeanwhile set and clears it, so
        // the removal is applied exactly once.
        if (--m_callersInside > 0 || !std::exchange(m_removedMeanwhile, false)) {
            return;
        }
        // The callback is moved out under the lock but called only after the lock is released, so
        // neither it nor endOnRemoval runs while m_callerMutex is held.
        announce = std::exchange(m_announceRemoval, nullptr);
    }
    // Nothing may leave a request's end, which may come as an exception passes.
    try {
        endOnRemoval();
        if (announce) {
            announce();
        }
    } catch (...) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Removal of device %p failed at a request's end.\n", static_cast<void*>(this));
    }
}

// On the loop. While the caller's thread waits for the device with the transfer held, the loop
// must not wait for it in turn: that thread applies the removal, and then announces it, when it is
// done, so that the wizard hears of a failure the removal causes before the removal itself.
void cDevioDevice::Uninitialize(std::function<void()> announce) {
    {
        // Chooses under m_callerMutex between holding the removal back for a request that is
        // inside and applying it now.
        std::lock_guard caller(m_callerMutex);
        if (m_callersInside > 0) {
            m_removedMeanwhile = true;
            m_announceRemoval = std::move(announce);
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "Device %p removed during a request; handled when it ends.\n",
                      static_cast<void*>(this));
            return;
        }
        // A caller coming now waits for the removal's end, never the other way round.
        m_removing = true;
    }
    {
        // The scope ends before announce runs, so callers blocked on the removal are released
        // before the wizard hears of it.
        const RemovalTurn turn(*this);
        endOnRemoval();
    }
    if (announce) {
        announce();
    }
}

// Stops the timers that could resume or fail a transfer. The packet timer is stopped only when a
// transfer is running, and what is reported depends on the transport and on any restart under way.
void cDevioDevice::endOnRemoval() {
    std::lock_guard transfer(m_transferMutex);
    m_cooldownTimer->stop();
    m_bootloaderTimer->stop();
    m_waitForEventTimer->stop();
    // Read under m_mutex, while m_transferMutex is already held.
    const std::uint32_t bus = transport();
    // With no transfer running, only a receiver's wait for its bootloader has to be ended. Any
    // other removal reports nothing.
    if (!m_dfuInProgress) {
        // A device behind a receiver keeps its object over its restarts: its removal while the
        // transfer waits for its bootloader is no restart, and nothing else would end the wait.
        if (m_waitingForBootloader && bus == DFU_TRANSPORT_RECEIVER) {
            m_waitingForBootloader = false;
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "Device %p removed while waiting for its bootloader. Considering this a failed DFU.\n",
                      static_cast<void*>(this));
            reportError(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_REMOVED_DURING_UPDATE);
            reportStatus(DFU_UPDATE_FAILED);
        }
        return;
    }
    m_dfuInProgress = false;
    m_packetTimer->stop();
    // For Bluetooth LE and USB a removal during an entity restart is the restart itself. The
    // transfer flag is already cleared, but no failure is reported.
    const bool removedUponRestart = c_devio_device_detail::leavesOnRestart(bus);
    DFU_TRACE(update_trace::kTag, update_trace::kInfo,
              "Device %p is being destroyed while DFU is in progress. removedUponRestartEntity: %d\n",
              static_cast<void*>(this), removedUponRestart ? 1 : 0);
    if (removedUponRestart && m_restartingEntity) {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                  "FW entity %d restart is in progress. Won't consider this a failed DFU.\n",
                  static_cast<int>(*m_restartingEntity));
        return;
    }
    // Any other removal during a transfer counts as a failed update. The trace only tells whether
    // a restart was under way.
    if (m_restartingEntity) {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                  "FW entity restart is in progress. Device removal was not expected.\n");
    } else {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                  "No FW entity restart is in progress. Considering this a failed DFU.\n");
    }
    reportError(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_REMOVED_DURING_UPDATE);
    reportStatus(DFU_UPDATE_FAILED);
}

// Stops all four timers and the executor. m_retired makes each event handler return at once, and
// the cleared flags keep anything from resuming a transfer.
void cDevioDevice::Retire() {
    std::lock_guard transfer(m_transferMutex);
    for (const auto& timer : {m_cooldownTimer, m_packetTimer, m_bootloaderTimer, m_waitForEventTimer}) {
        timer->stop();
    }
    m_executor.stop();
    m_retired = true;
    m_cooldownInProgress = false;
    m_dfuInProgress = false;
    m_waitingForBootloader = false;
    m_waitingForEvent = false;
}

// Asks the device whether it was removed before taking m_mutex, so the lock is never held across
// the library call. The caller gets a copy of the record.
DFU_STATUS cDevioDevice::GetInfo(DFU_DEVICEINFO* info) {
    const bool removed = m_device->isRemoved();
    std::lock_guard lock(m_mutex);
    m_devInfo.isRemoved = removed;
    *info = m_devInfo;
    return DFU_STATUS_OK;
}

// An index outside the kept entity list yields DFU_STATUS_NO_FW_INFO and leaves *info untouched.
DFU_STATUS cDevioDevice::GetFwInfo(int index, DFU_FWINFO* info) {
    std::lock_guard lock(m_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_fwEntities.size()) {
        return DFU_STATUS_NO_FW_INFO;
    }
    *info = m_fwEntities[static_cast<std::size_t>(index)];
    return DFU_STATUS_OK;
}

DFU_STATUS cDevioDevice::UpdateDeviceFW(char* image, int length, char* softImage, int softLength, unsigned major,
                                        unsigned minor, unsigned build, bool skipSoftDevice, bool forceSoftDevice) {
    // A null pointer or a length below 1 means no softdevice image was given. A given one must be
    // well formed too.
    const bool softGiven = softImage != nullptr && softLength >= 1;
    if (!c_devio_device_detail::wellFormedImage(image, length) ||
        (softGiven && !c_devio_device_detail::wellFormedImage(softImage, softLength))) {
        return DFU_STATUS_INVALID_PARAM;
    }
    // Bad images are refused before asCaller, so they never wait for a removal or for the transfer
    // lock.
    return asCaller([&] {
        return updateDeviceFW(image, length, softImage, softLength, major, minor, build, skipSoftDevice,
                              forceSoftDevice);
    });
}

// Runs inside asCaller with m_transferMutex held, so no event handler can act on the device while
// the update is set up.
DFU_STATUS cDevioDevice::updateDeviceFW(char* image, int length, char* softImage, int softLength, unsigned major,
                                        unsigned minor, unsigned build, bool skipSoftDevice, bool forceSoftDevice) {
    const bool softGiven = softImage != nullptr && softLength >= 1;
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Starting FW update for device %p\n",
              static_cast<void*>(this));
    if (!m_device->connected()) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Device %p is not connected. FW update will fail.\n", static_cast<void*>(this));
        return DFU_STATUS_FAILED;
    }
    if (IsBatteryCritical()) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Device %p has critical battery state. FW update will fail.\n", static_cast<void*>(this));
        return DFU_STATUS_BATTERY_CRITICAL;
    }
    // Before any image is sent, lastUpdatedEntity names the softdevice when it is skipped and no
    // entity otherwise.
    setLastUpdatedEntity(skipSoftDevice ? c_devio_device_detail::kSoftDeviceEntity
                                        : c_devio_device_detail::kNoEntity);
    // The images are copied, so the transfer can read them from later events after the caller's
    // buffers are gone.
    m_mainFWData.assign(image, image + length);
    if (softGiven) {
        m_softdeviceFWData.assign(softImage, softImage + softLength);
    }
    DevioFWEntity current = FWEntity_MainApplication;
    if (softGiven && !skipSoftDevice) {
        bool softDeviceCurrent = false;
        {
            std::lock_guard lock(m_mutex);
            const auto found =
                std::find_if(m_fwEntities.begin(), m_fwEntities.end(), [](const DFU_FWINFO& entity) {
                    return entity.type == c_devio_device_detail::kSoftDeviceEntity;
                });
            // With major 2 and minor 3 the wanted version is (2 << 8) | 3 = 0x0203. An installed
            // softdevice at version 0x0204, with a build no lower than the wanted one, counts as
            // current.
            softDeviceCurrent = found != m_fwEntities.end() && found->version >= ((major << 8) | minor) &&
                                found->build >= build;
        }
        // Forcing wins over a current softdevice.
        if (forceSoftDevice) {
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "Device %p Softdevice FW will be updated by force.\n", static_cast<void*>(this));
            current = FWEntity_Softdevice;
        } else if (softDeviceCurrent) {
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "Device %p Softdevice is current and will be skipped.\n", static_cast<void*>(this));
            // Clearing the data also takes the softdevice out of the progress total in
            // SendNextPacket, so the main image alone fills the scale.
            m_softdeviceFWData.clear();
        } else {
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "Device %p Softdevice FW is out of date and will be updated.\n",
                      static_cast<void*>(this));
            current = FWEntity_Softdevice;
        }
    }
    // The selection also decides whether reportStart and reportError speak of the main image or
    // the softdevice.
    ResetCurrFWDataToEntity(current);
    // Without the 0x00D0 feature the device is not in its bootloader and has to be put there
    // first.
    if (!m_f00d0) {
        const DFU_STATUS entered = EnterBootloaderMode();
        // These three mean the device must come back before any image is sent. With
        // m_waitingForBootloader set, bootloaderArrived starts the transfer from onConnect or
        // onFirmwareChanged.
        if (entered == DFU_STATUS_POWER_CYCLE_REQUIRED || entered == DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT ||
            entered == DFU_STATUS_RECEIVER_IN_DFU) {
            m_waitingForBootloader = true;
            return entered;
        }
        if (entered != DFU_STATUS_OK) {
            return entered;
        }
        // The paths that switch by themselves look for the feature again through rediscover. If it
        // is still absent, no transfer can run.
        if (!m_f00d0) {
            DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Error: device %p lacks f00d0\n",
                      static_cast<void*>(this));
            reportError(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_NO_DFU_FEATURE);
            return DFU_STATUS_FAILED;
        }
    }
    reportStart();
    reportStatus(DFU_UPDATE_INITIATED);
    // Routes the device's 0x00D0 status reports, which drive the packet exchange, to this object
    // through deliveries().
    devio::Subscriber<devio::IIFeature00d0DFU::Report>::subscribe(
        std::static_pointer_cast<devio::Producer<devio::IIFeature00d0DFU::Report>>(m_f00d0), deliveries());
    if (StartDFU()) {
        return DFU_STATUS_OK;
    }
    // Nothing runs any more: a removal or a late report must not act on this start.
    m_dfuInProgress = false;
    return DFU_STATUS_FAILED;
}

// The second image pair is unnamed and never read. The call goes to UpdateDeviceFW with the
// softdevice image.
DFU_STATUS cDevioDevice::UpdateReceiverFW(char* image, int length, char*, int, char* softImage, int softLength,
                                          unsigned major, unsigned minor, unsigned build, bool skipSoftDevice,
                                          bool forceSoftDevice) {
    return UpdateDeviceFW(image, length, softImage, softLength, major, minor, build, skipSoftDevice,
                          forceSoftDevice);
}

// Falls back to the product id when the device has no 0x0003 feature or the read fails. The error
// code left by get_and_catch decides which case applies.
std::uint32_t cDevioDevice::GetModelId(const std::shared_ptr<devio::IDevice>& device) {
    const auto pid = static_cast<std::uint32_t>(device->pid());
    auto firmware = std::dynamic_pointer_cast<devio::IFeature0003FirmwareInfo>(
        device->feature_by_id(c_devio_device_detail::kFirmwareInfoFeature));
    if (!firmware) {
        return pid;
    }
    // The library's own failures, its shutdown under the read among them, leave the product id.
    const auto response = devio::get_and_catch(firmware->GetModelId());
    if (devio::errcode != devio::ErrorCode::Success) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Failed to retrieve model id from device %p. Devio errorcode: %d\n",
                  static_cast<void*>(device.get()), static_cast<int>(devio::errcode));
        return pid;
    }
    return response.model;
}

// With fromDevice set the name is asked of the 0x0005 feature. If the feature is missing or the
// read fails, the library's own name is returned.
std::string cDevioDevice::GetDeviceName(bool fromDevice) {
    if (fromDevice) {
        if (auto names = m_device->feature<devio::IFeature0005DeviceNameType>()) {
            std::string name;
            if (names->GetDeviceName(&name)) {
                return name;
            }
        }
    }
    return m_device->name();
}

int cDevioDevice::GetDeviceTransportType() {
    return static_cast<int>(c_devio_device_detail::transport_of(m_device->bus_type()));
}

// --- firmware entities ---------------------------------------------------------------------------

// The device is asked without the record's lock and what it told is kept at the end, so that a
// caller reading the record never waits on the device.
bool cDevioDevice::PopulateDeviceFwInfo() {
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Reading firmware info of device %p\n",
              static_cast<void*>(this));
    // Starts from the kept count and unit id, so values the device does not report stay as they
    // were.
    FirmwareReading reading;
    {
        std::lock_guard lock(m_mutex);
        reading.entityCount = m_devInfo.fwEntityCount;
        reading.unitId = m_devInfo.unitId;
    }
    if (auto firmware = m_device->feature<devio::IFeature0003FirmwareInfo>()) {
        // The cached read fills the entity count and the unit id. The other outputs are not
        // needed.
        firmware->GetEntityCount(&reading.entityCount, &reading.unitId, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 devio::Cached::Yes);
        // A device that went away is kept with a count of 0, no entities and an empty version.
        if (!m_device->connected()) {
            reading.entityCount = 0;
            keep(reading);
            return false;
        }
        // The uncached read serves only to learn whether the firmware changed. If it did, the
        // library's cached data is dropped, so the cached reads that follow ask the device again.
        if (!firmware->GetEntityCount(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      devio::Cached::No) &&
            devio::errcode == devio::ErrorCode::FwVersionChanged) {
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "FW version has changed since initial value. Clearing cached data.\n");
            m_device->forget(nullptr);
        }
        firmware->GetFwFormattedVersion(&reading.version);
        DFU_TRACE(update_trace::kTag, update_trace::kDebug, "FW formatted version:%s\n",
                  reading.version.c_str());
        // An entity whose read fails is skipped, so m_fwEntities can hold fewer records than
        // fwEntityCount.
        for (unsigned index = 0; index < reading.entityCount; ++index) {
            int type = 0;
            std::string prefix;
            std::string version;
            std::string build;
            unsigned rdnf = 0;
            std::vector<devio::Byte> extra;
            if (!firmware->GetFwInfo(static_cast<int>(index), &type, &prefix, &version, &build, &rdnf, &extra,
                                     devio::Cached::Yes)) {
                continue;
            }
            DFU_FWINFO entity{};
            entity.type = type;
            // The record is zeroed and at most size - 1 bytes are copied, so the prefix stays
            // NUL-terminated.
            std::strncpy(entity.prefix, prefix.c_str(), sizeof entity.prefix - 1);
            entity.version = c_devio_device_detail::hex16(version);
            entity.build = c_devio_device_detail::hex16(build);
            entity.rdnf = static_cast<std::int32_t>(rdnf);
            reading.entities.push_back(entity);
            DFU_TRACE(update_trace::kTag, update_trace::kDebug,
                      "FW entity info -- type:%d, prefix:%s, version:%#x, build:%#x, rdnf:%d\n", entity.type,
                      entity.prefix, entity.version, entity.build, entity.rdnf);
        }
        keep(reading);
        return true;
    }
    // A receiver without the 0x0003 feature is read through the receiver interface instead.
    if (auto receiver = std::dynamic_pointer_cast<devio::IReceiver>(m_device)) {
        readReceiverUnitId(*receiver, reading);
        const bool read = readReceiverEntities(*receiver, reading);
        keep(reading);
        return read;
    }
    // With neither interface only the version text is cleared. The count and entities kept from
    // earlier remain.
    std::lock_guard lock(m_mutex);
    m_devInfo.fwVersion[0] = '\0';
    return false;
}

// Commits the whole reading under one lock, so a reader sees either the old set or the new one and
// never a mix.
void cDevioDevice::keep(const FirmwareReading& reading) {
    std::lock_guard lock(m_mutex);
    m_devInfo.fwEntityCount = reading.entityCount;
    m_devInfo.unitId = reading.unitId;
    c_devio_device_detail::copy_text(m_devInfo.fwVersion, reading.version);
    m_fwEntities = reading.entities;
}

// The unit id is taken from the second half of the receiver's unique id: its hexadecimal pairs,
// least significant first.
void cDevioDevice::readReceiverUnitId(devio::IReceiver& receiver, FirmwareReading& reading) {
    std::vector<devio::Byte> identifier;
    // A failed or empty read leaves the unit id that was kept before.
    if (!receiver.read_unique_identifier(&identifier)) {
        return;
    }
    if (identifier.empty()) {
        DFU_TRACE(update_trace::kTag, update_trace::kWarning, "Retrieved unique id is empty.\n");
        return;
    }
    // The identifier's bytes are read as hexadecimal characters. "ABCD1234" gives the half "1234"
    // and the pairs 0x12 and 0x34, so the unit is 0x12 + (0x34 << 8) = 0x3412. Padding an odd half
    // with NUL turns "123" into 0x12 and 3, which is 0x0312. A fifth pair wraps around and is
    // added at shift 0 again.
    std::string half(identifier.begin() + static_cast<std::ptrdiff_t>(identifier.size() / 2), identifier.end());
    if (half.size() % 2 != 0) {
        half.push_back('\0');
    }
    std::uint32_t unit = 0;
    for (std::size_t i = 0; i * 2 < half.size(); ++i) {
        const char pair[3] = {half[i * 2], half[i * 2 + 1], '\0'};
        const auto value = static_cast<std::uint32_t>(std::strtoul(pair, nullptr, 16));
        unit += value << (8 * (i % 4));
    }
    reading.unitId = unit;
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Decoded unit id from unique id: %#x\n", unit);
}

// Reads entities 0, 1, 2 and so on until the first failed read or the limit of 256. The number
// read becomes the count, and the result is false when even entity 0 fails.
bool cDevioDevice::readReceiverEntities(devio::IReceiver& receiver, FirmwareReading& reading) {
    int entity = 0;
    for (; entity < c_devio_device_detail::kReceiverEntityLimit; ++entity) {
        const auto info = devio::get_and_catch(receiver.read_fw_info(entity));
        if (devio::errcode != devio::ErrorCode::Success) {
            break;
        }
        DFU_FWINFO record{};
        record.version = static_cast<std::uint16_t>((info.major << 8) | info.minor);
        record.build = static_cast<std::uint16_t>(info.build);
        // Type 0 is labelled "MPR" and type 1 "BL". Any other type gets an empty prefix.
        const char* prefix = info.type == 0 ? "MPR" : info.type == 1 ? "BL" : "";
        c_devio_device_detail::copy_text(record.prefix, prefix);
        reading.entities.push_back(record);
        if (info.type == 0) {
            // Only the type 0 entity sets the version text. With major 0x12, minor 0x05 and build
            // 0x30 the record holds version 0x1205 and the text is "12.5.30". snprintf cuts the
            // text to fit the field.
            char version[DFU_TEXT_FIELD];
            std::snprintf(version, sizeof version, "%x.%x.%x", static_cast<unsigned>(info.major),
                          static_cast<unsigned>(info.minor), static_cast<unsigned>(info.build));
            reading.version = version;
        }
    }
    reading.entityCount = static_cast<std::uint32_t>(entity);
    return entity != 0;
}

// --- battery ---------------------------------------------------------------------------------------

bool cDevioDevice::IsBatteryCritical() {
    // A device without the battery feature is never held back for its battery.
    auto battery = m_device->feature<devio::IFeature1000BatteryUnifiedLevelStatus>();
    if (!battery) {
        return false;
    }
    short levels = 0;
    short flags = 0;
    unsigned life = 0;
    unsigned critical = 0;
    short level = 0;
    short next = 0;
    short status = 0;
    const bool capability = battery->GetBatteryCapability(&levels, &flags, &life, &critical);
    const bool levelStatus = battery->GetBatteryLevelStatus(&level, &next, &status);
    // A positive status, or either read failing, counts as not critical, so the update may go on.
    if (status > 0 || !capability || !levelStatus) {
        return false;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo,
              "Device %p current battery level:%d, critical level:%u\n", static_cast<void*>(this), level,
              critical);
    // The level is critical when it is at or below the critical level: a level of 10 against a
    // critical level of 10 blocks the update.
    return static_cast<short>(critical) >= level;
}

// --- bootloader entry --------------------------------------------------------------------------------

void cDevioDevice::reportError(std::uint32_t type, std::uint32_t code) {
    // The error is put down to the image now selected. Any selection other than the main image
    // counts as the softdevice.
    const int status = m_currFWData == &m_mainFWData ? DFU_UPDATE_MAINAPP_ERROR : DFU_UPDATE_SOFTDEVICE_ERROR;
    cClient::Instance().UpdateDeviceStatus(shared_from_this(), DFU_EVENT_UPDATE_STATUS, status,
                                           DFU_ERROR_INFO{type, code});
}

// Makes the library describe the device as it is now, and looks for the DFU feature again.
void cDevioDevice::rediscover() {
    // Blocks the calling thread for about a second. It then refreshes m_f00d0 and the record's
    // bootloader flag from the features found anew.
    m_device->forget(nullptr);
    platform::sleep_for(c_devio_device_detail::kRediscoveryPause, "rediscovery pause");
    m_device->features();
    m_f00d0 = m_device->feature<devio::IFeature00d0DFU>();
    std::lock_guard lock(m_mutex);
    m_devInfo.isBootloader = m_f00d0 != nullptr;
}

// The first kind of control the device offers decides the path, in this order: receiver, 0xC1,
// 0xC2, 0xC3. Only the 0xC3 path checks the device's answers.
DFU_STATUS cDevioDevice::EnterBootloaderMode() {
    std::lock_guard transfer(m_transferMutex);
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device %p entering bootloader mode\n",
              static_cast<void*>(this));
    if (auto receiver = std::dynamic_pointer_cast<devio::IReceiver>(m_device)) {
        // The result of the receiver's DFU control is not checked. The receiver path always
        // reports that the receiver is in DFU.
        devio::get_and_catch(receiver->set_dfu_control(
            true, std::vector<devio::Byte>(std::begin(kReceiverGuardCode), std::end(kReceiverGuardCode))));
        return DFU_STATUS_RECEIVER_IN_DFU;
    }
    if (auto control = m_device->feature<devio::IFeature00c1DFUControl>()) {
        // The device needs a power cycle before its bootloader appears, and the call's result is
        // not checked.
        control->SetDFUControl(true, 0, 0, 0);
        return DFU_STATUS_POWER_CYCLE_REQUIRED;
    }
    if (auto control = m_device->feature<devio::IFeature00c2DFUControl>()) {
        control->startDFU(true, 0);
        // The device switches by itself. Over Bluetooth LE the caller is told to wait for the
        // bootloader to reconnect, and elsewhere the transfer can start now.
        rediscover();
        return m_device->getBusType() == devio::BusType::Ble ? DFU_STATUS_WAIT_BLE_BOOTLOADER : DFU_STATUS_OK;
    }
    if (auto control = m_device->feature<devio::IFeature00c3DFUControl>()) {
        // Subscribes before setting control, so the 0xC3 feature's events reach this object from
        // the start.
        devio::Subscriber<devio::IIFeature00c3DFUControl::Events>::subscribe(
            std::static_pointer_cast<devio::Producer<devio::IIFeature00c3DFUControl::Events>>(control), deliveries());
        devio::Byte timeout = 0;
        devio::IIFeature00c3DFUControl::ActionType action{};
        // The timeout is read in seconds, as the later multiplication by 1000 shows, together with
        // the action the device will take.
        if (!control->getDfuControl(nullptr, nullptr, &timeout, &action, nullptr)) {
            DFU_TRACE(update_trace::kTag, update_trace::kError,
                      "Error: failed to read feature 0xc3 DFU control.\n");
            return DFU_STATUS_FAILED;
        }
        if (!control->setDfuControl(true, 0)) {
            DFU_TRACE(update_trace::kTag, update_trace::kError,
                      "Error: failed to set feature 0xc3 DFU control. Devio error:%d.\n",
                      static_cast<int>(devio::errcode));
            return DFU_STATUS_FAILED;
        }
        const int actionType = static_cast<int>(action);
        if (actionType == c_devio_device_detail::kPowerCycleAction) {
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "0xc3 DFU control set. Timeout: %d, action type: %d.\n", timeout, actionType);
            DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                      "Creating backup timer in case 0xc3 DFU timeout fails to timeout.\n");
            m_waitingForBootloader = true;
            // Backup in case the device's own timeout never fires. When it expires, onTimerEvent
            // fails the transfer.
            m_bootloaderTimer->start(timeout * 1000 + c_devio_device_detail::kBootloaderMarginMs);
            return DFU_STATUS_POWER_CYCLE_WITH_TIMEOUT;
        }
        if (actionType == c_devio_device_detail::kSelfSwitchAction) {
            rediscover();
            return DFU_STATUS_OK;
        }
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Error: Unsupported 0xc3 DFU control action type %d.\n", actionType);
        return DFU_STATUS_FAILED;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Error: device %p lacks f00c1, f00c2, and f00c3\n",
              static_cast<void*>(this));
    reportError(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_NO_DFU_CONTROL);
    return DFU_STATUS_FAILED;
}

// Restarts the entity named by header byte 0, or all of them when allEntities is set.
// m_restartingEntity marks the restart as under way until onConnect clears it, and endOnRemoval
// reads it.
DFU_STATUS cDevioDevice::RestartDevice(bool allEntities) {
    std::lock_guard transfer(m_transferMutex);
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device %p restarting\n", static_cast<void*>(this));
    if (!m_f00d0) {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Error: device %p lacks f00d0\n",
                  static_cast<void*>(this));
        reportError(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_NO_DFU_FEATURE);
        return DFU_STATUS_FAILED;
    }
    int entity = m_restartEntity;
    if (allEntities) {
        entity = c_devio_device_detail::kAllEntities;
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Restarting all entities\n");
    } else {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Restarting with entity %d\n", entity);
    }
    m_restartingEntity = std::make_unique<unsigned>(static_cast<unsigned>(entity));
    m_f00d0->Restart(entity);
    return DFU_STATUS_OK;
}

DFU_STATUS cDevioDevice::CancelDeviceUpdate() {
    // Runs under asCaller, so a cancel never overlaps a removal or a running setup.
    return asCaller([this] { return cancelDeviceUpdate(); });
}

DFU_STATUS cDevioDevice::cancelDeviceUpdate() {
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device %p cancel DFU update (if possible)\n",
              static_cast<void*>(this));
    // The first control feature found is switched off, and its answer is not checked.
    if (auto control = m_device->feature<devio::IFeature00c1DFUControl>()) {
        control->SetDFUControl(false, 0, 0, 0);
    } else if (auto control = m_device->feature<devio::IFeature00c2DFUControl>()) {
        control->startDFU(false, 0);
    } else if (auto control = m_device->feature<devio::IFeature00c3DFUControl>()) {
        control->setDfuControl(false, 0);
    } else {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Error: device %p lacks both f00c1 and f00c2\n",
                  static_cast<void*>(this));
        return DFU_STATUS_FAILED;
    }
    bool bootloader = false;
    {
        std::lock_guard lock(m_mutex);
        bootloader = m_devInfo.isBootloader;
    }
    // If the device was in its bootloader, the library is made to describe it again so the record
    // and m_f00d0 follow it out of that mode.
    if (bootloader) {
        rediscover();
    }
    return DFU_STATUS_OK;
}

// --- events --------------------------------------------------------------------------------------------

void cDevioDevice::subscribeToDfuReports() {
    // Refreshed on every connect and firmware change. It becomes null when the feature is gone,
    // which later code reads as not in the bootloader.
    m_f00d0 = m_device->feature<devio::IFeature00d0DFU>();
    if (m_f00d0) {
        devio::Subscriber<devio::IIFeature00d0DFU::Report>::subscribe(
            std::static_pointer_cast<devio::Producer<devio::IIFeature00d0DFU::Report>>(m_f00d0), deliveries());
    }
}

void cDevioDevice::dumpDeviceInfo() {
    // Returns before taking the lock or building the JSON when logging is off.
    if (!dfu::GetLoggingEnabled()) {
        return;
    }
    nlohmann::json dump;
    {
        std::lock_guard lock(m_mutex);
        dump["m_devInfo.isConnected"] = m_devInfo.isConnected;
        dump["m_devInfo.isBootloader"] = m_devInfo.isBootloader;
        dump["m_devInfo.pid"] = m_devInfo.pid;
        dump["m_devInfo.modelId"] = m_devInfo.modelId;
        dump["m_devInfo.deviceName"] =
            std::string(m_devInfo.deviceName, strnlen(m_devInfo.deviceName, sizeof m_devInfo.deviceName));
    }
    // Invalid UTF-8 in the device name is replaced rather than making dump throw.
    const std::string text = dump.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "Dumping device info: %s\n", text.c_str());
}

// Subscribes for reports, ends any restart under way, reads the device without m_mutex and then
// commits what it read. Next it reads the firmware entities, tells the client and resumes a
// transfer waiting for its bootloader.
void cDevioDevice::onConnect(std::shared_ptr<devio::IDevice>, bool) {
    std::lock_guard transfer(m_transferMutex);
    if (m_retired) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device %p has pid %#x\n", static_cast<void*>(this),
              static_cast<unsigned>(m_device->pid()));
    subscribeToDfuReports();
    // A connect ends an entity restart, so a later removal is no longer taken as part of it.
    if (m_restartingEntity) {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "FW Entity %d restarted for device %p.\n",
                  static_cast<int>(*m_restartingEntity), static_cast<void*>(this));
        m_restartingEntity.reset();
    }
    const bool connected = m_device->connected();
    const auto pid = static_cast<std::uint32_t>(m_device->pid());
    const std::uint32_t model = GetModelId(m_device);
    const std::string name = GetDeviceName(true);
    std::int32_t timeout = -1;
    bool timeoutRead = false;
    // The timeout is written only when the 0xC3 feature answers, so otherwise the record keeps its
    // earlier value, -1 at first.
    if (auto control = m_device->feature<devio::IFeature00c3DFUControl>()) {
        devio::Byte byte = 0;
        if (control->getDfuControl(nullptr, nullptr, &byte, nullptr, nullptr)) {
            timeout = byte;
            timeoutRead = true;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_devInfo.isConnected = connected;
        m_devInfo.isBootloader = m_f00d0 != nullptr;
        m_devInfo.pid = pid;
        m_devInfo.modelId = model;
        c_devio_device_detail::copy_text(m_devInfo.deviceName, name);
        if (timeoutRead) {
            m_devInfo.dfuControlTimeout = timeout;
        }
    }
    dumpDeviceInfo();
    // Without firmware info the client hears of no connect and a waiting transfer is not resumed.
    if (!PopulateDeviceFwInfo()) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Failed to retrieve firmware info for device %p.\n", static_cast<void*>(this));
        return;
    }
    cClient::Instance().UpdateDeviceStatus(shared_from_this(), DFU_EVENT_CONNECT, 0);
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "m_waitingForBootloader: %d\n",
              m_waitingForBootloader);
    // Acts only when a transfer is waiting and the 0x00D0 feature is now present.
    bootloaderArrived();
}

// Only the record's connection flag changes, and the client is told. Transfer state and timers
// stay as they are.
void cDevioDevice::onDisconnect(std::shared_ptr<devio::IDevice>) {
    std::lock_guard transfer(m_transferMutex);
    if (m_retired) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device %p has pid %#x\n", static_cast<void*>(this),
              static_cast<unsigned>(m_device->pid()));
    {
        std::lock_guard lock(m_mutex);
        m_devInfo.isConnected = false;
    }
    cClient::Instance().UpdateDeviceStatus(shared_from_this(), DFU_EVENT_DISCONNECT, 0);
}

// Unlike onConnect, this tells the client and tries to resume a waiting transfer even when reading
// the firmware info fails.
void cDevioDevice::onFirmwareChanged(std::shared_ptr<devio::IDevice>) {
    std::lock_guard transfer(m_transferMutex);
    if (m_retired) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Received onFirmwareChanged for device %p.\n",
              static_cast<void*>(this));
    subscribeToDfuReports();
    {
        std::lock_guard lock(m_mutex);
        m_devInfo.isBootloader = m_f00d0 != nullptr;
    }
    PopulateDeviceFwInfo();
    cClient::Instance().UpdateDeviceStatus(shared_from_this(), DFU_EVENT_FIRMWARE_CHANGED, 0);
    bootloaderArrived();
}

// --- the image transfer --------------------------------------------------------------------------------

void cDevioDevice::reportStatus(int status) {
    // Status events of the update go to the client with this object as their device.
    cClient::Instance().UpdateDeviceStatus(shared_from_this(), DFU_EVENT_UPDATE_STATUS, status);
}

void cDevioDevice::reportStart() {
    reportStatus(m_currFWData == &m_mainFWData ? DFU_UPDATE_MAINAPP_STARTED : DFU_UPDATE_SOFTDEVICE_STARTED);
}

void cDevioDevice::setLastUpdatedEntity(int entity) {
    std::lock_guard lock(m_mutex);
    m_devInfo.lastUpdatedEntity = entity;
}

std::uint32_t cDevioDevice::transport() {
    std::lock_guard lock(m_mutex);
    return m_devInfo.transport;
}

// Clears the transfer flag first, so later status reports for this transfer are ignored. Then it
// reports the error and the failure.
void cDevioDevice::failTransfer(std::uint32_t type, std::uint32_t code) {
    m_dfuInProgress = false;
    reportError(type, code);
    reportStatus(DFU_UPDATE_FAILED);
}

// Any other entity value returns false and leaves the selection unchanged.
bool cDevioDevice::ResetCurrFWDataToEntity(DevioFWEntity entity) {
    std::lock_guard transfer(m_transferMutex);
    switch (entity) {
    case FWEntity_Softdevice:
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Using FW Data for FWEntity_Softdevice\n");
        m_currFWData = &m_softdeviceFWData;
        return true;
    case FWEntity_MainApplication:
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Using FW Data for FWEntity_MainApplication\n");
        m_currFWData = &m_mainFWData;
        return true;
    }
    return false;
}

// Statuses 0 to 3 and 25 are not errors, while 4 to 24 and 26 upwards are. The statuses 5 and 6,
// which onDfuStatus treats as completions, therefore count as errors when they answer a start.
bool cDevioDevice::IsDfuError(devio::DfuStatus status) {
    return (status >= 4 && status <= c_devio_device_detail::kStatusLastError) ||
           status > c_devio_device_detail::kStatusWait;
}

bool cDevioDevice::StartDFU() {
    std::lock_guard transfer(m_transferMutex);
    // Refuses to start when no image is selected, when it is shorter than its header or when there
    // is no 0x00D0 feature. A softdevice image cleared as current is empty and fails here.
    if (!m_currFWData || m_currFWData->size() < c_devio_device_detail::kBlockSize || !m_f00d0) {
        return false;
    }
    const std::vector<devio::Byte> header(m_currFWData->begin(),
                                          m_currFWData->begin() + c_devio_device_detail::kBlockSize);
    // The header's first byte names the entity that RestartDevice restarts after this image.
    m_restartEntity = header[0];
    m_dfuInProgress = true;
    m_bytesSent = 0;
    // A fresh start resets the byte count and forgets any earlier restart.
    m_restartingEntity.reset();
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "Restart entity is %d.\n", m_restartEntity);
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "Starting DFU for device %p\n",
              static_cast<void*>(this));
    devio::DfuStatus status{};
    std::vector<devio::Byte> reply;
    const bool answered = m_f00d0->DfuStart(header, status, &reply);
    // A request for a packet must name it.
    const bool unnamedPacket = answered && status == c_devio_device_detail::kStatusSendPacket &&
                               reply.size() < c_devio_device_detail::kPacketNumberSize;
    if (!answered || IsDfuError(status) || unnamedPacket) {
        DFU_TRACE(update_trace::kTag, update_trace::kError, "Error: Failed to start DFU! status:%#x.\n",
                  static_cast<unsigned>(status));
        reportError(DEVIO_DFU_STATUS, status);
        return false;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "DFU started for device %p. status:%#x.\n",
              static_cast<void*>(this), static_cast<unsigned>(status));
    // The device will report when it is ready, and the wait is bounded by the wait-for-event
    // timer.
    if (status == c_devio_device_detail::kStatusWaitForEvent) {
        DFU_TRACE(update_trace::kTag, update_trace::kDebug, "Starting Wait For Event timer (%d milliseconds)",
                  c_devio_device_detail::kWaitForEventMs);
        m_waitingForEvent = true;
        m_waitForEventTimer->start(c_devio_device_detail::kWaitForEventMs);
        return true;
    }
    if (status == c_devio_device_detail::kStatusSendPacket) {
        // The first packet number comes big-endian from the reply: the bytes 00 00 01 02 give 258.
        const unsigned packet = (static_cast<unsigned>(reply[0]) << 24) | (static_cast<unsigned>(reply[1]) << 16) |
                                (static_cast<unsigned>(reply[2]) << 8) | static_cast<unsigned>(reply[3]);
        return SendNextPacket(packet);
    }
    // Other non-error answers leave the transfer waiting for status reports.
    return true;
}

bool cDevioDevice::SendNextPacket(unsigned int packet) {
    std::lock_guard transfer(m_transferMutex);
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "curPacketNunber: %d\n", packet);
    std::vector<devio::Byte> data;
    // Packet n lies at (n + 1) * 16, because the header takes block 0, so packet 0 is bytes 16 to
    // 31. The arithmetic is 64-bit so a large packet number cannot overflow the offset.
    const std::uint64_t offset = (static_cast<std::uint64_t>(packet) + 1) * c_devio_device_detail::kBlockSize;
    if (m_currFWData && offset + c_devio_device_detail::kBlockSize <= m_currFWData->size()) {
        const auto from = m_currFWData->begin() + static_cast<std::ptrdiff_t>(offset);
        data.assign(from, from + c_devio_device_detail::kBlockSize);
    } else {
        DFU_TRACE(update_trace::kTag, update_trace::kError, "SendNextPacket Error: next packet is empty!\n");
    }
    const std::size_t size = data.size();
    if (!m_f00d0 || !m_f00d0->DFUSendPacket(packet, std::move(data))) {
        DFU_TRACE(update_trace::kTag, update_trace::kInfo,
                  "SendNextPacket Error: m_f00d0->DFUSendPacket failed with packet %d\n", packet);
        failTransfer(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_SEND_FAILED);
        return false;
    }
    // Counts only the current image's bytes. StartDFU resets the count for each image.
    m_bytesSent += size;
    // Packets carry an image's data only, its header goes with the start: counted without their
    // headers, the images fill the scale to 100.
    const auto dataSize = [](const std::vector<std::uint8_t>& image) -> std::uint64_t {
        return image.size() > c_devio_device_detail::kBlockSize
                   ? image.size() - c_devio_device_detail::kBlockSize
                   : 0;
    };
    // For a softdevice of 16 + 160 bytes and a main image of 16 + 480 bytes, the total is 640.
    // During the main image the softdevice adds its 160, so after 32 main bytes progress is (160 +
    // 32) * 100 / 640 = 30. During the softdevice, 80 bytes give 12.
    const std::uint64_t softShare = m_currFWData == &m_softdeviceFWData ? 0 : dataSize(m_softdeviceFWData);
    const std::uint64_t total = dataSize(m_mainFWData) + dataSize(m_softdeviceFWData);
    const std::uint64_t percent = total == 0 ? 0 : std::min<std::uint64_t>((softShare + m_bytesSent) * 100 / total, 100);
    cClient::Instance().UpdateDeviceStatus(shared_from_this(), DFU_EVENT_PROGRESS, static_cast<int>(percent));
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "DFU progress: %d%%.\n", static_cast<int>(percent));
    // A status report for this packet stops the timer in onDfuStatus. Without one the transfer
    // fails after 15 seconds.
    m_packetTimer->start(c_devio_device_detail::kPacketTimeoutMs);
    return true;
}

// Runs on the executor for each status report. Bytes 0 to 3 of the payload carry the packet number
// and byte 4 the status.
void cDevioDevice::onDfuStatus(unsigned int packet, std::vector<devio::Byte> payload) {
    std::lock_guard transfer(m_transferMutex);
    if (m_retired) {
        return;
    }
    if (payload.size() <= c_devio_device_detail::kStatusAt) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Device %p - packetNumber: %d, a status report of %d bytes ignored.\n",
                  static_cast<void*>(this), packet, static_cast<int>(payload.size()));
        return;
    }
    const auto status = static_cast<devio::DfuStatus>(payload[c_devio_device_detail::kStatusAt]);
    DFU_TRACE(update_trace::kTag, update_trace::kDebug, "Device %p - packetNumber: %d, status: %#x\n",
              static_cast<void*>(this), packet, static_cast<unsigned>(status));
    // Statuses 3 and 25 only mean the device is still busy. They stop no timer, so the packet
    // timer keeps running.
    if (status == c_devio_device_detail::kStatusWaitForEvent ||
        status == c_devio_device_detail::kStatusWait) {
        return;
    }
    // Any other status ends a wait for an event.
    if (m_waitingForEvent) {
        m_waitingForEvent = false;
        m_waitForEventTimer->stop();
        DFU_TRACE(update_trace::kTag, update_trace::kDebug, "Wait For Event fullfilled.\n");
    }
    m_packetTimer->stop();
    // The timers are stopped even when no transfer is running, and the status is then ignored.
    if (!m_dfuInProgress) {
        return;
    }
    const bool softDevice = m_currFWData == &m_softdeviceFWData;
    switch (status) {
    case c_devio_device_detail::kStatusSendPacket:
        // The device names the packet it wants, so a repeated request resends the same block.
        SendNextPacket(packet);
        return;
    case c_devio_device_detail::kStatusImageDone:
    case c_devio_device_detail::kStatusImageDoneOther:
        // A device that keeps its object over the restart would never come back to an update
        // started again: it goes on to its main image as after a status 6.
        if (softDevice && !c_devio_device_detail::leavesOnRestart(transport())) {
            softDeviceComplete();
        } else {
            imageComplete();
        }
        return;
    case c_devio_device_detail::kStatusSoftDeviceDone:
        softDeviceComplete();
        return;
    // Every other status ends the transfer with that status as the error.
    default:
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Devio DFU status error %d at packetNumber %d\n",
                  static_cast<int>(status), packet);
        failTransfer(DEVIO_DFU_STATUS, status);
        return;
    }
}

// A finished main image restarts its entity and ends the whole update with success. A finished
// softdevice restarts its entity and keeps the transfer flag set, because endOnRemoval relies on
// that flag when the device leaves on restart.
void cDevioDevice::imageComplete() {
    const bool main = m_currFWData == &m_mainFWData;
    reportStatus(main ? DFU_UPDATE_MAINAPP_SUCCEEDED : DFU_UPDATE_SOFTDEVICE_SUCCEEDED);
    setLastUpdatedEntity(main ? c_devio_device_detail::kMainEntity
                              : c_devio_device_detail::kSoftDeviceEntity);
    RestartDevice(false);
    if (main) {
        m_dfuInProgress = false;
        reportStatus(DFU_UPDATE_SUCCEEDED);
    }
}

// Restarts every entity, selects the main image and waits for the bootloader to return. Over
// Bluetooth LE the client is asked to reconnect with no timer running; elsewhere a 10-second timer
// fails the transfer if nothing comes. m_dfuInProgress stays set throughout.
void cDevioDevice::softDeviceComplete() {
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Device %p Soft device update success\n",
              static_cast<void*>(this));
    reportStatus(DFU_UPDATE_SOFTDEVICE_SUCCEEDED);
    setLastUpdatedEntity(c_devio_device_detail::kSoftDeviceEntity);
    RestartDevice(true);
    ResetCurrFWDataToEntity(FWEntity_MainApplication);
    DFU_TRACE(update_trace::kTag, update_trace::kInfo,
              "Restarted device %p to BootLoader mode again for Main App update\n", static_cast<void*>(this));
    m_waitingForBootloader = true;
    if (m_device->getBusType() == devio::BusType::Ble) {
        reportStatus(DFU_UPDATE_WAIT_BLE_BOOTLOADER);
    } else {
        m_bootloaderTimer->start(c_devio_device_detail::kSoftDeviceBootloaderTimeoutMs);
    }
}

// Called from onConnect and onFirmwareChanged with m_transferMutex held. It starts the transfer
// once the awaited bootloader offers the 0x00D0 feature.
void cDevioDevice::bootloaderArrived() {
    if (!m_waitingForBootloader || !m_f00d0) {
        return;
    }
    m_waitingForBootloader = false;
    m_bootloaderTimer->stop();
    DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Bootloader connected for device %p, starting DFU.\n",
              static_cast<void*>(this));
    reportStatus(DFU_UPDATE_BOOTLOADER_ARRIVED);
    reportStart();
    // Reports the start as initiated only for a first entry into the bootloader, not for the main
    // image that follows a softdevice.
    if (!m_dfuInProgress) {
        reportStatus(DFU_UPDATE_INITIATED);
    }
    // A failed start does not end the update at once: a cooldown tries again later.
    if (!StartDFU()) {
        EnterCooldown(nullptr);
    }
}

// Each cooldown uses up one attempt, and the count of attempts lives in a member. A request made
// while a cooldown is running is ignored. With no attempts left the update fails, and an error is
// reported only when one is given.
void cDevioDevice::EnterCooldown(std::unique_ptr<DFU_ERROR_INFO> error) {
    std::lock_guard transfer(m_transferMutex);
    if (m_cooldownInProgress) {
        DFU_TRACE(update_trace::kTag, update_trace::kError,
                  "Ignoring request to enter cooldown; cooldown already in progress.\n");
        return;
    }
    if (m_cooldownAttempts > 0) {
        --m_cooldownAttempts;
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "Entering cooldown. Cooldown timeout is %d ms.\n",
                  c_devio_device_detail::kCooldownMs);
        m_cooldownInProgress = true;
        m_cooldownTimer->start(c_devio_device_detail::kCooldownMs);
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kError,
              "Exhausted the number of cooldown attempts. DFU has failed.\n");
    m_dfuInProgress = false;
    if (error) {
        reportError(error->errorType, error->errorCode);
    }
    reportStatus(DFU_UPDATE_FAILED);
}

void cDevioDevice::onTimerEvent(int id) {
    std::lock_guard transfer(m_transferMutex);
    if (m_retired) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kInfo,
              "cDevioDevice::onTimerEvent timeout (%d) for device %p\n", id, static_cast<void*>(this));
    switch (id) {
    // No status came for the last packet in time.
    case kPacketTimer:
        failTransfer(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_TIMEOUT);
        return;
    // The bootloader never came back, whether after a 0xC3 power cycle or after a softdevice
    // image.
    case kBootloaderTimer:
        m_waitingForBootloader = false;
        failTransfer(DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_BOOTLOADER_TIMEOUT);
        return;
    // Wait-for-event expiry goes through cooldown, which may retry the start and reports a timeout
    // only once the attempts run out.
    case kWaitForEventTimer:
        m_waitingForEvent = false;
        EnterCooldown(std::make_unique<DFU_ERROR_INFO>(DFU_ERROR_INFO{DEVIO_DEVICE_ERROR, DFU_DEVICE_ERROR_TIMEOUT}));
        return;
    // Cooldown over: the start is tried again, and a refused start enters the next cooldown.
    case kCooldownTimer:
        m_cooldownInProgress = false;
        DFU_TRACE(update_trace::kTag, update_trace::kInfo, "%d ms cooldown elapsed. Restarting DFU.\n",
                  c_devio_device_detail::kCooldownMs);
        if (!StartDFU()) {
            EnterCooldown(nullptr);
        }
        return;
    default:
        return;
    }
}

// Ends both the transfer and any bootloader wait and stops the backup timer, so a late bootloader
// cannot restart the update. Only the failure status is reported, with no error details.
void cDevioDevice::onDfuTimeoutEvent() {
    std::lock_guard transfer(m_transferMutex);
    if (m_retired) {
        return;
    }
    DFU_TRACE(update_trace::kTag, update_trace::kError, "Error: device %p DFU control timeout.\n",
              static_cast<void*>(this));
    m_dfuInProgress = false;
    m_waitingForBootloader = false;
    m_bootloaderTimer->stop();
    reportStatus(DFU_UPDATE_FAILED);
}
