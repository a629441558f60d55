#pragma once

#include <cstdint>

#include "app/legacy/FirmwareRepository.h"
#include "app/legacy/FirmwareVersion.h"
#include "app/legacy/MLTypes.h"

namespace legacy {

// A bootloader protocol engine: one update job, driven by the worker in the order InitializeDFU,
// ExecuteDFU, UninitializeDFU, and ExecuteRecoveryProcedure with the first failure.
class DFUProtocol {
public:
    static constexpr std::uint32_t kSilent = 0x01;
    // The engine reaches the device through its receiver.
    static constexpr std::uint32_t kHostMode = 0x02;

    explicit DFUProtocol(std::uint32_t flags) : flags(flags) {}
    virtual ~DFUProtocol() = default;
    DFUProtocol(const DFUProtocol&) = delete;
    DFUProtocol& operator=(const DFUProtocol&) = delete;

    // Brings the target into its bootloader and waits for it.
    virtual ML_STATUS InitializeDFU() = 0;
    // Sends the image and the signature (null when there is none).
    virtual ML_STATUS ExecuteDFU(SFirmware* image, SFirmware* signature) = 0;
    // Leaves the bootloader, back to the application.
    virtual ML_STATUS UninitializeDFU() = 0;
    // Called with the first failure of the three steps above; its result is the update's.
    virtual ML_STATUS ExecuteRecoveryProcedure(ML_STATUS failure) = 0;
    // The version of the device under update and the handle under which the engine found it.
    virtual ML_STATUS ReadDUDInfos(FirmwareVersion* version, ML_HANDLE* deviceHandle) = 0;

    // The worker hands over the loaded image and signature (or null) before InitializeDFU, so an
    // engine can check them before it changes anything on the device. They outlive the engine's
    // steps.
    void SetImages(const SFirmware* image, const SFirmware* signature) {
        m_image = image;
        m_signature = signature;
    }

    // Filled by the worker before the first step; the engine reads them on the worker's thread.
    std::uint32_t flags;
    ML_HANDLE targetHandle = 0;   // the device the engine sends its commands to
    ML_HANDLE deviceHandle = 0;   // the device being updated
    ML_HANDLE receiverHandle = 0; // the receiver it hangs off, 0 when none

protected:
    // The handle the engine's progress, milestones and battery checks are reported under.
    ML_HANDLE EventHandle() const { return targetHandle; }
    const SFirmware* Image() const { return m_image; }
    const SFirmware* Signature() const { return m_signature; }

private:
    const SFirmware* m_image = nullptr;
    const SFirmware* m_signature = nullptr;
};

// Engines that talk from the computer to a receiver's bootloader.
class DFUHostToReceiver : public DFUProtocol {
public:
    using DFUProtocol::DFUProtocol;
};

// Engines that update a device through its receiver.
class DFUReceiverToDevice : public DFUProtocol {
public:
    using DFUProtocol::DFUProtocol;
};

} // namespace legacy
