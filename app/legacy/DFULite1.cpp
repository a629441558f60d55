/*
 * Runs an over-the-air update of a paired device through its receiver. InitializeDFU checks the
 * battery, puts the device into its update mode and writes the entry code to the receiver, then
 * waits for a link event. ExecuteDFU calls RunPass again and again; each pass streams the image
 * from offset 0 and ends in CheckPhase, until a pass is done or fails. UninitializeDFU and
 * ExecuteRecoveryProcedure reset the device and write the receiver's exit code. Stats carries
 * counts across passes for progress and one log line, and Tuning is rebuilt from the image's
 * record wherever a value is needed.
 */
#include "app/legacy/DFULite1.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DFU.h"
#include "app/legacy/DFUConfiguration.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/MLApi.h"
#include "app/legacy/MLLogger.h"
#include "app/legacy/Receiver.h"
#include "app/legacy/WirelessDevice.h"
#include "platform/clock/Clock.h"

namespace legacy {

namespace dfu_lite1_detail {

constexpr std::uint8_t kRegStream = 0xE2;
constexpr std::uint8_t kAnswerLength = 3;
constexpr std::uint8_t kPadding = 0xFF;
// Packets per progress point are size / 1500, because 1500 is 100 points times 15 bytes per
// packet. A 30000-byte image is 2000 packets, so one point every 20 packets.
constexpr std::uint32_t kPacketsPerPointDivisor = 1500;
// SendResetCommand tries this many times and stops at the first accepted package.
constexpr int kResetAttempts = 5;
// Parameters of the battery-check event: 2 while charging, 1 when low.
constexpr std::uint64_t kBatteryCharging = 2;
constexpr std::uint64_t kBatteryLow = 1;
// Device status bits in the answer's byte 0.
constexpr std::uint8_t kStatusRestart = 0x02;
constexpr std::uint8_t kStatusCheckPassed = 0x04;
constexpr std::uint8_t kStatusAbort = 0x08;
constexpr const char* kPingWait = "ping";

CDFU& worker() {
    return Singleton<CDFU>::Instance();
}

// dynamic_cast gives nullptr when the held object is not a wireless device or hold.get() is null;
// callers treat that as an invalid handle.
CWirelessDevice* Wireless(const DeviceHold& hold) {
    return dynamic_cast<CWirelessDevice*>(hold.get());
}

CReceiver* Receiver(const DeviceHold& hold) {
    return dynamic_cast<CReceiver*>(hold.get());
}

// Milliseconds from `since` to now, on the platform clock that the timeouts also use.
std::int64_t ElapsedMs(platform::IClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock()->now() - since).count();
}

// The wait between check polls and between retries of a rejected package.
void Ping(unsigned delayMs) {
    platform::sleep_for(std::chrono::milliseconds(delayMs), kPingWait);
}

} // namespace dfu_lite1_detail

// The engine's tuning, each value the image's own when it has one.
struct CDFULite1::Tuning {
    // A null image or a zero field takes the default. maxAttempts stays 0 by default, which
    // RunPass reads as no limit per packet.
    explicit Tuning(const SFirmware* image)
        : maxAttempts(TuningValue(image ? image->maxSinglePacketAttempts : 0, DefaultMaxSinglePacketAttempts)),
          checkTimeMs(TuningValue(image ? image->maxCrcTimeMs : 0, DefaultMaxTimeRequiredForCRCInMS)),
          pingDelayMs(TuningValue(image ? image->pingDelayMs : 0, DefaultPingDelayInMS)),
          linkDelayMs(TuningValue(image ? image->totalAcceptableDelayMs : 0, DefaultTotalAcceptableDelayInMS)),
          ackTimeMs(TuningValue(image ? image->maxDfuAckTimeMs : 0, DefaultMaxDFUAckTimeInMS)),
          maxRestarts(TuningValue(image ? image->maxRestarts : 0, DefaultMaxRestarts)) {}
    unsigned maxAttempts;
    unsigned checkTimeMs;
    unsigned pingDelayMs;
    unsigned linkDelayMs;
    unsigned ackTimeMs;
    unsigned maxRestarts;
};

