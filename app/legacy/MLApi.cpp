/*
 * Implements the flat C interface over shared singletons: the enumerator holds device records,
 * CDFU runs firmware updates, CClient carries the event callback and MLLogger supplies the engine
 * log. Most entry points run their body inside guarded, so an exception becomes ML_CRITICAL_ERROR
 * instead of crossing the C boundary. Handles are resolved through ML_GetDeviceInfo, which also
 * answers for the fixed default-receiver handle with a filled-in record; receiver-only calls then
 * hold the device through DeviceHold. Calls that change pairing are refused while the update
 * worker is busy.
 */
#include "app/legacy/MLApi.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>

#include "app/legacy/Client.h"
#include "app/legacy/DFU.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/FirmwareRepository.h"
#include "app/legacy/FirmwareVersion.h"
#include "app/legacy/MLLogger.h"
#include "app/legacy/Receiver.h"

using namespace legacy;

namespace ml_api_detail {

// All bits set: ML_GetDeviceInfo answers this handle from default_receiver_info without asking the
// enumerator.
constexpr ML_HANDLE kDefaultReceiverHandle = ~ML_HANDLE{0};
// Size of the image and signature path buffers handed to DoDFU; a path may have at most 511
// characters so the terminator fits.
constexpr std::size_t kPathField = 512;
// Seconds the target receiver is opened for at the end of ML_MoveDevice.
constexpr unsigned kMoveOpenSeconds = 30;
constexpr std::uint8_t kRegConnections = 0x02;

// 15 statuses, 8 update states, 12 events.
constexpr const char* kTexts[] = {
    "Success", "Invalid Param", "Invalid Handle", "Not Supported", "No FW Update", "Negative answer",
    "Positive answer", "Low Battery", "Device Error", "Too many devices", "Link Loss", "Resource Error",
    "Generic DFU Error", "Critical error", "A DFU is in progress",
    "UNKNOWN", "UPTODATE", "AVAILABLE", "INITIATED", "FAILED", "NEWER_SW_NEEDED", "SUCCEEDED", "UNRECOVERABLE",
    "DEVICE ARRIVAL", "DEVICE REMOVAL", "ENUMERATION COMPLETE", "WIRELESS STATUS", "DFU PROGRESS",
    "DFU BATTERY CHECK", "DFU STATUS CHANGED", "BATTERY STATUS", "USER ACTIVITY", "DEVICE POWER UP",
    "DFU MILESTONE", "PAIRING STATUS",
};
// The three ranges must keep this order and size, since text_at offsets into the one array:
// statuses from 0, update states from 15, events from 23.
static_assert(std::size(kTexts) == 35);

constexpr int kStatusTexts = 15;
constexpr int kStateTexts = 8;
constexpr int kEventTexts = 12;

// Picks kTexts[first + value] when 0 <= value < count, else the fallback; e.g.
// ML_DFUStateToString(2) reads kTexts[17], "AVAILABLE", while 8 or -1 give the fallback.
const char* text_at(int value, int first, int count, const char* outside) {
    return value >= 0 && value < count ? kTexts[first + value] : outside;
}

// The record answered for kDefaultReceiverHandle, filled field by field instead of read from a
// device; its Parent is that same handle.
ML_DEVICEINFO default_receiver_info() {
    ML_DEVICEINFO info{};
    info.DevType = ML_DEVTYPE_RECEIVER;
    info.Parent = kDefaultReceiverHandle;
    info.RadioType = 4;
    CopyField(info.Name, "Generic Receiver");
    info.RadioStatus = 3;
    info.Flags = 6;
    info.DFUStatus = ML_DFU_UPTODATE;
    info.Battery = 1;
    return info;
}

CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

CDFU& worker() {
    return Singleton<CDFU>::Instance();
}

// Runs an interface function's body: nothing escapes to the caller.
template <typename Body>
ML_STATUS guarded(Body&& body) {
    // Any exception, of whatever type, becomes ML_CRITICAL_ERROR; ML_Deinitialize discards even
    // that.
    try {
        return body();
    } catch (...) {
        return ML_CRITICAL_ERROR;
    }
}

// Runs `use` on the receiver of that handle, held: the record lookup's failure, 2 for a device that
// is no receiver or went away meanwhile.
template <typename Use>
ML_STATUS with_receiver(ML_HANDLE handle, Use&& use) {
    ML_DEVICEINFO info;
    if (const ML_STATUS status = ML_GetDeviceInfo(handle, &info); status != ML_SUCCESS) {
        return status;
    }
    if (info.DevType != ML_DEVTYPE_RECEIVER) {
        return ML_INVALID_HANDLE;
    }
    const DeviceHold held(handle);
    auto* receiver = dynamic_cast<CReceiver*>(held.get());
    return receiver != nullptr ? use(*receiver) : ML_INVALID_HANDLE;
}

// Refuses, leaving field untouched, a path whose length reaches kPathField: 512 characters are
// refused, 511 are copied with the terminator. path must not be null; callers check.
bool copy_path(char (&field)[kPathField], const char* path) {
    if (std::strlen(path) >= kPathField) {
        return false;
    }
    CopyField(field, path);
    return true;
}

} // namespace ml_api_detail

