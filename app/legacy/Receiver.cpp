/*
 * Drives a receiver through HID++ 1.0 registers at index 0xFF. Scan reads how many devices are
 * paired, records them as expected both here and with the enumerator, and, while any are expected,
 * starts a one-second timer that repeats the scan up to three times. Each connection notification
 * from an expected device counts it off. When the last one arrives, or when none were expected,
 * the activity poller thread starts. That thread turns changes in the activity register into
 * user-activity events per pairing slot. The destructor settles any arrivals still outstanding,
 * cancels the timer and stops the poller, in that order.
 */
#include "app/legacy/Receiver.h"

#include <chrono>
#include <cstdio>

#include "app/legacy/DFU.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/ReportBytes.h"
#include "app/legacy/WirelessDevice.h"
#include "platform/utilkit/ThreadStart.h"

namespace legacy {

namespace receiver_detail {

using namespace std::chrono_literals;

constexpr std::uint8_t kRegConnectionState = 0x00;
constexpr std::uint8_t kRegConnections = 0x02;
constexpr std::uint8_t kRegLock = 0xB2;
constexpr std::uint8_t kRegActivity = 0xB3;
constexpr std::uint8_t kRegIdentity = 0xB5;
constexpr std::uint8_t kIdentitySerial = 0x03;
constexpr std::uint8_t kConnectionNotification = 0x41;
constexpr std::uint8_t kDisconnectionNotification = 0x40;
constexpr std::uint8_t kBatteryNotification = 0x07;      // register 0x07 layout
constexpr std::uint8_t kBatteryLevelNotification = 0x0D; // register 0x0D layout
constexpr std::uint8_t kDeviceResetNotification = 0x4B;
constexpr int kBatteryKind = 0;
constexpr int kBatteryLevelKind = 1;
constexpr std::size_t kNotificationData = 3; // the parameters' first byte
constexpr std::size_t kEventReason = 6;      // of a wireless-status event
constexpr std::uint8_t kEventReasonReset = 1;
// Open's limit: the open duration is written as one byte, and 0 closes the lock instead.
constexpr unsigned kLongestOpenSeconds = 254;
constexpr int kRescans = 3;
constexpr auto kRetryPeriod = 1000ms;
// The poller waits this long before it reads its first activity baseline.
constexpr unsigned kPollerSettleMs = 1000;
constexpr std::size_t kActivityBytes = 16;
constexpr int kPairingSlots = 6;

// OnLockStateChange turns these reasons into pairing-status values: timeout becomes 1 (unless Open
// closed the lock itself), 2 becomes 2, and 3 becomes 0.
enum LockReason : std::uint8_t { kLockTimeout = 1, kLockReason2 = 2, kLockReason3 = 3 };

CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

} // namespace receiver_detail

// The stop event is created unsignalled and auto-resetting, so each signal releases one wait of
// the poller.
CReceiver::CReceiver(devio::IOHIDDeviceRef device, ML_WIRELESSTYPE wirelessType)
    : CHPPDevice(std::move(device)), m_wirelessType(wirelessType), m_pollerStop(neosmart::CreateEvent(false, false)) {
    Update([&](ML_DEVICEINFO& info) {
        info.DevType = ML_DEVTYPE_RECEIVER;
        info.RadioType = wirelessType;
    });
}

CReceiver::~CReceiver() {
    // Exchanging the count to 0 first means a racing arrival finds nothing left to count off, so
    // each outstanding device is completed with the enumerator exactly once.
    for (int expected = m_expected.exchange(0); expected > 0; --expected) {
        receiver_detail::enumerator().CompleteDeviceArrival();
    }
    CancelRetryTimer();
    Stop();
}

int CReceiver::Init(const HID_DeviceInfo* info) {
    SetIdentity(info, MakeName());
    Update([](ML_DEVICEINFO& record) { record.Flags = kReceiverFlags; });
    return 1;
}

int CReceiver::Start() {
    // When the transport cannot start, nothing is read and the device is not started.
    if (HPPStart() == 0) {
        return 0;
    }
    if (ReadsSerialNumber()) {
        ReadSerialNumber();
    }
    // The repository refresh only happens once enumeration is already over, that is, for a
    // receiver that shows up later.
    if (receiver_detail::enumerator().Enumerated()) {
        Singleton<CDFU>::Instance().DoRepositoryRefresh();
    }
    GetFirmwareVersion();
    SetDFUStatus(ML_DFU_UPTODATE);
    return CDevice::Start();
}

void CReceiver::Stop() {
    HPPStop();
    // A period of 0 stops the poller thread and joins it before the base class stops.
    ScanActivity(0);
    CDevice::Stop();
}

void CReceiver::ReadSerialNumber() {
    // The first byte, 0x03, selects the serial-number record of the identity register. If the read
    // fails, the SN field is left unchanged.
    std::uint8_t buffer[receiver_detail::kActivityBytes] = {receiver_detail::kIdentitySerial};
    if (GetRegister(receiver_detail::kRegIdentity, receiver_detail::kActivityBytes, buffer, nullptr) !=
        ML_SUCCESS) {
        return;
    }
    char serial[16];
    // Bytes 1 to 4 become eight hex digits; for example 12 34 AB CD gives "1234ABCD".
    std::snprintf(serial, sizeof serial, "%02X%02X%02X%02X", buffer[1], buffer[2], buffer[3], buffer[4]);
    Update([&](ML_DEVICEINFO& info) { CopyField(info.SN, serial); });
}

ML_STATUS CReceiver::GetRegister(std::uint8_t reg, std::uint8_t length, std::uint8_t* data, HPP_STATUS* out) {
    // Every register access goes to the receiver's own index, 0xFF, with a 3000 ms timeout. The
    // raw HPP status is handed back on request, and the converted status is returned.
    const HPP_STATUS status = CHPPDevice::GetRegister(kReceiverIndex, reg, length, data, kRegisterTimeoutMs);
    if (out != nullptr) {
        *out = status;
    }
    return HPPStatusToMLStatus(status);
}

ML_STATUS CReceiver::SetRegister(std::uint8_t reg, std::uint8_t length, const std::uint8_t* data, HPP_STATUS* out) {
    const HPP_STATUS status = CHPPDevice::SetRegister(kReceiverIndex, reg, length, data, kRegisterTimeoutMs);
    if (out != nullptr) {
        *out = status;
    }
    return HPPStatusToMLStatus(status);
}

bool CReceiver::IsTag(long kind, std::uint64_t value) {
    // A value of 0 never matches either kind of tag.
    if (value == 0) {
        return false;
    }
    if (kind == kTagCollection) {
        return IsIOHIDCollection(value);
    }
    if (kind == kTagHidDevice) {
        return HidDeviceTag(Device()) == value;
    }
    return false;
}

FirmwareVersion CReceiver::GetFirmwareVersion() {
    return ReadRegisterFirmwareVersion();
}

ML_STATUS CReceiver::Open(unsigned timeoutSeconds) {
    if (timeoutSeconds > receiver_detail::kLongestOpenSeconds) {
        return ML_INVALID_PARAM;
    }
    // Remembers whether this call closes the lock, so that the timeout reason in the next lock
    // notification is not reported as a pairing result.
    m_lockClosedByUs = timeoutSeconds == 0;
    return WriteLock(timeoutSeconds);
}

ML_STATUS CReceiver::WriteLock(unsigned timeoutSeconds) {
    const std::uint8_t close[3] = {0x02, 0x00, 0x00};
    // For example, opening for 30 seconds writes 01 00 1E; closing writes 02 00 00.
    const std::uint8_t open[3] = {0x01, 0x00, static_cast<std::uint8_t>(timeoutSeconds)};
    return SetRegister(receiver_detail::kRegLock, 3, timeoutSeconds == 0 ? close : open, nullptr);
}

ML_STATUS CReceiver::Scan() {
    std::uint8_t state[3] = {0, 0, 0};
    if (GetRegister(receiver_detail::kRegConnectionState, 3, state, nullptr) != ML_SUCCESS) {
        // If the connection state cannot be read, 00 01 00 is written instead; otherwise the read
        // value is written back with bit 0 of byte 1 set.
        state[0] = 0x00;
        state[1] = 0x01;
        state[2] = 0x00;
    } else {
        state[1] |= 0x01;
    }
    if (const ML_STATUS status = SetRegister(receiver_detail::kRegConnectionState, 3, state, nullptr);
        status != ML_SUCCESS) {
        return status;
    }
    std::uint8_t connections[3] = {0, 0, 0};
    if (const ML_STATUS status = GetRegister(receiver_detail::kRegConnections, 3, connections, nullptr);
        status != ML_SUCCESS) {
        return status;
    }
    // Byte 1 of the connections register is the number of paired devices. Each scan, rescans
    // included, stores this count afresh as the number still expected.
    const int count = connections[1];
    m_expected = count;
    receiver_detail::enumerator().AddPendingDevices(count);
    // With no device to wait for, no arrival will start the poller, so it is started here.
    if (count == 0) {
        ScanActivity(receiver_detail::enumerator().ScanPeriod());
        return ML_SUCCESS;
    }
    StartRetryTimer();
    const std::uint8_t announce[3] = {0x02, 0x00, 0x00};
    return SetRegister(receiver_detail::kRegConnections, 3, announce, nullptr);
}

void CReceiver::StartRetryTimer() {
    std::lock_guard lock(m_timerLock);
    // Only one timer exists at a time; a second call while one is running does nothing.
    if (m_timer) {
        return;
    }
    const auto loop = devio::MacOSAbstractionLayer().CFRunLoopGetCurrent();
    const ML_HANDLE handle = Handle();
    // The callback captures the handle rather than this, so a tick after the receiver has left the
    // enumerator finds no device and does nothing.
    m_timer = loop->add_timer(receiver_detail::kRetryPeriod, receiver_detail::kRetryPeriod,
                              [handle] { TimerCallBack(handle); });
    m_timerLoop = loop;
}

void CReceiver::CancelRetryTimer() {
    std::lock_guard lock(m_timerLock);
    if (m_timer) {
        // If the run loop is already gone, the timer is simply forgotten.
        if (const auto loop = m_timerLoop.lock()) {
            loop->cancel_timer(*m_timer);
        }
        m_timer.reset();
    }
    // Resetting the count lets a later timer make three fresh rescans.
    m_retryCount = 0;
}

void CReceiver::TimerCallBack(ML_HANDLE handle) {
    CDevice* device = receiver_detail::enumerator().GetDevice(handle);
    if (device == nullptr) {
        return;
    }
    // The device is released after use on every path, matching the GetDevice lookup.
    if (auto* receiver = dynamic_cast<CReceiver*>(device)) {
        receiver->RetryReceiverScan();
    }
    receiver_detail::enumerator().ReleaseDevice(device);
}

void CReceiver::RetryReceiverScan() {
    {
        std::lock_guard lock(m_timerLock);
        // After three counted rescans the timer keeps firing but each tick returns here without
        // effect. For example, if two devices never arrive, the ticks at one, two and three
        // seconds rescan and later ticks do nothing.
        if (m_retryCount >= receiver_detail::kRescans) {
            return; // the timer ticks on without effect
        }
        // A rescan is only counted while devices are still expected; once none are, the timer is
        // cancelled instead.
        if (m_expected > 0) {
            ++m_retryCount;
        }
    }
    if (m_expected > 0) {
        Scan();
    } else {
        CancelRetryTimer();
    }
}

void CReceiver::ScanActivity(unsigned periodMs) {
    std::lock_guard lock(m_pollerLock);
    if (periodMs != 0) {
        // The period is stored even while the thread runs, because every wait of the poller reads
        // it afresh.
        m_scanPeriod = periodMs;
        if (!m_poller.joinable()) {
            // Clearing the event first stops an earlier stop signal from ending the new thread at
            // once.
            neosmart::ResetEvent(m_pollerStop);
            m_poller = std::thread([this] { Poll(); });
        }
        return;
    }
    if (m_poller.joinable()) {
        neosmart::SetEvent(m_pollerStop);
        platform::join_in_destructor(m_poller, "A receiver's poller");
    }
}

void CReceiver::Poll() {
    bool active[receiver_detail::kPairingSlots] = {};
    std::uint8_t baseline[receiver_detail::kActivityBytes] = {};
    // WaitForEvent returns 0 when the stop event is signalled, so a stop during the settle time
    // ends the thread before the first read.
    if (neosmart::WaitForEvent(m_pollerStop, receiver_detail::kPollerSettleMs) == 0) {
        return;
    }
    if (GetRegister(receiver_detail::kRegActivity, receiver_detail::kActivityBytes, baseline, nullptr) !=
        ML_SUCCESS) {
        // If no baseline can be read, the poller ends and reports nothing.
        return;
    }
    while (neosmart::WaitForEvent(m_pollerStop, m_scanPeriod) != 0) {
        PollRound(baseline, active);
    }
    // On stop, each slot still marked active gets a closing activity event with parameter 0.
    for (int slot = 1; slot <= receiver_detail::kPairingSlots; ++slot) {
        const ML_HANDLE device = receiver_detail::enumerator().FindDevice(Handle(), slot);
        if (active[slot - 1] && device != 0) {
            receiver_detail::enumerator().Signal(ML_EVENT_USER_ACTIVITY, device, 0);
        }
    }
}

void CReceiver::PollRound(std::uint8_t (&baseline)[receiver_detail::kActivityBytes],
                          bool (&active)[receiver_detail::kPairingSlots]) {
    std::uint8_t reading[receiver_detail::kActivityBytes] = {};
    if (GetRegister(receiver_detail::kRegActivity, receiver_detail::kActivityBytes, reading, nullptr) !=
        ML_SUCCESS) {
        return;
    }
    // Slot n is compared using byte n-1 of the register. Slots with no known device are skipped
    // and keep their state.
    for (int slot = 1; slot <= receiver_detail::kPairingSlots; ++slot) {
        const ML_HANDLE device = receiver_detail::enumerator().FindDevice(Handle(), slot);
        if (device == 0) {
            continue;
        }
        // A slot reports 1 when its byte first changes and 0 on the first round it stays the same.
        // For example, slot 2 going from 5 to 7 signals 1, and 7 then 7 signals 0.
        const bool changed = reading[slot - 1] != baseline[slot - 1];
        if (!changed && active[slot - 1]) {
            receiver_detail::enumerator().Signal(ML_EVENT_USER_ACTIVITY, device, 0);
            active[slot - 1] = false;
        } else if (changed && !active[slot - 1]) {
            receiver_detail::enumerator().Signal(ML_EVENT_USER_ACTIVITY, device, 1);
            active[slot - 1] = true;
        }
    }
    // The baseline is replaced each round, so a change always means a change since the last round.
    // A failed read keeps both the baseline and the active flags.
    std::copy(std::begin(reading), std::end(reading), std::begin(baseline));
}

void CReceiver::ProcessSpontaneous(const std::uint8_t* report, std::size_t length) {
    // Notifications are ignored until Start has run.
    if (!Started()) {
        return;
    }
    const ReportBytes bytes(report, length);
    const std::uint8_t index = bytes[1];
    const std::uint8_t notification = bytes[2];
    if (notification == receiver_detail::kConnectionNotification) {
        std::uint8_t record[4] = {bytes[3], bytes[4], bytes[5], bytes[6]};
        OnDeviceArrival(index, record);
        // Rescans announce devices again: only an arrival this receiver still expects counts.
        int expected = m_expected;
        // Counts the arrival off only while the count is positive. Afterwards `expected` holds the
        // value before the decrement, and the loop retries when another thread changed the count
        // first.
        while (expected > 0 && !m_expected.compare_exchange_weak(expected, expected - 1)) {
        }
        if (expected > 0) {
            receiver_detail::enumerator().CompleteDeviceArrival();
            // A value of 1 before the decrement means this was the last expected device, so the
            // poller starts now.
            if (expected == 1) {
                ScanActivity(receiver_detail::enumerator().ScanPeriod());
            }
        }
    } else if (notification == receiver_detail::kDisconnectionNotification && HandlesDisconnection()) {
        OnDeviceRemoval(index);
    } else if (notification == LockStateNotification()) {
        // Bit 0 of byte 3 tells whether the lock is open; byte 4 holds the reason.
        OnLockStateChange((bytes[3] & 0x01) != 0, bytes[4]);
    } else if ((notification == receiver_detail::kBatteryNotification ||
                notification == receiver_detail::kBatteryLevelNotification) &&
               TakesDeviceNotification(index)) {
        // The three parameter bytes are copied from byte 3 on; the notification code decides which
        // register layout they follow.
        const std::uint8_t data[3] = {bytes[receiver_detail::kNotificationData],
                                      bytes[receiver_detail::kNotificationData + 1],
                                      bytes[receiver_detail::kNotificationData + 2]};
        OnDeviceBatteryChange(index, data,
                              notification == receiver_detail::kBatteryLevelNotification
                                  ? receiver_detail::kBatteryLevelKind
                                  : receiver_detail::kBatteryKind);
    } else if (notification == receiver_detail::kDeviceResetNotification && HandlesDeviceReset() &&
               TakesDeviceNotification(index)) {
        OnDeviceReset(index);
    } else {
        // A HID++ 2.0 device's event: byte 2 is a feature index.
        OnDeviceEvent(bytes);
    }
}

// Makes no object for a paired device; one already in the map follows its link.
void CReceiver::OnDeviceArrival(std::uint8_t index, const std::uint8_t* record) {
    // An index with no known device is ignored. The DeviceHold below keeps the device while its
    // record is refreshed.
    const ML_HANDLE handle = receiver_detail::enumerator().FindDevice(Handle(), index);
    if (handle == 0) {
        return;
    }
    const DeviceHold device(handle);
    if (auto* wireless = dynamic_cast<CWirelessDevice*>(device.get())) {
        wireless->Refresh(record);
    }
}

void CReceiver::OnDeviceRemoval(std::uint8_t index) {
    const ML_HANDLE device = receiver_detail::enumerator().FindDevice(Handle(), index);
    if (device != 0) {
        // The link-loss event for this index is cleared before the device leaves the enumerator.
        SetLinkLossEvent(index, nullptr);
        receiver_detail::enumerator().RemoveDevice(device);
    }
}

void CReceiver::OnDeviceReset(std::uint8_t index) {
    const ML_HANDLE device = receiver_detail::enumerator().FindDevice(Handle(), index);
    if (device != 0) {
        // The repository refresh comes before the power-up event is signalled.
        Singleton<CDFU>::Instance().DoRepositoryRefresh();
        receiver_detail::enumerator().Signal(ML_EVENT_DEVICE_POWER_UP, device, 0);
    }
}

void CReceiver::OnDeviceBatteryChange(std::uint8_t index, const std::uint8_t* data, int kind) {
    const DeviceHold device(receiver_detail::enumerator().FindDevice(Handle(), index));
    auto* wireless = dynamic_cast<CWirelessDevice*>(device.get());
    if (wireless == nullptr) {
        return;
    }
    const std::uint32_t before = wireless->GetBatteryStatus();
    const std::uint32_t after = wireless->RefreshBatteryStatus(data, kind);
    // An event is sent only when the battery status changes, carrying the new status as its
    // parameter.
    if (after != before) {
        receiver_detail::enumerator().Signal(ML_EVENT_BATTERY_STATUS, wireless->Handle(), after);
    }
}

void CReceiver::OnDeviceEvent(const ReportBytes& report) {
    const std::uint8_t index = report[1];
    const DeviceHold device(receiver_detail::enumerator().FindDevice(Handle(), index));
    auto* wireless = dynamic_cast<CWirelessDevice*>(device.get());
    if (wireless == nullptr) {
        return;
    }
    const int protocol = wireless->KnownProtocolVersion();
    // Only devices known to speak either HID++ 2.0 version are looked at; for anything else the
    // report is dropped.
    if (protocol != CWirelessDevice::kHidpp20 && protocol != CWirelessDevice::kHidpp20Major4) {
        return;
    }
    std::uint8_t feature = 0;
    if (wireless->GetFeatureIndex(CWirelessDevice::kWirelessStatusFeature, feature) == ML_SUCCESS &&
        report[2] == feature && report[receiver_detail::kEventReason] == receiver_detail::kEventReasonReset) {
        OnDeviceReset(index);
    }
}

void CReceiver::OnLockStateChange(bool open, std::uint8_t reason) {
    // RadioStatus becomes 4 when the lock is open and 3 when it is closed. A wireless-status event
    // is sent only when this value changes.
    const std::uint32_t status = open ? 4 : 3;
    bool changed = false;
    Update([&](ML_DEVICEINFO& info) {
        changed = info.RadioStatus != status;
        info.RadioStatus = status;
    });
    if (changed) {
        receiver_detail::enumerator().Signal(ML_EVENT_WIRELESS_STATUS, Handle(), status);
    }
    switch (reason) {
    case receiver_detail::kLockTimeout:
        if (!m_lockClosedByUs) {
            receiver_detail::enumerator().Signal(ML_EVENT_PAIRING_STATUS, Handle(), 1);
        }
        break;
    case receiver_detail::kLockReason2:
        receiver_detail::enumerator().Signal(ML_EVENT_PAIRING_STATUS, Handle(), 2);
        break;
    case receiver_detail::kLockReason3:
        receiver_detail::enumerator().Signal(ML_EVENT_PAIRING_STATUS, Handle(), 0);
        break;
    default:
        break;
    }
}

} // namespace legacy