// Lives for one ExecuteDFU, so restarts, retries and progress add up across passes instead of
// starting over.
struct CDFULite1::Stats {
    int packets = 0;
    int retries = 0;
    int linkLosses = 0;
    int restarts = 0;
    int restartRequests = 0;
    // CountPacket lowers countdown on each accepted packet, and when it reaches 0 it reloads
    // countdown from step and adds one progress point.
    std::int32_t step = 1;
    std::int32_t countdown = 1;
    std::int32_t progress = 0;
};

CDFULite1::CDFULite1(std::uint32_t flags) : DFUReceiverToDevice(flags) {}

// Forwards the event with this engine's event handle to the worker.
void CDFULite1::Signal(int event, std::uint64_t parameter) {
    dfu_lite1_detail::worker().Signal(event, EventHandle(), parameter);
}

// Polls without waiting; a result below 2 is one of the two events listed, cancel or exit.
bool CDFULite1::StopRequested() {
    return dfu_lite1_detail::worker().CheckOnEvents(0, {DFUWE_CANCEL, DFUWE_EXIT}) < 2;
}

ML_STATUS CDFULite1::InitializeDFU() {
    Signal(ML_EVENT_DFU_MILESTONE, kMilestoneInitialize);
    const DeviceHold deviceHold(deviceHandle);
    const DeviceHold receiverHold(receiverHandle);
    CWirelessDevice* device = dfu_lite1_detail::Wireless(deviceHold);
    CReceiver* receiver = dfu_lite1_detail::Receiver(receiverHold);
    if (device == nullptr || receiver == nullptr) {
        return ML_INVALID_HANDLE;
    }
    // In host mode the battery check and the device's own activation are skipped; the receiver is
    // asked to enter in every mode.
    if ((flags & kHostMode) == 0) {
        const std::uint32_t battery = device->RefreshBatteryStatus(nullptr, 0);
        // Every charging state from kBatteryCharging to kBatteryCharging3 refuses the update, as
        // does a low battery.
        if (battery >= CWirelessDevice::kBatteryCharging && battery <= CWirelessDevice::kBatteryCharging3) {
            Signal(ML_EVENT_DFU_BATTERY_CHECK, dfu_lite1_detail::kBatteryCharging);
            return ML_LOW_BATTERY;
        }
        if (battery == CWirelessDevice::kBatteryLow) {
            Signal(ML_EVENT_DFU_BATTERY_CHECK, dfu_lite1_detail::kBatteryLow);
            return ML_LOW_BATTERY;
        }
        if (CWirelessDevice::ActivateDFUModeOnDevice(device) != ML_SUCCESS) {
            return ML_DEVICE_ERROR;
        }
    }
    return ActivateDFUModeOnReceiver(receiver, device);
}

// With a device, the target byte is the device's index and its link event is awaited. Without one,
// the receiver itself is the target and the fallback event is awaited.
ML_STATUS CDFULite1::ActivateDFUModeOnReceiver(CReceiver* receiver, CWirelessDevice* device) {
    if (receiver == nullptr) {
        return ML_INVALID_HANDLE;
    }
    if (device != nullptr) {
        // The device drops its link as it restarts into its update mode; its return is awaited.
        device->SetDFUActivation(true);
        device->ResetActivationStatus();
        m_target = device->GetDeviceIndex();
    } else {
        receiver->SetDFUActivation(true);
        m_target = kReceiverUpdateTarget;
    }
    // Two code bytes, then the target. The register is read back and must match byte for byte
    // before any wait.
    const std::uint8_t entry[3] = {kReceiverUpdateEntryCode[0], kReceiverUpdateEntryCode[1], m_target};
    receiver->SetRegister(kBootloaderEntryRegister, sizeof entry, entry, nullptr);
    std::uint8_t echo[3] = {};
    if (receiver->GetRegister(kBootloaderEntryRegister, sizeof echo, echo, nullptr) != ML_SUCCESS ||
        !std::equal(std::begin(entry), std::end(entry), std::begin(echo))) {
        return ML_DEVICE_ERROR;
    }
    // Waits up to ackTimeMs (20000 ms unless the image sets its own). Exit or a timeout gives
    // ML_DEVICE_ERROR.
    const unsigned ackTimeMs = Tuning(Image()).ackTimeMs;
    const DFUWorkerEvent linked = device != nullptr ? DFUWE_DEVICE_LINKED : DFUWE_LINKED_FALLBACK;
    return dfu_lite1_detail::worker().CheckOnEvents(ackTimeMs, {linked, DFUWE_EXIT}) == 0 ? ML_SUCCESS
                                                                                          : ML_DEVICE_ERROR;
}