extern "C" {

ML_STATUS ML_Initialize(ML_EVENTCALLBACK callback, void* context) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        // A second ML_Initialize while the enumerator runs is refused and does not replace the
        // callback given first.
        if (ml_api_detail::enumerator().IsStarted()) {
            return ML_NOT_SUPPORTED;
        }
        Singleton<CClient>::Instance().Start(callback, context);
        ml_api_detail::enumerator().Start();
        return ML_SUCCESS;
    });
}

void ML_Deinitialize() {
    ml_api_detail::guarded([]() -> ML_STATUS {
        // The client is stopped on every call, the enumerator only while it runs.
        Singleton<CClient>::Instance().Stop();
        if (ml_api_detail::enumerator().IsStarted()) {
            ml_api_detail::enumerator().Stop();
        }
        return ML_SUCCESS;
    });
}

ML_STATUS ML_AbortEnumeration(int abort) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        // Any nonzero value counts as 1.
        ml_api_detail::enumerator().AbortEnumeration(abort != 0);
        return ML_SUCCESS;
    });
}

ML_STATUS ML_GetMLAPIVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* build) {
    return major == nullptr || minor == nullptr || build == nullptr ? ML_INVALID_PARAM : ML_SUCCESS;
}

ML_STATUS ML_GetDeviceInfo(ML_HANDLE handle, ML_DEVICEINFO* info) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        if (info == nullptr) {
            return ML_INVALID_PARAM;
        }
        if (handle == ml_api_detail::kDefaultReceiverHandle) {
            *info = ml_api_detail::default_receiver_info();
            return ML_SUCCESS;
        }
        // An unknown handle gives ML_DEVICE_ERROR here; callers such as ML_DFUAction and
        // ML_ForceDFU turn any lookup failure into ML_INVALID_HANDLE themselves.
        return ml_api_detail::enumerator().GetDeviceInfo(handle, info) ? ML_SUCCESS : ML_DEVICE_ERROR;
    });
}

ML_STATUS ML_GetNativeHandle(ML_HANDLE handle, platform::iokit::IOHIDDeviceRef* device) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        if (device == nullptr) {
            return ML_INVALID_PARAM;
        }
        return ml_api_detail::with_receiver(handle, [&](CReceiver& receiver) {
            *device = receiver.Device();
            return ML_SUCCESS;
        });
    });
}

ML_STATUS ML_GetNumPairedDevices(ML_HANDLE handle, std::uint16_t* count) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        if (count == nullptr) {
            return ML_INVALID_PARAM;
        }
        return ml_api_detail::with_receiver(handle, [&](CReceiver& receiver) {
            std::uint8_t connections[3] = {};
            // The count is byte 1 of the 3-byte register reply; when the read fails *count keeps
            // its value and the register status is returned.
            const ML_STATUS status =
                receiver.GetRegister(ml_api_detail::kRegConnections, 3, connections, nullptr);
            if (status == ML_SUCCESS) {
                *count = connections[1];
            }
            return status;
        });
    });
}

ML_STATUS ML_DisconnectDevice(ML_HANDLE handle) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        // Refused while the update worker is busy, before the handle is looked up.
        if (ml_api_detail::worker().Busy()) {
            return ML_DFU_IN_PROGRESS;
        }
        const DeviceHold held(handle);
        // A hold that finds no device gives ML_INVALID_HANDLE; otherwise the device's own Unpair
        // status is returned.
        return held ? held->Unpair() : ML_INVALID_HANDLE;
    });
}

ML_STATUS ML_OpenReceiver(ML_HANDLE handle, unsigned timeoutSeconds) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        if (ml_api_detail::worker().Busy()) {
            return ML_DFU_IN_PROGRESS;
        }
        const DeviceHold held(handle);
        return held ? held->Open(timeoutSeconds) : ML_INVALID_HANDLE;
    });
}

