#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/legacy/MLTypes.h"
#include "app/update/cDFUDevice.h"

class TemporaryFile;

// One receiver of the older engine, or one of its devices that runs its bootloader, as the update
// API sees it. The update itself is the engine's; this wrapper hands it the image and signature as
// temporary files, which live until the update ends or the wrapper goes.
class cMLDevice : public cDFUDevice {
public:
    explicit cMLDevice(ML_HANDLE handle);
    ~cMLDevice() override;

    DFU_STATUS GetInfo(DFU_DEVICEINFO* info) override;
    DFU_STATUS GetFwInfo(int index, DFU_FWINFO* info) override;
    DFU_STATUS UpdateDeviceFW(char* image, int length, char* softImage, int softLength, unsigned major,
                              unsigned minor, unsigned build, bool skipSoftDevice, bool forceSoftDevice) override;
    DFU_STATUS UpdateReceiverFW(char* image, int length, char* signature, int signatureLength, char* softImage,
                                int softLength, unsigned major, unsigned minor, unsigned build, bool skipSoftDevice,
                                bool forceSoftDevice) override;
    DFU_STATUS CancelDeviceUpdate() override;

    bool isMLDevice(ML_HANDLE handle) const { return handle == m_handle; }

    // Parses the engine's firmware texts: "name_major_minor_build" and "BL_version_build", the
    // numbers hexadecimal. False, the record untouched, for any other form.
    static bool FormatFwInfo(const std::string& text, DFU_FWINFO& info);
    static bool FormatFwInfo(const std::wstring& text, DFU_FWINFO& info);

    // The engine reported that the update it was asked for has begun.
    void MarkUpdateInitiated();
    // Whether an update has begun and not ended.
    bool UpdateInitiated() const;
    // The update has ended: its temporary files go.
    void EndUpdate();

private:
    std::unique_ptr<TemporaryFile> CreateTempFileWithContent(const char* data, int length);

    const ML_HANDLE m_handle;
    DFU_DEVICEINFO m_info;

    mutable std::mutex m_mutex; // the update's files and state: the GUI thread starts, the loop ends it
    std::unique_ptr<TemporaryFile> m_imageFile;     // m_mutex
    std::unique_ptr<TemporaryFile> m_signatureFile; // m_mutex
    bool m_initiated = false;                       // m_mutex
};
