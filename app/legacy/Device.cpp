/*
 * Keeps one device's info record behind a lock, counts the users of the device so that closing can
 * wait for them, announces arrival and removal through the enumerator, and reads the firmware
 * version item by item from register 0xF1. Reads return copies of the record, and writes go
 * through Update. Lock and Unlock pair around each use. WaitForLock marks the device as closing,
 * so that no new Lock succeeds, then blocks until the count drains to zero.
 */
#include "app/legacy/Device.h"

#include <cstring>

#include "app/legacy/Enumerator.h"

namespace legacy {

namespace device_detail {

constexpr std::uint32_t kInitialRadioStatus = 3;
constexpr std::uint8_t kRegFirmware = 0xF1;
constexpr std::uint8_t kUnknownByte = 0xFF;
constexpr std::uint16_t kUnknownWord = 0xFFFF;

// Big-endian: the bytes 0x12, 0x34 give 0x1234.
std::uint16_t word(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

struct DeviceClass {
    const char* firmware;
    const char* name;
};
// Indexed by device type; any type past the table's end gets the unknown class.
constexpr DeviceClass kClasses[] = {
    {"RQR", "rcv"}, {"RQM", "mse"}, {"RQK", "kbd"}, {"RQK", "nmp"}, {"UNK", "dev"},
    {"RQM", "mse"}, {"UNK", "dev"}, {"RQM", "mse"}, {"RQM", "mse"},
};
constexpr DeviceClass kOtherClass = {"UNK", "dev"};

const DeviceClass& device_class(std::uint32_t deviceType) {
    return deviceType < std::size(kClasses) ? kClasses[deviceType] : kOtherClass;
}

} // namespace device_detail

std::uint64_t HidDeviceTag(const platform::iokit::IOHIDDeviceRef& device) {
    // The tag is the HID device pointer's value, so it is only as unique as the live device
    // objects.
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(device.get()));
}

const char* GetFirmwareClass(std::uint32_t deviceType) {
    return device_detail::device_class(deviceType).firmware;
}

const char* GetDeviceClassName(std::uint32_t deviceType) {
    return device_detail::device_class(deviceType).name;
}

CDevice::CDevice() {
    // The current and next firmware both start as the text of a default version.
    const std::string unknown = FirmwareVersion().Text();
    CopyField(m_info.FW, unknown);
    CopyField(m_info.NextFW, unknown);
    m_info.RadioStatus = device_detail::kInitialRadioStatus;
}

CDevice::~CDevice() = default;

int CDevice::Start() {
    m_started = true;
    // The arrival is announced every time, with the stored parameter; the result is always 1.
    Singleton<CEnumerator>::Instance().Signal(ML_EVENT_DEVICE_ARRIVAL, m_handle, m_arrivalParameter);
    return 1;
}

void CDevice::Stop() {
    // The exchange makes the removal go out once, and only after a Start, even when Stop is called
    // twice.
    if (m_started.exchange(false)) {
        Singleton<CEnumerator>::Instance().Signal(ML_EVENT_DEVICE_REMOVAL, m_handle, DeviceType());
    }
}

bool CDevice::Lock() {
    std::lock_guard lock(m_useLock);
    if (m_closing) {
        return false;
    }
    ++m_useCount;
    return true;
}

void CDevice::Unlock() {
    std::lock_guard lock(m_useLock);
    if (--m_useCount == 0 && m_closing) {
        m_unused.notify_all();
    }
}

int CDevice::WaitForLock() {
    std::unique_lock lock(m_useLock);
    m_closing = true;
    // Returns only when no user holds the device. A user that is already gone finds the count at 0
    // and the wait ends at once.
    m_unused.wait(lock, [this] { return m_useCount <= 0; });
    return 0;
}

void CDevice::SetIdentity(const HID_DeviceInfo* info, const std::string& name) {
    Update([&](ML_DEVICEINFO& record) {
        if (info != nullptr) {
            // Example: vendor 0x1234 and product 0x5678 give the model id 0x12345678.
            record.ModelID = static_cast<std::uint32_t>(info->vendorId) << 16 | info->productId;
            record.VendorID = info->vendorId;
            record.ProductID = info->productId;
            record.VersionNumber = info->versionNumber;
        }
        CopyField(record.Name, name);
        record.SN[0] = '\0';
    });
}

ML_DEVICEINFO CDevice::Info() const {
    std::lock_guard lock(m_infoLock);
    return m_info;
}

std::uint32_t CDevice::DeviceType() const {
    std::lock_guard lock(m_infoLock);
    return m_info.DevType;
}

void CDevice::SetName(const char* name) {
    Update([&](ML_DEVICEINFO& info) { CopyField(info.Name, name); });
}

bool CDevice::SetNextFWVersion(const char* text) {
    bool changed = false;
    Update([&](ML_DEVICEINFO& info) {
        char next[ML_TEXT_FIELD];
        CopyField(next, text);
        // The comparison uses the text after it is cut to field size, so a long text that matches
        // once cut counts as unchanged.
        changed = std::strcmp(next, info.NextFW) != 0;
        CopyField(info.NextFW, next);
    });
    return changed;
}

void CDevice::SetDFUStatus(ML_DFUSTATUS status) {
    Update([&](ML_DEVICEINFO& info) { info.DFUStatus = static_cast<std::uint32_t>(status); });
}

ML_DFUSTATUS CDevice::GetDFUStatus() const {
    std::lock_guard lock(m_infoLock);
    return static_cast<ML_DFUSTATUS>(m_info.DFUStatus);
}

void CDevice::SetFirmwareVersion(const FirmwareVersion& version) {
    // A version whose major is 0 is taken as unread and never overwrites the stored one.
    if (version.major == 0) {
        return;
    }
    Update([&](ML_DEVICEINFO& info) {
        CopyField(info.FW, version.Text());
        CopyField(info.BLFW, version.BootloaderText());
    });
}

// Stores the version only once all four items are read.
FirmwareVersion CDevice::ReadRegisterFirmwareVersion() {
    FirmwareVersion version;
    // The first byte picks the item (1 to 4); the answer comes back in the two bytes after it.
    std::uint8_t buffer[3] = {1, 0, 0};
    if (GetRegister(device_detail::kRegFirmware, 3, buffer, nullptr) != ML_SUCCESS) {
        return version;
    }
    // 0xFF, or 0xFFFF for words, marks an unknown field and is read as 0.
    version.major = buffer[1] == device_detail::kUnknownByte ? 0 : buffer[1];
    version.minor = buffer[2] == device_detail::kUnknownByte ? 0 : buffer[2];

    std::uint8_t build[3] = {2, 0, 0};
    if (GetRegister(device_detail::kRegFirmware, 3, build, nullptr) != ML_SUCCESS) {
        return version;
    }
    version.build =
        device_detail::word(build + 1) == device_detail::kUnknownWord ? 0 : device_detail::word(build + 1);

    // Receivers without this item answer "invalid value"; it then stays 0.
    std::uint8_t variant[3] = {3, 0, 0};
    const ML_STATUS variantStatus = GetRegister(device_detail::kRegFirmware, 3, variant, nullptr);
    if (variantStatus == ML_SUCCESS) {
        version.variant = device_detail::word(variant + 1) == device_detail::kUnknownWord
                              ? 0
                              : device_detail::word(variant + 1);
    } else if (variantStatus != kInvalidValueStatus) {
        // Any other failure ends the read with a partial version that is returned but not stored.
        return version;
    }

    std::uint8_t bootloader[3] = {4, 0, 0};
    if (GetRegister(device_detail::kRegFirmware, 3, bootloader, nullptr) != ML_SUCCESS) {
        return version;
    }
    version.blMajor = bootloader[1] == device_detail::kUnknownByte ? 0 : bootloader[1];
    version.blMinor = bootloader[2] == device_detail::kUnknownByte ? 0 : bootloader[2];
    // The version's name comes from the class table by the device's type.
    CopyField(version.name, GetFirmwareClass(DeviceType()));
    SetFirmwareVersion(version);
    return version;
}

} // namespace legacy