ML_STATUS ML_MoveDevice(ML_HANDLE device, ML_HANDLE receiver) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        if (ml_api_detail::worker().Busy()) {
            return ML_DFU_IN_PROGRESS;
        }
        // Disconnect first; if that fails the receiver is never opened. Both inner calls check the
        // busy worker again and run in their own guard.
        if (const ML_STATUS status = ML_DisconnectDevice(device); status != ML_SUCCESS) {
            return status;
        }
        return ML_OpenReceiver(receiver, ml_api_detail::kMoveOpenSeconds);
    });
}

ML_STATUS ML_ScanActivity(unsigned periodMs) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        // A zero period is let through even while an update runs; any other period is refused
        // then.
        if (periodMs != 0 && ml_api_detail::worker().Busy()) {
            return ML_DFU_IN_PROGRESS;
        }
        return ml_api_detail::enumerator().ScanActivity(periodMs);
    });
}

ML_STATUS ML_DFUAction(ML_HANDLE handle, int action, int silent) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        // Actions 4 and 5 need no device: they set the repository's upgrade type (4 to
        // UPGRADE_RESET_TO_OLDEST, 5 to 1) and refresh it, ignoring handle and silent.
        if (action == 5 || action == 4) {
            FirmwareRepository::g_UpgradeType = action == 4 ? UPGRADE_RESET_TO_OLDEST : 1;
            ml_api_detail::worker().DoRepositoryRefresh();
            return ML_SUCCESS;
        }
        // Only actions 0 to 3 go on, and only they need a valid handle.
        if (action >= 6 || action < 0) {
            return ML_NOT_SUPPORTED;
        }
        ML_DEVICEINFO info;
        if (ML_GetDeviceInfo(handle, &info) != ML_SUCCESS) {
            return ML_INVALID_HANDLE;
        }
        switch (action) {
        // Action 0 picks the operation by device type: a receiver gets DFUOP_RECEIVER_DFU,
        // ML_DEVTYPE_DFU gets DFUOP_RECEIVER_RECOVERY, any other typed device DFUOP_WIRELESS_DFU.
        case 0:
            if (info.DevType == ML_DEVTYPE_NONE) {
                return ML_NOT_SUPPORTED;
            }
            return ml_api_detail::worker().DoDFU(handle,
                                                 info.DevType == ML_DEVTYPE_RECEIVER ? DFUOP_RECEIVER_DFU
                                                 : info.DevType == ML_DEVTYPE_DFU    ? DFUOP_RECEIVER_RECOVERY
                                                                                     : DFUOP_WIRELESS_DFU,
                                                 silent, nullptr, nullptr);
        // Actions 1 and 2 only signal the worker, yet the handle must still resolve above.
        case 1:
            ml_api_detail::worker().SetEvent(DFUWE_CONFIRM);
            return ML_SUCCESS;
        case 2:
            ml_api_detail::worker().SetEvent(DFUWE_CANCEL);
            return ML_SUCCESS;
        // Action 3: unpaired recovery for a receiver, paired recovery for any other typed device.
        default:
            if (info.DevType == ML_DEVTYPE_NONE) {
                return ML_NOT_SUPPORTED;
            }
            return ml_api_detail::worker().DoDFU(
                handle, info.DevType == ML_DEVTYPE_RECEIVER ? DFUOP_UNPAIRED_RECOVERY : DFUOP_PAIRED_RECOVERY,
                silent, nullptr, nullptr);
        }
    });
}

