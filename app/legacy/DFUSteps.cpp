// The update worker's operation steps: prepare, load, run the engine, complete.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/legacy/DFU.h"
#include "app/legacy/DFUFactory.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/MLApi.h"
#include "app/legacy/MLLogger.h"
#include "app/legacy/Receiver.h"
#include "platform/clock/Clock.h"

namespace legacy {

namespace dfu_steps_detail {

// A 10 ms pause after a wireless device's version read, and a one-second pause after a bootloader
// has reported, before the recoveries go on.
constexpr std::chrono::milliseconds kVersionReadPause{10};
constexpr std::chrono::milliseconds kBootloaderReportPause{1000};
constexpr const char* kPauseWait = "pause";

// Which device record a receiver's complete step updates.
enum class Target { None, ProtocolDevice, ProtocolReceiver };

// How a result maps onto the update states of the complete steps. Results not listed: FAILED, and
// for a receiver no device, for a receiver's recovery the protocol's receiver.
struct Outcome {
    // The result this row matches. Only the rows of kOutcomes are compared.
    ML_STATUS result;
    // State given to the device by the wireless complete step, and by a reset-to-oldest of a
    // device that is not a receiver.
    ML_DFUSTATUS wireless;
    ML_DFUSTATUS receiver;
    // Which engine handle gets this state in its record. None means no record changes and the
    // state is only signalled under the job's handle.
    Target receiverTarget;
    ML_DFUSTATUS recovery; // paired and unpaired recoveries
    // The receiver-recovery state. Unlike the receiver update, it is always settled, so its target
    // is never None.
    ML_DFUSTATUS receiverRecovery;
    Target receiverRecoveryTarget;
};
// Example: ML_LOW_BATTERY leaves a wireless device at ML_DFU_AVAILABLE, while a receiver update
// signals ML_DFU_FAILED and settles no record.
constexpr Outcome kOutcomes[] = {
    {ML_SUCCESS, ML_DFU_SUCCEEDED, ML_DFU_SUCCEEDED, Target::ProtocolDevice, ML_DFU_SUCCEEDED,
     ML_DFU_SUCCEEDED, Target::ProtocolDevice},
    {ML_NO_FW_UPDATE, ML_DFU_UPTODATE, ML_DFU_UPTODATE, Target::ProtocolDevice, ML_DFU_NEWER_SW_NEEDED,
     ML_DFU_NEWER_SW_NEEDED, Target::ProtocolReceiver},
    {ML_LOW_BATTERY, ML_DFU_AVAILABLE, ML_DFU_FAILED, Target::None, ML_DFU_AVAILABLE, ML_DFU_FAILED,
     Target::ProtocolReceiver},
    {ML_CRITICAL_ERROR, ML_DFU_UNRECOVERABLE, ML_DFU_UNRECOVERABLE, Target::ProtocolReceiver,
     ML_DFU_UNRECOVERABLE, ML_DFU_UNRECOVERABLE, Target::ProtocolReceiver},
};
// The fallback for every result not in the table. Its result field of -1 is never compared.
constexpr Outcome kOtherOutcome = {
    -1, ML_DFU_FAILED, ML_DFU_FAILED, Target::None, ML_DFU_FAILED, ML_DFU_FAILED, Target::ProtocolReceiver};

// Linear search that returns the first row whose result matches, or the fallback row.
const Outcome& outcome_of(ML_STATUS result) {
    for (const auto& outcome : kOutcomes) {
        if (outcome.result == result) {
            return outcome;
        }
    }
    return kOtherOutcome;
}

CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

// Any image of the same major version counts for a recovery.
FirmwareVersion recovery_version(FirmwareVersion version) {
    // Example: 12.3.45 becomes 12.0.0 before the repository is asked. The variant, bootloader and
    // name fields are kept.
    version.minor = 0;
    version.build = 0;
    return version;
}

void pause(std::chrono::milliseconds duration) {
    platform::sleep_for(duration, kPauseWait);
}

// The device (and receiver) the engine serves; only when both are known.
void set_handles(DFUProtocol& protocol, ML_HANDLE device, ML_HANDLE receiver) {
    // When either handle is 0, the engine keeps whatever handles it already had. For example, a
    // device with no parent changes nothing.
    if (device == 0 || receiver == 0) {
        return;
    }
    protocol.deviceHandle = device;
    protocol.receiverHandle = receiver;
    // In host mode, progress and milestones go out under the receiver; otherwise under the device.
    // kHostMode must therefore be set before this call.
    protocol.targetHandle = (protocol.flags & DFUProtocol::kHostMode) != 0 ? receiver : device;
}

// The engine talks to the device itself, in its application.
void set_direct(DFUProtocol& protocol, ML_HANDLE handle) {
    protocol.deviceHandle = handle;
    protocol.targetHandle = handle;
    // The bootloader handle is cleared, so the engine starts without one.
    protocol.receiverHandle = 0;
}

// The engine talks to a bootloader that is already there.
void set_bootloader(DFUProtocol& protocol, ML_HANDLE handle) {
    // Only the bootloader handle is set. A device handle already there stays the target.
    protocol.receiverHandle = handle;
    if (protocol.deviceHandle == 0) {
        protocol.targetHandle = handle;
    }
}

void apply_silent(const DFUJob& job) {
    if (job.silent != 0) {
        // Assigns rather than ORs: every flag set before, host mode included, is replaced by
        // kSilent. A caller that calls this before set_handles therefore gets the device as the
        // target.
        job.protocol->flags = DFUProtocol::kSilent;
    }
}

// Sets a device's final state, and clears its pending update.
void settle(ML_HANDLE handle, ML_DFUSTATUS state) {
    // The device stays held only for these two writes. When the handle no longer names a device,
    // nothing happens.
    const DeviceHold device(handle);
    if (device) {
        device->SetDFUStatus(state);
        device->SetPendingUpdate(false);
    }
}

} // namespace dfu_steps_detail

ML_STATUS CDFU::Prepare(DFUJob& job) {
    // By operation: the result when the device is missing, and the step after the start is announced
    // and the engine is taken.
    struct Step {
        ML_STATUS missing;
        ML_STATUS (CDFU::*prepare)(DFUJob&, CDevice&);
    };
    // Indexed directly by job.operation with no range check, so the order must follow the
    // operation values. The fifth entry has no step, so its operation must return before the step
    // is called.
    static constexpr Step kSteps[] = {
        {ML_DEVICE_ERROR, &CDFU::PrepareWirelessDFU},       {ML_INVALID_HANDLE, &CDFU::PrepareReceiverDFU},
        {ML_INVALID_HANDLE, &CDFU::PrepareReceiverRecovery}, {ML_DEVICE_ERROR, &CDFU::PreparePairedRecovery},
        {ML_DEVICE_ERROR, nullptr},                          {ML_DEVICE_ERROR, &CDFU::PrepareForcedWirelessDFU},
        {ML_INVALID_HANDLE, &CDFU::PrepareForcedReceiverDFU}, {ML_INVALID_HANDLE, &CDFU::PrepareResetToOldestDFU},
    };
    if (job.operation == DFUOP_UNPAIRED_RECOVERY) {
        // The device to recover is found through the receiver the job names.
        return PrepareUnpairedRecovery(job);
    }
    const Step& step = kSteps[job.operation];
    const DeviceHold device(job.handle);
    // The result for a missing device depends on the operation: ML_DEVICE_ERROR for device
    // operations, ML_INVALID_HANDLE for receiver ones.
    if (!device) {
        return step.missing;
    }
    // Any failure to get an engine is reported as ML_NOT_SUPPORTED, after the start has already
    // been announced.
    if (Begin(job, *device.get()) != ML_SUCCESS) {
        return ML_NOT_SUPPORTED;
    }
    return (this->*step.prepare)(job, *device.get());
}

ML_STATUS CDFU::Complete(DFUJob& job, ML_STATUS result) {
    switch (job.operation) {
    case DFUOP_WIRELESS_DFU:
    case DFUOP_FORCED_WIRELESS_DFU:
        return CompleteWirelessDFU(job, result);
    case DFUOP_RECEIVER_DFU:
    case DFUOP_FORCED_RECEIVER_DFU:
        return CompleteReceiverDFU(job, result);
    case DFUOP_RECEIVER_RECOVERY:
        return CompleteReceiverRecovery(job, result);
    case DFUOP_PAIRED_RECOVERY:
        return CompletePairedRecovery(job, result);
    case DFUOP_UNPAIRED_RECOVERY:
        return CompleteUnpairedRecovery(job, result);
    case DFUOP_RESET_TO_OLDEST_DFU:
        // Reset-to-oldest picks its complete step by the device type in the job's record, the same
        // test its prepare step uses.
        return job.deviceInfo.DevType == ML_DEVTYPE_RECEIVER ? CompleteReceiverDFU(job, result)
                                                             : CompleteWirelessDFU(job, result);
    }
    // An operation not listed gets no status change and its result back as is.
    return result;
}

// Announces the start, then takes the device's engine from the factory.
ML_STATUS CDFU::Begin(DFUJob& job, CDevice& device) {
    // The INITIATED status is signalled and stored before the engine is asked for, so a listener
    // sees it even for a device the factory cannot serve.
    Signal(ML_EVENT_DFU_STATUS_CHANGED, job.handle, ML_DFU_INITIATED);
    device.SetDFUStatus(ML_DFU_INITIATED);
    job.protocol = DFUFactory::GetDFUProtocol(job.handle, 0);
    return job.protocol ? ML_SUCCESS : ML_NOT_SUPPORTED;
}

// A device without link events (a bootloader) binds none.
void CDFU::BindDeviceEvents(CDevice& device, bool linkLost) {
    // Every device that offers a link event binds it. The link-lost event is bound only on
    // request: the plain wireless update asks for none, while recoveries and forced updates ask
    // for it.
    if (auto linked = device.LinkedEvent()) {
        AddToSupportedEvents(DFUWE_DEVICE_LINKED, std::move(linked));
    }
    if (auto lost = device.LinkLostEvent(); linkLost && lost) {
        AddToSupportedEvents(DFUWE_DEVICE_LINK_LOST, std::move(lost));
    }
}

ML_STATUS CDFU::Check(DFUJob& job, CDevice& device, const FirmwareVersion& version, UpgradeType type) {
    const auto repository = DFUFactory::GetFirmwareRepository();
    // No repository, or no image offered for this version and upgrade type, both give
    // ML_NO_FW_UPDATE, which the complete steps turn into UPTODATE or NEWER_SW_NEEDED. On success,
    // job.firmware holds the offered image.
    if (repository == nullptr || repository->IsFirmwareUpgradeAvailable(version, &job.firmware, type) == 0) {
        return ML_NO_FW_UPDATE;
    }
    device.SetNextFWVersion(job.firmware.version.Text().c_str());
    return ML_SUCCESS;
}

// The image passed the check: the job keeps the device's record and the device is marked.
ML_STATUS CDFU::Accept(DFUJob& job, CDevice& device, const FirmwareVersion& version, UpgradeType type) {
    if (const ML_STATUS checked = Check(job, device, version, type); checked != ML_SUCCESS) {
        return checked;
    }
    // The record is copied after Check has set NextFW, so the job's copy already names the version
    // to come.
    job.deviceInfo = device.Info();
    device.SetPendingUpdate(true);
    return ML_SUCCESS;
}

void CDFU::Remember(const DFUJob& job, const CDevice& device) {
    // The receiver's model and handle are parked in the enumerator. The receiver complete steps
    // clear both, and signal a removal when the pending handle is still set.
    dfu_steps_detail::enumerator().pendingModelId = device.Info().ModelID;
    dfu_steps_detail::enumerator().SetPendingHandle(job.handle);
}

ML_STATUS CDFU::PrepareWirelessDFU(DFUJob& job, CDevice& device) {
    dfu_steps_detail::apply_silent(job);
    BindDeviceEvents(device, false);
    dfu_steps_detail::set_handles(*job.protocol, job.handle, device.Info().Parent);
    // Tests the record the job arrived with; Accept only refreshes it later.
    if (job.deviceInfo.RadioStatus != 0) {
        return ML_DEVICE_ERROR;
    }
    const FirmwareVersion version = device.GetFirmwareVersion();
    // The pause comes after the read, whether or not the read succeeded. A major of 0 counts as no
    // version read.
    dfu_steps_detail::pause(dfu_steps_detail::kVersionReadPause);
    if (version.major == 0) {
        return ML_RESOURCE_ERROR;
    }
    return Accept(job, device, version, UPGRADE_NORMAL);
}

ML_STATUS CDFU::PrepareReceiverDFU(DFUJob& job, CDevice& device) {
    dfu_steps_detail::set_direct(*job.protocol, job.handle);
    const FirmwareVersion version = device.GetFirmwareVersion();
    if (version.major == 0) {
        return ML_RESOURCE_ERROR;
    }
    // The version is stored on the device before the check, so it is kept even when no update is
    // offered.
    device.SetFirmwareVersion(version);
    const ML_STATUS accepted = Accept(job, device, version, UPGRADE_NORMAL);
    if (accepted == ML_SUCCESS) {
        Remember(job, device);
    }
    return accepted;
}

ML_STATUS CDFU::PrepareReceiverRecovery(DFUJob& job, CDevice& device) {
    dfu_steps_detail::set_bootloader(*job.protocol, job.handle);
    FirmwareVersion version;
    ML_HANDLE found = 0;
    // The found handle is not used after this call.
    job.protocol->ReadDUDInfos(&version, &found);
    if (version.major != 0) {
        device.SetFirmwareVersion(version);
        if (Accept(job, device, dfu_steps_detail::recovery_version(version), UPGRADE_NORMAL) == ML_SUCCESS) {
            Remember(job, device);
        }
    }
    // Success is returned whatever the read and check gave. A failed check shows only as no
    // pending update and no Remember call.
    return ML_SUCCESS;
}

ML_STATUS CDFU::PreparePairedRecovery(DFUJob& job, CDevice& device) {
    BindDeviceEvents(device, true);
    dfu_steps_detail::apply_silent(job);
    dfu_steps_detail::set_handles(*job.protocol, job.handle, device.Info().Parent);
    FirmwareVersion version;
    // Starts as the job's own device, which the engine may replace with the handle it reports.
    ML_HANDLE found = job.handle;
    if (const ML_STATUS read = job.protocol->ReadDUDInfos(&version, &found); read != ML_SUCCESS) {
        return read;
    }
    dfu_steps_detail::pause(dfu_steps_detail::kBootloaderReportPause);
    device.SetFirmwareVersion(version);
    return Accept(job, device, dfu_steps_detail::recovery_version(version), UPGRADE_NORMAL);
}

ML_STATUS CDFU::PrepareUnpairedRecovery(DFUJob& job) {
    const ML_HANDLE receiver = job.handle;
    {
        const DeviceHold held(receiver);
        if (!held) {
            return ML_DEVICE_ERROR;
        }
    }
    Signal(ML_EVENT_DFU_STATUS_CHANGED, receiver, ML_DFU_INITIATED);
    std::vector<DFUFactory::Engine> engines;
    DFUFactory::GetHostProtocols(receiver, engines);
    if (engines.empty()) {
        return ML_NOT_SUPPORTED;
    }
    FirmwareVersion version;
    ML_HANDLE found = 0;
    // Engines are tried in the factory's order, each in host mode with the receiver set. The first
    // one whose read succeeds is kept, and the rest are dropped with the vector.
    for (auto& engine : engines) {
        engine->flags |= DFUProtocol::kHostMode;
        engine->receiverHandle = receiver;
        if (engine->ReadDUDInfos(&version, &found) == ML_SUCCESS) {
            job.protocol = std::move(engine);
            break;
        }
    }
    engines.clear();
    if (!job.protocol) {
        return ML_DEVICE_ERROR;
    }
    // The engine's read gives the handle of the device to recover, which must still exist.
    const DeviceHold device(found);
    if (!device) {
        return ML_INVALID_HANDLE;
    }
    dfu_steps_detail::pause(dfu_steps_detail::kBootloaderReportPause);
    device->SetFirmwareVersion(version);
    device->SetDFUStatus(ML_DFU_INITIATED);
    // Host mode is set, so the engine's target is the receiver.
    dfu_steps_detail::set_handles(*job.protocol, found, receiver);
    if (job.silent != 0) {
        // ORed here, so host mode survives, unlike in apply_silent.
        job.protocol->flags |= DFUProtocol::kSilent;
    }
    BindDeviceEvents(*device.get(), true);
    // Check rather than Accept: the job's device record is not refreshed on this path.
    if (const ML_STATUS checked =
            Check(job, *device.get(), dfu_steps_detail::recovery_version(version), UPGRADE_NORMAL);
        checked != ML_SUCCESS) {
        return checked;
    }
    device->SetPendingUpdate(true);
    return ML_SUCCESS;
}

ML_STATUS CDFU::PrepareForcedWirelessDFU(DFUJob& job, CDevice& device) {
    BindDeviceEvents(device, true);
    dfu_steps_detail::set_handles(*job.protocol, job.handle, device.Info().Parent);
    dfu_steps_detail::apply_silent(job);
    // No version is read and the repository is not asked; the image is the file the job names,
    // which LoadImages then fetches.
    CopyField(job.firmware.file, job.firmwarePath);
    device.SetPendingUpdate(true);
    return ML_SUCCESS;
}

ML_STATUS CDFU::PrepareForcedReceiverDFU(DFUJob& job, CDevice& device) {
    // A device already in its bootloader is served as one. It is the only case that does not park
    // a model id, though the pending handle is parked either way.
    if (job.deviceInfo.DevType == ML_DEVTYPE_DFU) {
        dfu_steps_detail::set_bootloader(*job.protocol, job.handle);
    } else {
        dfu_steps_detail::set_direct(*job.protocol, job.handle);
        dfu_steps_detail::enumerator().pendingModelId = device.Info().ModelID;
    }
    CopyField(job.firmware.file, job.firmwarePath);
    device.SetPendingUpdate(true);
    if (job.hasSignature != 0) {
        CopyField(job.signature.file, job.signaturePath);
    }
    dfu_steps_detail::enumerator().SetPendingHandle(job.handle);
    return ML_SUCCESS;
}

ML_STATUS CDFU::PrepareResetToOldestDFU(DFUJob& job, CDevice& device) {
    const bool receiver = job.deviceInfo.DevType == ML_DEVTYPE_RECEIVER;
    // A receiver is updated directly. Any other device is served through its parent, with the
    // link-lost event bound.
    if (receiver) {
        dfu_steps_detail::set_direct(*job.protocol, job.handle);
    } else {
        BindDeviceEvents(device, true);
        dfu_steps_detail::set_handles(*job.protocol, job.handle, device.Info().Parent);
        dfu_steps_detail::apply_silent(job);
    }
    const FirmwareVersion version = device.GetFirmwareVersion();
    if (version.major == 0) {
        return ML_RESOURCE_ERROR;
    }
    const ML_STATUS accepted = Accept(job, device, version, UPGRADE_RESET_TO_OLDEST);
    if (accepted == ML_SUCCESS && receiver) {
        Remember(job, device);
    }
    return accepted;
}

ML_STATUS CDFU::LoadImages(DFUJob& job) {
    const auto repository = DFUFactory::GetFirmwareRepository();
    // An image that loads with size 0 is refused like a failed load.
    if (repository == nullptr || repository->GetFirmware(&job.firmware) != ML_SUCCESS || job.firmware.size == 0) {
        return ML_RESOURCE_ERROR;
    }
    // The signature is fetched only when the job asks for one; its failure fails the whole load.
    if (job.hasSignature != 0 && repository->GetFirmware(&job.signature) != ML_SUCCESS) {
        return ML_RESOURCE_ERROR;
    }
    return ML_SUCCESS;
}

void CDFU::WritePendingRecord(const DFUJob& job) {
    const SFirmware& image = job.firmware;
    // snprintf cuts each text to its buffer. The record buffer leaves 64 bytes beyond both parts
    // for the Op and label text.
    char engine[64];
    std::snprintf(engine, sizeof engine, "%d,%d,%d", image.minEngineVersion.major, image.minEngineVersion.minor,
                  image.minEngineVersion.build);
    std::vector<char> package(SFirmware::kPathSize + 256);
    std::snprintf(package.data(), package.size(), "Version[%s], Size[%d], File[%s], SWVersion[%s]",
                  image.version.Text().c_str(), static_cast<int>(image.size), image.file, engine);
    std::vector<char> device(ML_DEVINFO_TEXT_SIZE);
    ML_DevInfoToString(&job.deviceInfo, device.data());
    std::vector<char> record(package.size() + device.size() + 64);
    std::snprintf(record.data(), record.size(), "Op[%d],FWPackage[%s], DevInfo[%s]", static_cast<int>(job.operation),
                  package.data(), device.data());
    Singleton<MLLogger>::Instance().PendingDFULog(record.data());
}

ML_STATUS CDFU::RunProtocol(DFUJob& job) {
    if (!job.protocol) {
        return ML_INVALID_HANDLE;
    }
    DFUProtocol& protocol = *job.protocol;
    SFirmware* signature = job.hasSignature != 0 ? &job.signature : nullptr;
    // The images are handed over before InitializeDFU, so the engine can inspect them from its
    // first step.
    protocol.SetImages(&job.firmware, signature);
    ML_STATUS status = protocol.InitializeDFU();
    if (status == ML_SUCCESS) {
        status = protocol.ExecuteDFU(&job.firmware, signature);
    }
    if (status == ML_SUCCESS) {
        status = protocol.UninitializeDFU();
    }
    // The three steps stop at the first failure, and any failure goes to the engine's recovery,
    // whose result replaces it. A success skips the recovery.
    return status == ML_SUCCESS ? ML_SUCCESS : protocol.ExecuteRecoveryProcedure(status);
}

ML_STATUS CDFU::CompleteWirelessDFU(DFUJob& job, ML_STATUS result) {
    SettleAndReport(job.handle, dfu_steps_detail::outcome_of(result).wireless);
    return result;
}

ML_STATUS CDFU::CompletePairedRecovery(DFUJob& job, ML_STATUS result) {
    SettleAndReport(job.handle, dfu_steps_detail::outcome_of(result).recovery);
    return result;
}

void CDFU::SettleAndReport(ML_HANDLE handle, ML_DFUSTATUS state) {
    dfu_steps_detail::settle(handle, state);
    // The record is settled before the signal, so a listener reading the device sees the new
    // state.
    Signal(ML_EVENT_DFU_STATUS_CHANGED, handle, static_cast<std::uint64_t>(state));
}

ML_STATUS CDFU::CompleteUnpairedRecovery(DFUJob& job, ML_STATUS result) {
    // Only the receiver is told; no device record is settled on this path.
    Signal(ML_EVENT_DFU_STATUS_CHANGED, job.handle,
           static_cast<std::uint64_t>(dfu_steps_detail::outcome_of(result).recovery));
    // Whatever the outcome, the device the receiver recorded as under update leaves the map.
    ML_HANDLE underUpdate = 0;
    {
        const DeviceHold held(job.handle);
        // The receiver's record of the device under update is taken whatever the result. When the
        // handle is not a receiver, nothing is taken.
        if (auto* receiver = dynamic_cast<CReceiver*>(held.get())) {
            underUpdate = receiver->TakeDeviceUnderUpdate();
        }
    }
    // The removal runs after the hold on the receiver has ended.
    if (underUpdate != 0) {
        dfu_steps_detail::enumerator().RemoveDevice(underUpdate);
    }
    return result;
}

ML_STATUS CDFU::CompleteReceiverDFU(DFUJob& job, ML_STATUS result) {
    const dfu_steps_detail::Outcome& outcome = dfu_steps_detail::outcome_of(result);
    // The parked model id is cleared first, whatever the result.
    dfu_steps_detail::enumerator().pendingModelId = 0;
    // Example: ML_LOW_BATTERY has target None, so no record changes, and ML_DFU_FAILED is only
    // signalled under the job's handle.
    if (job.protocol && outcome.receiverTarget != dfu_steps_detail::Target::None) {
        dfu_steps_detail::settle(outcome.receiverTarget == dfu_steps_detail::Target::ProtocolDevice
                                     ? job.protocol->deviceHandle
                                     : job.protocol->receiverHandle,
                                 outcome.receiver);
    }
    Signal(ML_EVENT_DFU_STATUS_CHANGED, job.handle, static_cast<std::uint64_t>(outcome.receiver));
    // The caller learns of the receiver's leaving exactly when it left unseen.
    if (dfu_steps_detail::enumerator().ClearPendingHandle()) {
        Signal(ML_EVENT_DEVICE_REMOVAL, job.handle, 0);
    }
    return result;
}

ML_STATUS CDFU::CompleteReceiverRecovery(DFUJob& job, ML_STATUS result) {
    const dfu_steps_detail::Outcome& outcome = dfu_steps_detail::outcome_of(result);
    dfu_steps_detail::enumerator().pendingModelId = 0;
    if (job.protocol) {
        // Example: ML_NO_FW_UPDATE sets NEWER_SW_NEEDED on the engine's bootloader handle. Unlike
        // the update, a missing target never skips the settle here.
        dfu_steps_detail::settle(outcome.receiverRecoveryTarget == dfu_steps_detail::Target::ProtocolDevice
                                     ? job.protocol->deviceHandle
                                     : job.protocol->receiverHandle,
                                 outcome.receiverRecovery);
    }
    Signal(ML_EVENT_DFU_STATUS_CHANGED, job.handle, static_cast<std::uint64_t>(outcome.receiverRecovery));
    if (dfu_steps_detail::enumerator().ClearPendingHandle()) {
        Signal(ML_EVENT_DEVICE_REMOVAL, job.handle, 0);
    }
    return result;
}

} // namespace legacy
