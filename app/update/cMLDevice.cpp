/*
 * Wraps one device handle of the older engine for the update API. The constructor reads the
 * engine's record once and caches the pid, the bootloader flag and a version string; GetFwInfo
 * reads the record again on each call. Only receiver updates are handled. UpdateReceiverFW writes
 * the image and the optional signature to temporary files, stores them under m_mutex and asks the
 * engine through ForceDFU to update from those paths. MarkUpdateInitiated, UpdateInitiated and
 * EndUpdate track that update's state under the same mutex.
 */
#include "app/update/cMLDevice.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "app/update/MLEngine.h"
#include "app/update/TemporaryFile.h"

namespace c_ml_device_detail {

constexpr char kSeparator = '_';
// One byte of the prefix is left for the terminator, so after the memset and the copy the prefix
// always ends in zero.
constexpr std::size_t kPrefixLength = sizeof(DFU_FWINFO::prefix) - 1;
constexpr int kForceSilent = 1;
constexpr int kForceOldest = 0;
constexpr int kForceCrash = 0;
constexpr int kApplicationIndex = 0;
constexpr int kBootloaderIndex = 1;

// Empty tokens are kept: "a__b" gives "a", "", "b", and "a_" gives "a", "". Text with no separator
// gives one token, and empty text gives none.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> tokens;
    if (text.empty()) {
        return tokens;
    }
    std::size_t from = 0;
    for (std::size_t at = text.find(kSeparator); at != std::string::npos; at = text.find(kSeparator, from)) {
        tokens.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    tokens.push_back(text.substr(from));
    return tokens;
}

// A whole hexadecimal number, its low bits kept; nothing for an empty or other text.
std::optional<std::uint32_t> hex(const std::string& token) {
    if (token.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : token) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        // Letters map case-insensitively, so 'B' becomes 'b' - 'a' + 10 = 11.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        // Each digit shifts the value left by four bits, so digits past the eighth push out the
        // high ones: "123456789" yields 0x23456789.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// A text field of the engine's record, up to its terminator or its end.
std::string field(const char* text, std::size_t size) {
    // strnlen stops at size, so a field with no terminator gives all size bytes and the read never
    // goes past the field.
    return std::string(text, strnlen(text, size));
}

} // namespace c_ml_device_detail

cMLDevice::cMLDevice(ML_HANDLE handle) : m_handle(handle), m_info(MakeFreshDeviceInfo()) {
    ML_DEVICEINFO record{};
    // When the record can't be read, m_info stays as MakeFreshDeviceInfo built it, with none of
    // the fields below set.
    if (IMLEngine::current()->GetDeviceInfo(handle, &record) != ML_SUCCESS) {
        return;
    }
    m_info.transport = DFU_TRANSPORT_USB;
    // Only the low 16 bits of ModelID are kept.
    m_info.pid = record.ModelID & 0xFFFFu;
    // Two entities, matching the two indexes GetFwInfo accepts: application 0 and bootloader 1.
    m_info.fwEntityCount = 2;
    m_info.isConnected = true;
    m_info.isBootloader = record.DevType == ML_DEVTYPE_DFU;
    DFU_FWINFO firmware{};
    if (FormatFwInfo(c_ml_device_detail::field(record.FW, sizeof record.FW), firmware)) {
        // For example, version 0x1203 with build 0x45 prints "12.3.45".
        std::snprintf(m_info.fwVersion, sizeof m_info.fwVersion, "%x.%x.%x", firmware.version >> 8,
                      firmware.version & 0xFFu, firmware.build);
    }
}

cMLDevice::~cMLDevice() = default;

DFU_STATUS cMLDevice::GetInfo(DFU_DEVICEINFO* info) {
    *info = m_info;
    return DFU_STATUS_OK;
}

DFU_STATUS cMLDevice::GetFwInfo(int index, DFU_FWINFO* info) {
    ML_DEVICEINFO record{};
    if (IMLEngine::current()->GetDeviceInfo(m_handle, &record) != ML_SUCCESS) {
        return DFU_STATUS_NO_FW_INFO;
    }
    std::string text;
    if (index == c_ml_device_detail::kApplicationIndex) {
        text = c_ml_device_detail::field(record.FW, sizeof record.FW);
    } else if (index == c_ml_device_detail::kBootloaderIndex) {
        text = c_ml_device_detail::field(record.BLFW, sizeof record.BLFW);
    } else {
        return DFU_STATUS_INVALID_PARAM;
    }
    return FormatFwInfo(text, *info) ? DFU_STATUS_OK : DFU_STATUS_NO_FW_INFO;
}

DFU_STATUS cMLDevice::UpdateDeviceFW(char*, int, char*, int, unsigned, unsigned, unsigned, bool, bool) {
    return DFU_STATUS_NOT_SUPPORTED;
}

// The soft-device image and the version arguments are ignored; only the image and the signature
// reach the engine.
DFU_STATUS cMLDevice::UpdateReceiverFW(char* image, int length, char* signature, int signatureLength, char*, int,
                                       unsigned, unsigned, unsigned, bool, bool) {
    if (image == nullptr || length <= 0) {
        return DFU_STATUS_INVALID_PARAM;
    }
    auto imageFile = CreateTempFileWithContent(image, length);
    if (!imageFile) {
        return DFU_STATUS_FAILED;
    }
    std::unique_ptr<TemporaryFile> signatureFile;
    if (signature != nullptr && signatureLength > 0) {
        signatureFile = CreateTempFileWithContent(signature, signatureLength);
        if (!signatureFile) {
            return DFU_STATUS_FAILED;
        }
    }
    // The paths are read before the files are moved into the members, because the local pointers
    // are empty after the move.
    const std::string imagePath = imageFile->path();
    const std::string signaturePath = signatureFile ? signatureFile->path() : std::string();
    {
        std::lock_guard lock(m_mutex);
        m_imageFile = std::move(imageFile);
        m_signatureFile = std::move(signatureFile);
        // A new request starts out not initiated until MarkUpdateInitiated is called.
        m_initiated = false;
    }
    // The engine is called outside m_mutex. An absent signature is passed as a null path, not an
    // empty string.
    const ML_STATUS status = IMLEngine::current()->ForceDFU(
        m_handle, c_ml_device_detail::kForceSilent, c_ml_device_detail::kForceOldest, imagePath.c_str(),
        c_ml_device_detail::kForceCrash, signaturePath.empty() ? nullptr : signaturePath.c_str());
    if (status != ML_SUCCESS) {
        // When the engine refuses, EndUpdate deletes the temporary files and clears the flag.
        EndUpdate();
        return DFU_STATUS_FAILED;
    }
    return DFU_STATUS_OK;
}

DFU_STATUS cMLDevice::CancelDeviceUpdate() {
    return DFU_STATUS_NOT_SUPPORTED;
}

bool cMLDevice::FormatFwInfo(const std::string& text, DFU_FWINFO& info) {
    const auto tokens = c_ml_device_detail::split(text);
    // Three tokens mean name, version and build; four mean name, major, minor and build. Token 0
    // is never parsed as a number.
    if (tokens.size() != 3 && tokens.size() != 4) {
        return false;
    }
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const auto number = c_ml_device_detail::hex(tokens[i]);
        if (!number) {
            return false;
        }
        numbers.push_back(*number);
    }
    std::memset(info.prefix, 0, sizeof info.prefix);
    std::memcpy(info.prefix, tokens[0].data(), std::min(tokens[0].size(), c_ml_device_detail::kPrefixLength));
    if (tokens.size() == 4) {
        // "APP_12_03_0045" gives major 0x12 and minor 0x03, so version 0x1203 and build 0x45.
        info.version = static_cast<std::uint16_t>((numbers[0] << 8) | numbers[1]);
        info.build = static_cast<std::uint16_t>(numbers[2]);
    } else {
        info.version = static_cast<std::uint16_t>(numbers[0]);
        info.build = static_cast<std::uint16_t>(numbers[1]);
    }
    return true;
}

bool cMLDevice::FormatFwInfo(const std::wstring& text, DFU_FWINFO& info) {
    std::string narrow;
    narrow.reserve(text.size());
    // Only the low byte of each wide character is kept, so L'\x141' becomes 'A'.
    for (const wchar_t c : text) {
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    }
    return FormatFwInfo(narrow, info);
}

void cMLDevice::MarkUpdateInitiated() {
    std::lock_guard lock(m_mutex);
    m_initiated = true;
}

bool cMLDevice::UpdateInitiated() const {
    std::lock_guard lock(m_mutex);
    return m_initiated;
}

void cMLDevice::EndUpdate() {
    // The files are swapped into locals so that the TemporaryFile destructors run after the lock
    // is released.
    std::unique_ptr<TemporaryFile> image;
    std::unique_ptr<TemporaryFile> signature;
    {
        std::lock_guard lock(m_mutex);
        image.swap(m_imageFile);
        signature.swap(m_signatureFile);
        m_initiated = false;
    }
}

std::unique_ptr<TemporaryFile> cMLDevice::CreateTempFileWithContent(const char* data, int length) {
    // Both callers pass only positive lengths, so the cast to size_t never sees a negative value.
    return TemporaryFile::create(data, static_cast<std::size_t>(length));
}