ML_STATUS ML_ForceDFU(ML_HANDLE handle, int silent, int forceOldest, const char* firmwarePath, int forceCrash,
                      const char* signaturePath) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        ML_DEVICEINFO info;
        if (ML_GetDeviceInfo(handle, &info) != ML_SUCCESS) {
            return ML_INVALID_HANDLE;
        }
        // forceOldest overrides every other argument, paths included, and is not refused for
        // ML_DEVTYPE_NONE.
        if (forceOldest != 0) {
            return ml_api_detail::worker().DoDFU(handle, DFUOP_RESET_TO_OLDEST_DFU, silent, nullptr, nullptr);
        }
        // A device of type ML_DEVTYPE_DFU counts as a receiver here: it gets the forced receiver
        // operation and may take a signature.
        const bool receiver = info.DevType == ML_DEVTYPE_RECEIVER || info.DevType == ML_DEVTYPE_DFU;
        char image[ml_api_detail::kPathField] = {};
        char signature[ml_api_detail::kPathField] = {};
        bool hasSignature = false;
        // The crash image path joins the worker's DFU folder, the running firmware's name, its
        // major version in three hex digits and an extension; e.g. folder /d, name RQR and major
        // 0x12 give /d/RQR_012_CRASHME.hex for a receiver, .bin for any other type.
        if (forceCrash != 0) {
            const FirmwareVersion running(info.FW);
            const int written = std::snprintf(
                image, sizeof image, "%s/%s_%03x_CRASHME.%s", ml_api_detail::worker().GetDFUPath().c_str(),
                running.name, running.major, info.DevType == ML_DEVTYPE_RECEIVER ? "hex" : "bin");
            // A path that would be cut to fit is refused instead of used.
            if (written < 0 || static_cast<std::size_t>(written) >= sizeof image) {
                return ML_INVALID_PARAM;
            }
        } else {
            if (firmwarePath == nullptr) {
                return ML_NOT_SUPPORTED;
            }
            if (!ml_api_detail::copy_path(image, firmwarePath)) {
                return ML_INVALID_PARAM;
            }
            // A signature path is kept only for receivers; for other devices it is ignored, not
            // refused.
            if (signaturePath != nullptr && receiver) {
                if (!ml_api_detail::copy_path(signature, signaturePath)) {
                    return ML_INVALID_PARAM;
                }
                hasSignature = true;
            }
        }
        return ml_api_detail::worker().DoDFU(handle,
                                             receiver ? DFUOP_FORCED_RECEIVER_DFU : DFUOP_FORCED_WIRELESS_DFU,
                                             silent, image, hasSignature ? signature : nullptr);
    });
}

ML_STATUS ML_GetEngineLog(char* buffer, unsigned* length, std::uint16_t* percentLeftOut) {
    return ml_api_detail::guarded([&]() -> ML_STATUS {
        // A zero *length is refused here, before the logger sees the buffer.
        if (buffer == nullptr || length == nullptr || *length == 0 || percentLeftOut == nullptr) {
            return ML_INVALID_PARAM;
        }
        // The logger answers 1 or 0; anything but 1, such as an empty or unopened log, becomes
        // ML_NOT_SUPPORTED.
        return Singleton<MLLogger>::Instance().GetOfficialLogLines(buffer, length, percentLeftOut) == 1
                   ? ML_SUCCESS
                   : ML_NOT_SUPPORTED;
    });
}

const char* ML_ErrorToString(int status) {
    return ml_api_detail::text_at(status, 0, ml_api_detail::kStatusTexts,
                                  "ML_ErrorToString needs to be updated");
}

const char* ML_DFUStateToString(int state) {
    return ml_api_detail::text_at(state, ml_api_detail::kStatusTexts, ml_api_detail::kStateTexts,
                                  "ML_DFUStateToString needs to be updated");
}

const char* ML_EventToString(int event) {
    return ml_api_detail::text_at(event, ml_api_detail::kStatusTexts + ml_api_detail::kStateTexts,
                                  ml_api_detail::kEventTexts, "ML_EventToString needs to be updated");
}

// Not guarded: a null argument gives 0. %.79s caps each string field at 79 characters, so a field
// without a terminator is read no further than that.
int ML_DevInfoToString(const ML_DEVICEINFO* info, char* buffer) {
    if (info == nullptr || buffer == nullptr) {
        return 0;
    }
    const int written = std::snprintf(
        buffer, ML_DEVINFO_TEXT_SIZE,
        "DevType [%d]\nParent [0X%lx]\nRadioType [%d]\nModelID [0X%x]\nName [%.79s]\nRadioStatus [%d]\nFlags "
        "[%d]\nSlider [%d]\nDFUStatus [%d]\nBattery [%d]\nSN [%.79s]\nFW [%.79s]\nNextFW [%.79s]",
        static_cast<int>(info->DevType), static_cast<unsigned long>(info->Parent), static_cast<int>(info->RadioType),
        info->ModelID, info->Name, static_cast<int>(info->RadioStatus), static_cast<int>(info->Flags),
        static_cast<int>(info->Slider), static_cast<int>(info->DFUStatus), static_cast<int>(info->Battery), info->SN,
        info->FW, info->NextFW);
    // A formatting error also gives 0; otherwise the count snprintf reports is returned.
    return written < 0 ? 0 : written;
}

ML_STATUS ML_GetDefaultReceiver() {
    return ML_NOT_SUPPORTED;
}

ML_STATUS ML_GetDefaultWirelessDevice() {
    return ML_NOT_SUPPORTED;
}

} // extern "C"