ML_STATUS CDFULite1::DeactivateDFUModeOnReceiver(CReceiver* receiver) {
    if (receiver == nullptr) {
        return ML_INVALID_HANDLE;
    }
    // The activation flag is cleared before the exit code goes out; the register write's status is
    // returned.
    receiver->SetDFUActivation(false);
    return receiver->SetRegister(kBootloaderEntryRegister, static_cast<std::uint8_t>(kReceiverUpdateExitCode.size()),
                                 kReceiverUpdateExitCode.data(), nullptr);
}

ML_STATUS CDFULite1::IsReceiverOnDFU(CReceiver* receiver) {
    if (receiver == nullptr) {
        return ML_INVALID_HANDLE;
    }
    std::uint8_t held[3] = {};
    if (receiver->GetRegister(kBootloaderEntryRegister, sizeof held, held, nullptr) != ML_SUCCESS) {
        return ML_DEVICE_ERROR;
    }
    // Positive only if the register still holds the entry code for the target written by the last
    // ActivateDFUModeOnReceiver call.
    const bool entered =
        held[0] == kReceiverUpdateEntryCode[0] && held[1] == kReceiverUpdateEntryCode[1] && held[2] == m_target;
    return entered ? ML_POSITIVE_ANSWER : ML_NEGATIVE_ANSWER;
}

// The control byte and 15 data bytes go out as one register command with a 3-byte answer. A
// nonzero mode only reports accepted or kLinkRegained. Mode 0 reads the device's status, and abort
// takes precedence over restart, which takes precedence over check passed.
int CDFULite1::SendPackage(CWirelessDevice* device, std::uint8_t& control, const std::uint8_t* data,
                           std::size_t length, int mode) {
    // Any length other than 15 is refused as kNoDevice before anything is sent.
    if (length != kPacketData || device == nullptr) {
        return kNoDevice;
    }
    std::uint8_t package[1 + kPacketData] = {control};
    std::copy_n(data, kPacketData, package + 1);
    std::uint8_t answer[dfu_lite1_detail::kAnswerLength] = {};
    const ML_STATUS status = device->SetRegisterCommand(dfu_lite1_detail::kRegStream, sizeof package, package,
                                                        dfu_lite1_detail::kAnswerLength, answer, nullptr);
    if (mode != 0) {
        return status == ML_SUCCESS ? kAccepted : kLinkRegained;
    }
    if (status == ML_SUCCESS) {
        // control is in and out: it goes out as the package's control byte and comes back as the
        // device's status byte.
        control = answer[0];
        if ((control & dfu_lite1_detail::kStatusAbort) != 0) {
            return kAborted;
        }
        if ((control & dfu_lite1_detail::kStatusRestart) != 0) {
            return kRestartRequested;
        }
        return (control & dfu_lite1_detail::kStatusCheckPassed) != 0 ? kCheckPassed : kAccepted;
    }
    // Peeks at the link-lost event without waiting.
    const bool linkLost = neosmart::WaitForEvent(device->LinkLostEvent(), 0) == 0;
    // Only a device error, a link loss or a set link-lost event leads to the relink wait; any
    // other failure is kRejected.
    if (status != ML_DEVICE_ERROR && status != ML_LINK_LOSS && !linkLost) {
        return kRejected;
    }
    // Clears the device's linked event, then waits up to linkDelayMs (5000 ms by default). A
    // relink gives kLinkRegained, exit gives kNoDevice and a timeout gives kLinkGone.
    neosmart::ResetEvent(device->LinkedEvent());
    switch (dfu_lite1_detail::worker().CheckOnEvents(Tuning(Image()).linkDelayMs,
                                                     {DFUWE_DEVICE_LINKED, DFUWE_EXIT})) {
    case 0:
        return kLinkRegained;
    case 1:
        return kNoDevice;
    default:
        return kLinkGone;
    }
}

