/*
 * FSRepository reads firmware images from files into SFirmware, checks an image's metadata against
 * the engine version and the device's current firmware, and parses a version out of a file name of
 * four parts. DecipherFile chains these steps: it reads a package, decrypts it through the given
 * CPackagingUtils, and writes the plain text to a new temporary file whose path it returns.
 * IsFirmwareUpgradeAvailable, GetAllPackages and ReadIniContent report nothing.
 */
#include "app/legacy/FSRepository.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/legacy/MLApi.h"
#include "kestr/util/src/platform.h"

namespace legacy {

namespace fs_repository_detail {

// mkstemps replaces the six X's and leaves the four-character suffix intact.
constexpr const char* kTemporaryTemplate = "/DFUTempFileXXXXXX.ini";
constexpr int kTemporarySuffixLength = 4; // ".ini"

// Closes a stdio file on every path.
struct FileCloser {
    // unique_ptr never calls its deleter for a null pointer, so fclose never sees null.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file's size, or -1 when it cannot be told.
long file_size(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = std::ftell(file);
    // Rewinds so the caller reads from the start. A failed ftell passes -1 through.
    std::rewind(file);
    return size;
}

// A new private file under the temporary folder, open for writing; its path goes to out.
int make_temporary_file(char* out) {
    std::string path = kestr::util::platform::get_os_temp_directory() + kTemporaryTemplate;
    // The whole path and its terminator must fit kPathSize, so out is never truncated.
    if (path.size() >= FSRepository::kPathSize) {
        return -1;
    }
    // Creates and opens the file in one step, readable and writable by its owner only. On failure
    // out is left untouched.
    const int fd = ::mkstemps(path.data(), kTemporarySuffixLength);
    if (fd >= 0) {
        std::snprintf(out, FSRepository::kPathSize, "%s", path.c_str());
    }
    return fd;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        // A write that answers 0 or an error ends the copy with false.
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

VersionTriple engine_version() {
    VersionTriple version;
    ML_GetMLAPIVersion(&version.major, &version.minor, &version.build);
    return version;
}

VersionTriple triple_of(const FirmwareVersion& version) {
    return {version.major, version.minor, version.build};
}

} // namespace fs_repository_detail

std::atomic<std::uint32_t> FirmwareRepository::g_UpgradeType{1};

FSRepository::FSRepository(const char* path) {
    // A null path is stored as empty; a longer one is truncated to m_path.
    std::snprintf(m_path, sizeof m_path, "%s", path == nullptr ? "" : path);
}

int FSRepository::IsFirmwareUpgradeAvailable(FirmwareVersion, SFirmware*, UpgradeType) {
    return 0;
}

ML_STATUS FSRepository::GetFirmware(SFirmware* firmware) {
    return ReadFirmwareData(firmware) ? ML_SUCCESS : ML_RESOURCE_ERROR;
}

bool FSRepository::ReadFirmwareData(SFirmware* firmware) {
    if (firmware == nullptr) {
        return false;
    }
    const fs_repository_detail::File file(std::fopen(firmware->file, "rb"));
    if (!file) {
        return false;
    }
    const long size = fs_repository_detail::file_size(file.get());
    // Sizes beyond the 32-bit size field are refused.
    if (size < 0 || static_cast<unsigned long>(size) > UINT32_MAX) {
        return false;
    }
    firmware->size = static_cast<std::uint32_t>(size);
    if (size == 0) {
        // An empty file clears the data. It answers true only if no data was held beforehand.
        const bool fresh = firmware->data == nullptr;
        firmware->data.reset();
        return fresh;
    }
    firmware->data = std::make_unique<std::uint8_t[]>(firmware->size);
    // A file that shrank while read is not the image it claimed to be.
    if (std::fread(firmware->data.get(), 1, firmware->size, file.get()) != firmware->size) {
        firmware->data.reset();
        firmware->size = 0;
        return false;
    }
    return true;
}

void FSRepository::GetAllPackages(FirmwareVersion, std::vector<SFirmware>&) {}

bool FSRepository::RunMetadataCheck(SFirmware& image, FirmwareVersion& current, const char*) {
    // A variant of 0 on either side matches any variant.
    if (image.version.variant != 0 && current.variant != 0 && image.version.variant != current.variant) {
        return false;
    }
    // A zero minimum means no bound.
    if (!image.minEngineVersion.IsZero() && fs_repository_detail::engine_version() < image.minEngineVersion) {
        return false;
    }
    if (!image.minFirmwareVersion.IsZero() &&
        fs_repository_detail::triple_of(current) < image.minFirmwareVersion) {
        return false;
    }
    // Outside reset-to-oldest, passing the checks above is enough.
    if (g_UpgradeType != UPGRADE_RESET_TO_OLDEST) {
        return true;
    }
    // Reset-to-oldest needs a maximum, and the current version must not exceed it. Worked example:
    // with a maximum of 1.2.0, current 1.2.0 passes and 1.3.0 fails.
    return !image.maxFirmwareVersion.IsZero() &&
           !(fs_repository_detail::triple_of(current) > image.maxFirmwareVersion);
}

int FSRepository::ReadIniContent(SFirmware&, const char*) {
    return 0;
}

int FSRepository::ParseIniFileName(char* fileName, SFirmware& out) {
    if (fileName == nullptr) {
        return 0;
    }
    // Splits on '_' into four non-empty tokens. Worked example: "ABCD_1A_03_0042.ini" gives the
    // name "ABC", major 0x1A, minor 3 and build 0x42, because strtoul stops at '.'. Three tokens,
    // or an empty one as in "A__1_2", answer 0.
    std::string text(fileName);
    std::string tokens[4];
    std::size_t start = 0;
    for (auto& token : tokens) {
        if (start > text.size()) {
            return 0;
        }
        const std::size_t end = text.find('_', start);
        token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (token.empty()) {
            return 0;
        }
        // Past the last '_', start moves beyond the end, so a further token is refused.
        start = end == std::string::npos ? text.size() + 1 : end + 1;
    }
    CopyField(out.version.name, tokens[0].substr(0, 3));
    out.version.major = static_cast<std::uint8_t>(std::strtoul(tokens[1].c_str(), nullptr, 16));
    out.version.minor = static_cast<std::uint8_t>(std::strtoul(tokens[2].c_str(), nullptr, 16));
    out.version.build = static_cast<std::uint16_t>(std::strtoul(tokens[3].c_str(), nullptr, 16));
    return 1;
}

int FSRepository::GetTemporaryFile(char* out) {
    if (out == nullptr) {
        return 0;
    }
    // The file stays on disk once closed; only its path is answered.
    const int fd = fs_repository_detail::make_temporary_file(out);
    if (fd < 0) {
        return 0;
    }
    ::close(fd);
    return 1;
}

bool FSRepository::DecipherFile(const CPackagingUtils& packaging, const char* path, char* outPath) {
    if (path == nullptr || path[0] == '\0' || outPath == nullptr) {
        return false;
    }
    SFirmware packaged;
    std::snprintf(packaged.file, sizeof packaged.file, "%s", path);
    // An empty package is refused.
    if (!ReadFirmwareData(&packaged) || packaged.size == 0) {
        return false;
    }
    unsigned plainLength = 0;
    const auto plain = packaging.DecryptContent(packaged.data.get(), packaged.size, &plainLength);
    if (!plain) {
        return false;
    }
    char temporary[kPathSize] = {};
    const int fd = fs_repository_detail::make_temporary_file(temporary);
    if (fd < 0) {
        return false;
    }
    const bool written = fs_repository_detail::write_all(fd, plain.get(), plainLength);
    ::close(fd);
    if (!written) {
        ::unlink(temporary);
        return false;
    }
    std::snprintf(outPath, kPathSize, "%s", temporary);
    return true;
}

} // namespace legacy
