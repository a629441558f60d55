#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/Device.h"
#include "app/legacy/HIDTypes.h"
#include "app/legacy/HidDeviceReader.h"
#include "platform/iokit/MacOSAbstractionLayer.h"
#include "platform/pevents/pevents.h"

namespace legacy {

// The 32-byte command and answer report of a receiver's HID bootloader.
struct HidDFUCommand {
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kDataSize = 28;
    std::uint8_t command = 0;
    std::uint8_t addressHigh = 0;
    std::uint8_t addressLow = 0;
    std::uint8_t size = 0;
    std::uint8_t data[kDataSize] = {};

    // "T[..], A[....], S[..] [ .. ]" for tracing.
    std::string ToString() const;
};
static_assert(sizeof(HidDFUCommand) == HidDFUCommand::kSize);

// The bootloader version a 0x90 answer names ("x.12_B0034": major 0x12, minor 0x34), into
// version's bootloader parts; false when the answer is not one.
bool ParseBootloaderVersion(const std::uint8_t* answer, std::size_t length, FirmwareVersion& version);

// A receiver running its HID bootloader: a plain HID device taking 32-byte commands.
class CHidDevice : public CDevice {
public:
    static constexpr std::uint8_t kVersionCommand = kBootloaderVersion;

    explicit CHidDevice(devio::IOHIDDeviceRef device);
    ~CHidDevice() override;

    int Init(const HID_DeviceInfo* info, const HID_CollectionInfo* collection, std::uint8_t reportId);
    // Starts the device thread, reads the bootloader version, announces the device; 0 when the
    // device cannot be opened.
    int Start() override;
    void Stop() override;
    ML_STATUS GetRegister(std::uint8_t, std::uint8_t, std::uint8_t*, HPP_STATUS*) override { return ML_NOT_SUPPORTED; }
    ML_STATUS SetRegister(std::uint8_t, std::uint8_t, const std::uint8_t*, HPP_STATUS*) override {
        return ML_NOT_SUPPORTED;
    }
    bool IsTag(long kind, std::uint64_t value) override;
    FirmwareVersion GetFirmwareVersion() override;

    // Writes the request (report id: its command byte) and waits for the answer, of which at most
    // responseLength bytes are copied; false on a failed write, a time-out, a stop, or `abort` set.
    bool SendCommand(const std::uint8_t* request, std::size_t responseLength, std::uint8_t* response,
                     unsigned timeoutMs, const neosmart::neosmart_event_t& abort = nullptr);

private:
    void OnInputReport(const std::uint8_t* report, std::size_t length);

    const devio::IOHIDDeviceRef m_device;
    devio::MacOSAbstractionLayer m_layer;
    std::uint64_t m_collectionId = 0;
    std::uint8_t m_reportId = 0;
    std::uint32_t m_outputLength = 0;
    std::uint32_t m_inputLength = 0;

    std::mutex m_inputLock; // guards the last report
    std::vector<std::uint8_t> m_input;
    std::size_t m_received = 0;

    const neosmart::neosmart_event_t m_responseEvent;
    const neosmart::neosmart_event_t m_stopEvent;
    HidDeviceReader m_reader;
};

} // namespace legacy