ML_STATUS CDFULite1::SendResetCommand(CWirelessDevice* device) {
    const std::uint8_t zeros[kPacketData] = {};
    // Returns ML_SUCCESS whether or not any of the tries was accepted.
    for (int attempt = 0; attempt < dfu_lite1_detail::kResetAttempts; ++attempt) {
        std::uint8_t control = kControlReset;
        if (SendPackage(device, control, zeros, kPacketData, 1) == kAccepted) {
            break;
        }
    }
    return ML_SUCCESS;
}

void CDFULite1::CountPacket(Stats& stats) {
    ++stats.packets;
    if (--stats.countdown <= 0) {
        stats.countdown = stats.step;
        // Progress stops at kFullProgress, so restarts that resend packets never push it past 100.
        if (stats.progress < kFullProgress) {
            ++stats.progress;
            Signal(ML_EVENT_DFU_PROGRESS, static_cast<std::uint64_t>(stats.progress));
        }
    }
}

// Each restart signals a milestone. The update goes on while the count is at most maxRestarts:
// with 5, the sixth restart ends it.
bool CDFULite1::CountRestart(Stats& stats, const Tuning& tuning) {
    ++stats.restarts;
    Signal(ML_EVENT_DFU_MILESTONE, kMilestoneRestart);
    return static_cast<unsigned>(stats.restarts) <= tuning.maxRestarts;
}

bool CDFULite1::CountRestartRequest(Stats& stats, const Tuning& tuning) {
    // Odd requests pass without counting, so with maxRestarts 5 the twelfth request makes the
    // sixth counted restart and fails.
    if (++stats.restartRequests % 2 != 0) {
        return true; // the first of two does not count
    }
    return CountRestart(stats, tuning);
}

// Polls with all-zero check packages every pingDelayMs until the device reports its check passed,
// asks for a restart, or checkTimeMs (5000 ms by default) runs out. Any other result, kAborted
// included, just polls again. On timeout a reset goes out and a counted restart follows.
CDFULite1::PassEnd CDFULite1::CheckPhase(CWirelessDevice* device, const Tuning& tuning, Stats& stats) {
    const std::uint8_t zeros[kPacketData] = {};
    const auto started = platform::clock()->now();
    while (true) {
        std::uint8_t control = kControlCheck;
        switch (SendPackage(device, control, zeros, kPacketData, 0)) {
        case kCheckPassed:
            return PassEnd::Done;
        case kRestartRequested:
            return CountRestartRequest(stats, tuning) ? PassEnd::Restart : PassEnd::Failed;
        default:
            break;
        }
        if (dfu_lite1_detail::ElapsedMs(started) >= static_cast<std::int64_t>(tuning.checkTimeMs)) {
            if (tuning.maxRestarts == 0) {
                return PassEnd::Failed;
            }
            SendResetCommand(device);
            return CountRestart(stats, tuning) ? PassEnd::Restart : PassEnd::Failed;
        }
        dfu_lite1_detail::Ping(tuning.pingDelayMs);
    }
}

