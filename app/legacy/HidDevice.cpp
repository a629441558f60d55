/*
 * Drives a receiver in bootloader mode as a plain HID device. A HidDeviceReader thread copies each
 * input report into m_input and sets m_responseEvent. SendCommand resets that event, writes one
 * output report and waits for it, the stop event or a caller's abort event. Init must run before
 * Start, since it sets the report lengths that size both the input buffer and the reader's buffer.
 */
#include "app/legacy/HidDevice.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/legacy/MLLogger.h"

namespace legacy {

namespace hid_device_detail {

constexpr unsigned kVersionWaitMs = 500;
constexpr std::size_t kTextStart = 4;

// Post-incremented in Init, so each instance gets its own number in its name, starting at 0, even
// when instances are created on several threads.
std::atomic<int> g_names{0};

} // namespace hid_device_detail

std::string HidDFUCommand::ToString() const {
    char dump[256];
    MLLogger::OutputToBuffer(data, kDataSize, dump, sizeof dump);
    char text[320];
    std::snprintf(text, sizeof text, "T[%02x], A[%02x%02x], S[%02x] %s", command, addressHigh, addressLow, size, dump);
    return text;
}

bool ParseBootloaderVersion(const std::uint8_t* answer, std::size_t length, FirmwareVersion& version) {
    if (answer == nullptr || length == 0 || answer[0] != CHidDevice::kVersionCommand) {
        return false;
    }
    // The text is cut at its field and at the length the answer states.
    char text[HidDFUCommand::kDataSize + 1] = {};
    // Example: a 32-byte answer leaves 28 bytes after the 4-byte header, so available is 28.
    const std::size_t available =
        length > hid_device_detail::kTextStart
            ? std::min(length - hid_device_detail::kTextStart, HidDFUCommand::kDataSize)
            : 0;
    std::size_t textLength = available;
    // With answer[3] = 10 only 10 bytes are copied, while an answer[3] of 28 or more keeps all 28.
    // The buffer is one byte longer than the field and zeroed, so the copy is always terminated
    // for strtok_r.
    if (length > 3 && answer[3] < HidDFUCommand::kDataSize) {
        textLength = std::min<std::size_t>(answer[3], available);
    }
    std::memcpy(text, answer + hid_device_detail::kTextStart, textLength);
    char* rest = nullptr;
    // The first token is skipped. The second is read as the hexadecimal major, and the third has
    // its first character dropped before being read as the minor. A missing token leaves that part
    // of version unchanged, yet the answer still counts as parsed.
    const char* piece = strtok_r(text, "._", &rest);
    const char* major = piece != nullptr ? strtok_r(nullptr, "._", &rest) : nullptr;
    const char* minor = major != nullptr ? strtok_r(nullptr, "._", &rest) : nullptr;
    if (major != nullptr) {
        version.blMajor = static_cast<std::uint16_t>(std::strtoul(major, nullptr, 16));
    }
    if (minor != nullptr && minor[0] != '\0') {
        version.blMinor = static_cast<std::uint16_t>(std::strtoul(minor + 1, nullptr, 16));
    }
    return true;
}

CHidDevice::CHidDevice(devio::IOHIDDeviceRef device)
    : m_device(device), m_responseEvent(neosmart::CreateEvent(true, false)),
      m_stopEvent(neosmart::CreateEvent(true, false)),
      m_reader(std::move(device), [this](const std::uint8_t* report, std::size_t length) { OnInputReport(report, length); }) {
    Update([](ML_DEVICEINFO& info) {
        info.DevType = ML_DEVTYPE_DFU;
        info.RadioType = 4;
        info.RadioStatus = 3;
    });
    m_arrivalParameter = 0;
}

CHidDevice::~CHidDevice() {
    Stop();
}

int CHidDevice::Init(const HID_DeviceInfo* info, const HID_CollectionInfo* collection, std::uint8_t reportId) {
    char name[ML_TEXT_FIELD];
    std::snprintf(name, sizeof name, "Ombrix receiver [%d] (DFU mode)", hid_device_detail::g_names++);
    SetIdentity(info, name);
    // With no collection the lengths keep their previous values, zero on a fresh object, which
    // leaves m_input empty.
    if (collection != nullptr) {
        m_collectionId = collection->collectionId;
        m_outputLength = collection->maxOutputReportSize;
        m_inputLength = collection->maxInputReportSize;
    }
    m_reportId = reportId;
    std::lock_guard lock(m_inputLock);
    m_input.assign(m_inputLength, 0);
    return 1;
}

int CHidDevice::Start() {
    // Cleared first so that a Start after Stop does not see the earlier stop and fail every wait
    // at once.
    neosmart::ResetEvent(m_stopEvent);
    // The reader gets at least one byte of buffer even when Init left the input length at zero. A
    // device that cannot be opened makes Start return 0 without reading the version or starting
    // the base device.
    if (!m_reader.Start(std::max<std::uint32_t>(m_inputLength, 1))) {
        return 0;
    }
    GetFirmwareVersion();
    return CDevice::Start();
}

void CHidDevice::Stop() {
    // Set before the reader stops so that a SendCommand blocked in its wait returns false instead
    // of waiting out its time-out.
    neosmart::SetEvent(m_stopEvent);
    m_reader.Stop();
    CDevice::Stop();
}

void CHidDevice::OnInputReport(const std::uint8_t* report, std::size_t length) {
    {
        std::lock_guard lock(m_inputLock);
        // A report longer than the buffer is cut to fit it. m_received keeps how much was stored,
        // for SendCommand and GetFirmwareVersion.
        m_received = std::min(length, m_input.size());
        std::copy_n(report, m_received, m_input.begin());
    }
    neosmart::SetEvent(m_responseEvent);
}

bool CHidDevice::SendCommand(const std::uint8_t* request, std::size_t responseLength, std::uint8_t* response,
                             unsigned timeoutMs, const neosmart::neosmart_event_t& abort) {
    if (request == nullptr || !m_reader.Running()) {
        return false;
    }
    // Reset before the write so that only a report arriving after it ends the wait. Any input
    // report counts; none is matched against the request.
    neosmart::ResetEvent(m_responseEvent);
    std::vector<std::uint8_t> frame(request, request + HidDFUCommand::kSize);
    // The frame holds the 32 command bytes, padded with zeros up to the output length when that is
    // longer. The write sends m_outputLength bytes of it.
    frame.resize(std::max<std::size_t>(m_outputLength, HidDFUCommand::kSize), 0);
    if (m_layer.IOHIDDeviceSetReport(m_device, devio::kIOHIDReportTypeOutput, request[0], frame.data(),
                                     static_cast<devio::CFIndex>(m_outputLength)) != devio::kIOReturnSuccess) {
        return false;
    }
    const neosmart::neosmart_event_t events[] = {m_responseEvent, m_stopEvent, abort};
    // A null abort event is left out of the wait. A wake on index 1 (stop) or 2 (abort) returns
    // false, as a time-out does.
    const int count = abort ? 3 : 2;
    int index = 0;
    if (neosmart::WaitForMultipleEvents(events, count, false, timeoutMs, index) != 0 || index != 0) {
        return false;
    }
    std::lock_guard lock(m_inputLock);
    if (response != nullptr) {
        std::copy_n(m_input.begin(), std::min(m_received, responseLength), response);
    }
    return true;
}

bool CHidDevice::IsTag(long kind, std::uint64_t value) {
    // Zero never matches, so an unset collection id cannot be taken for a tag.
    if (value == 0) {
        return false;
    }
    if (kind == kTagCollection) {
        return value == m_collectionId;
    }
    if (kind == kTagHidDevice) {
        return value == HidDeviceTag(m_device);
    }
    return false;
}

FirmwareVersion CHidDevice::GetFirmwareVersion() {
    FirmwareVersion version;
    std::uint8_t request[HidDFUCommand::kSize] = {kVersionCommand};
    std::uint8_t answer[HidDFUCommand::kSize] = {};
    if (SendCommand(request, sizeof answer, answer, hid_device_detail::kVersionWaitMs)) {
        std::size_t received = 0;
        {
            std::lock_guard lock(m_inputLock);
            // The received count is read again here because SendCommand reports only success.
            received = std::min(m_received, sizeof answer);
        }
        if (ParseBootloaderVersion(answer, received, version)) {
            Update([&](ML_DEVICEINFO& info) { CopyField(info.BLFW, version.BootloaderText()); });
        }
    }
    return version;
}

} // namespace legacy