// Sends full packets while more than 15 bytes remain, then the rest padded with 0xFF as the last
// packet. A 40-byte image sends bytes 0–14 and 15–29, then 30–39 plus five 0xFF. A 30-byte image
// sends 15–29 last, with no padding.
CDFULite1::PassEnd CDFULite1::RunPass(CWirelessDevice* device, const SFirmware& image, const Tuning& tuning,
                                      Stats& stats, ML_STATUS& failure) {
    // This code stays for a stop request, the attempt limit, the restart limit and a failed last
    // packet.
    failure = ML_GENERIC_DFU_ERROR;
    // Every pass starts with kControlStart.
    std::uint8_t sequence = kControlStart;
    std::size_t offset = 0;
    int accepted = 0;
    while (offset + kPacketData < image.size) {
        unsigned attempts = 0;
        bool sent = false;
        while (!sent) {
            // A retry resends the same sequence byte, since control is rebuilt from sequence each
            // time.
            std::uint8_t control = sequence;
            ++attempts;
            switch (SendPackage(device, control, image.data.get() + offset, kPacketData, 0)) {
            case kAccepted:
                CountPacket(stats);
                ++accepted;
                // After the start package the sequence bit alternates, so control bytes run 0x02,
                // 0x01, 0x00, 0x01 and so on.
                sequence = (accepted % 2 == 1) ? kControlSequence : 0;
                offset += kPacketData;
                sent = true;
                continue;
            case kRestartRequested:
                return CountRestartRequest(stats, tuning) ? PassEnd::Restart : PassEnd::Failed;
            case kAborted:
                failure = ML_CRITICAL_ERROR;
                return PassEnd::Failed;
            case kNoDevice:
                failure = ML_INVALID_HANDLE;
                return PassEnd::Failed;
            case kLinkGone:
                failure = ML_DEVICE_ERROR;
                return PassEnd::Failed;
            // After a relink the packet is retried at once; any other rejection waits pingDelayMs
            // first.
            case kLinkRegained:
                ++stats.retries;
                ++stats.linkLosses;
                break;
            default:
                ++stats.retries;
                dfu_lite1_detail::Ping(tuning.pingDelayMs);
                break;
            }
            // Checked only after a send that did not succeed. attempts counts tries of this packet
            // alone.
            if (StopRequested() || (tuning.maxAttempts != 0 && attempts >= tuning.maxAttempts)) {
                return PassEnd::Failed;
            }
        }
    }
    std::uint8_t last[kPacketData];
    std::fill(std::begin(last), std::end(last), dfu_lite1_detail::kPadding);
    std::copy_n(image.data.get() + offset, image.size - offset, last);
    std::uint8_t control = sequence;
    // The last packet gets one try: anything but accepted or a restart request fails the pass.
    switch (SendPackage(device, control, last, kPacketData, 0)) {
    case kAccepted:
        CountPacket(stats);
        Signal(ML_EVENT_DFU_MILESTONE, kMilestoneLastPacket);
        return CheckPhase(device, tuning, stats);
    case kRestartRequested:
        return CountRestartRequest(stats, tuning) ? PassEnd::Restart : PassEnd::Failed;
    default:
        return PassEnd::Failed;
    }
}

ML_STATUS CDFULite1::ExecuteDFU(SFirmware* image, SFirmware*) {
    const DeviceHold hold(deviceHandle);
    CWirelessDevice* device = dfu_lite1_detail::Wireless(hold);
    if (device == nullptr) {
        return ML_INVALID_HANDLE;
    }
    if (image == nullptr || image->data == nullptr || image->size == 0) {
        return ML_RESOURCE_ERROR;
    }
    const Tuning tuning(image);
    const auto started = platform::clock()->now();
    Signal(ML_EVENT_DFU_MILESTONE, kMilestoneTransfer);
    Stats stats;
    // Images under 1500 bytes give a step of 1, a point per packet.
    stats.step = stats.countdown = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(image->size / dfu_lite1_detail::kPacketsPerPointDivisor));
    ML_STATUS result = ML_SUCCESS;
    PassEnd end = PassEnd::Restart;
    // Stats and tuning carry over between passes. result holds the failure code of the last pass
    // and becomes ML_SUCCESS only when a pass ends Done.
    while (end == PassEnd::Restart) {
        end = RunPass(device, *image, tuning, stats, result);
    }
    if (end == PassEnd::Done) {
        result = ML_SUCCESS;
        Signal(ML_EVENT_DFU_MILESTONE, kMilestoneSucceeded);
    }
    // Logged whether the update succeeded or failed.
    LogStatistics(device, result, dfu_lite1_detail::ElapsedMs(started), stats);
    return result;
}

void CDFULite1::LogStatistics(CWirelessDevice* device, ML_STATUS result, std::int64_t elapsedMs,
                              const Stats& stats) {
    const ML_DEVICEINFO info = device->Info();
    char line[MLLogger::kLineRoom];
    // Fields are separated by semicolons: engine name, at most 79 chars of device name, the
    // process-wide attempt number (post-incremented), outcome, elapsed ms, packets, retries, link
    // losses, restarts, and the error text on failure. snprintf cuts the line to the logger's
    // room.
    std::snprintf(line, sizeof line, "%s;%.79s;%d;%s;%d;%d;%d;%d;%d;%s", "DFU Lite 1", info.Name,
                  CDFUConfiguration::g_DFUAttempt++, result == ML_SUCCESS ? "SUCCESS" : "FAILURE", static_cast<int>(elapsedMs),
                  stats.packets, stats.retries, stats.linkLosses, stats.restarts,
                  result == ML_SUCCESS ? "" : ML_ErrorToString(result));
    Singleton<MLLogger>::Instance().DFULog(line);
}

ML_STATUS CDFULite1::UninitializeDFU() {
    const DeviceHold deviceHold(deviceHandle);
    const DeviceHold receiverHold(receiverHandle);
    if (CWirelessDevice* device = dfu_lite1_detail::Wireless(deviceHold)) {
        // Silent and host-mode updates end with a reset command. The receiver's exit code is
        // written whether or not a device is held.
        if ((flags & (kSilent | kHostMode)) != 0) {
            SendResetCommand(device);
        }
        device->SetDFUActivation(false);
    }
    return DeactivateDFUModeOnReceiver(dfu_lite1_detail::Receiver(receiverHold));
}

// Resets the device and leaves update mode on both sides, ignoring those results, and returns the
// given failure unchanged.
ML_STATUS CDFULite1::ExecuteRecoveryProcedure(ML_STATUS failure) {
    const DeviceHold deviceHold(deviceHandle);
    const DeviceHold receiverHold(receiverHandle);
    if (CWirelessDevice* device = dfu_lite1_detail::Wireless(deviceHold)) {
        SendResetCommand(device);
        device->SetDFUActivation(false);
    }
    if (CReceiver* receiver = dfu_lite1_detail::Receiver(receiverHold)) {
        DeactivateDFUModeOnReceiver(receiver);
    }
    return failure;
}

// Enters update mode only long enough to read a firmware version, then leaves it on both sides
// whatever the outcome.
ML_STATUS CDFULite1::ReadDUDInfos(FirmwareVersion* version, ML_HANDLE* found) {
    const DeviceHold receiverHold(receiverHandle);
    CReceiver* receiver = dfu_lite1_detail::Receiver(receiverHold);
    if (receiver == nullptr) {
        return ML_INVALID_HANDLE;
    }
    const DeviceHold deviceHold(deviceHandle);
    CWirelessDevice* device = dfu_lite1_detail::Wireless(deviceHold);
    ML_STATUS status = ActivateDFUModeOnReceiver(receiver, device);
    if (status == ML_SUCCESS) {
        // Without a device of its own the engine reads the one the receiver records as under update;
        // the record stays for the step that ends the update.
        const DeviceHold recordedHold(device == nullptr ? receiver->DeviceUnderUpdate() : 0);
        CWirelessDevice* source = device != nullptr ? device : dfu_lite1_detail::Wireless(recordedHold);
        if (source == nullptr) {
            status = ML_INVALID_HANDLE;
        } else {
            const FirmwareVersion read = source->GetFirmwareVersion();
            if (version != nullptr) {
                *version = read;
            }
            // A major of 0 counts as unreadable: found is set to 0 only on this path, while
            // version still receives the value read.
            if (read.major == 0) {
                if (found != nullptr) {
                    *found = 0;
                }
                status = ML_DEVICE_ERROR;
            }
        }
    }
    if (device != nullptr) {
        device->SetDFUActivation(false);
    }
    DeactivateDFUModeOnReceiver(receiver);
    return status;
}

} // namespace legacy
