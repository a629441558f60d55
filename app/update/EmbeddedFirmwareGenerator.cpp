// Writes the placeholder images the catalogue names into a folder of the build, with the resource
// file that embeds them: <folder>/firmware/prod/... and <folder>/firmware.qrc. Every image is made
// from its catalogue row alone, so every build embeds the same bytes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/legacy/IntelHexWriter.h"
#include "app/update/EmbeddedFirmwareLayout.h"
#include "app/update/FirmwareCatalogue.h"

namespace {

namespace fs = std::filesystem;
namespace layout = firmware_image;
using Bytes = std::vector<std::uint8_t>;

// Every catalogue resource path starts with this prefix. Its length is cut off to give the path
// under the output folder and the path in the .qrc.
constexpr const char* kResourcePrefix = ":/";

// A small deterministic byte source, seeded per image.
class ByteSource {
public:
    // Or-ing in 1 keeps the state nonzero, because an all-zero state would stay zero through every
    // shift and xor.
    explicit ByteSource(std::uint64_t seed) : m_state(seed | 1) {}
    std::uint8_t next() {
        // This is one xorshift step, and the byte returned is bits 24 to 31 of the new state.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<std::uint8_t>(m_state >> 24);
    }

private:
    std::uint64_t m_state;
};

// Folds pid, the version fields and the salt, then each prefix character, by xor-then-multiply.
// The seed therefore depends only on these inputs, and the same row always gives the same image.
std::uint64_t seed_of(unsigned pid, const FWInfo& fw, unsigned salt) {
    std::uint64_t seed = 1469598103934665603ull;
    for (const std::uint64_t part : {std::uint64_t{pid}, std::uint64_t{fw.major}, std::uint64_t{fw.minor},
                                     std::uint64_t{fw.build}, std::uint64_t{salt}}) {
        seed = (seed ^ part) * 1099511628211ull;
    }
    for (const char c : fw.prefix) {
        seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return seed;
}

Bytes dfu_image(unsigned pid, const FWInfo& fw, std::uint8_t entity) {
    // The header fields are narrowed: pid and build to 16 bits, major and minor to 8, so larger
    // catalogue values are truncated. The entity is also the salt, so a row's main and soft-device
    // images draw from separately seeded sources.
    const auto header = layout::header(entity, static_cast<std::uint16_t>(pid), static_cast<std::uint8_t>(fw.major),
                                       static_cast<std::uint8_t>(fw.minor), static_cast<std::uint16_t>(fw.build));
    Bytes image(header.begin(), header.end());
    ByteSource source(seed_of(pid, fw, entity));
    for (std::size_t i = 0; i < layout::kDataSize; ++i) {
        image.push_back(source.next());
    }
    return image;
}

std::string hex_image(unsigned pid, const FWInfo& fw) {
    static_assert(layout::kFlashWindowStart + layout::kHexDataSize <= layout::kFlashWindowEnd);
    // A fixed salt keeps this seed apart from the seeds of the dfu images.
    ByteSource source(seed_of(pid, fw, 0x48));
    std::vector<legacy::HexRecord> records;
    // Records of kHexRecordSize bytes run from the start of the flash window. The static_assert
    // above keeps the data inside the window.
    for (std::size_t offset = 0; offset < layout::kHexDataSize; offset += layout::kHexRecordSize) {
        legacy::HexRecord record;
        record.address = static_cast<std::uint32_t>(layout::kFlashWindowStart + offset);
        for (std::size_t i = 0; i < layout::kHexRecordSize; ++i) {
            record.data.push_back(source.next());
        }
        records.push_back(std::move(record));
    }
    return legacy::WriteIntelHex(records);
}

// A stand-in for a signature: 256 bytes that follow from the image they sign.
Bytes signature_of(const std::string& image) {
    // The seed comes from the whole hex text, the exact bytes written to disk, so the same row
    // always reproduces the same kSignatureSize bytes.
    std::uint64_t seed = 1469598103934665603ull;
    for (const char c : image) {
        seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    ByteSource source(seed);
    Bytes signature;
    for (std::size_t i = 0; i < layout::kSignatureSize; ++i) {
        signature.push_back(source.next());
    }
    return signature;
}

// Writes resources under the root and remembers each path, so every file is written once and
// listed once in the resource file.
class Tree {
public:
    explicit Tree(fs::path root) : m_root(std::move(root)) {}

    bool write(const std::string& resource, const std::string& bytes) {
        // An empty path, or one already written, counts as success. A later row naming the same
        // path does not overwrite the first bytes.
        if (resource.empty() || !m_written.insert(resource).second) {
            return true;
        }
        const fs::path file = m_root / resource.substr(std::string(kResourcePrefix).size());
        std::error_code error;
        // A failure here is not reported on its own: it shows up as the stream failure checked
        // below.
        fs::create_directories(file.parent_path(), error);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The check comes after the write, so a failed open and a short write both return false.
        if (!out) {
            std::cerr << "cannot write " << file << "\n";
            return false;
        }
        return true;
    }
    bool write(const std::string& resource, const Bytes& bytes) {
        return write(resource, std::string(bytes.begin(), bytes.end()));
    }

    bool writeResourceFile() const {
        std::ofstream out(m_root / "firmware.qrc", std::ios::trunc);
        out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
        // m_written is a std::set, so the files are listed in sorted order and the same catalogue
        // gives the same .qrc.
        for (const auto& resource : m_written) {
            out << "  <file>" << resource.substr(std::string(kResourcePrefix).size()) << "</file>\n";
        }
        out << "</qresource>\n</RCC>\n";
        return static_cast<bool>(out);
    }

private:
    const fs::path m_root;
    std::set<std::string> m_written;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <output folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code error;
    // The old firmware folder is cleared first, so images no longer named in the catalogue are not
    // left behind. An error in removing it is ignored.
    fs::remove_all(root / "firmware", error);
    Tree tree(root);
    bool written = true;
    for (const auto& row : completed_device_rows(g_productionDevices)) {
        // A row whose pid is 0 uses its second pid for both the header and the seed.
        const unsigned pid = row.pid != 0 ? row.pid : row.secondPid;
        // The write sits to the left of &&, so every image is attempted even after a failure;
        // written only records whether any write failed.
        written = tree.write(row.mainFwPath, dfu_image(pid, row.mainFw, layout::kEntityMain)) && written;
        written = tree.write(row.softDeviceFwPath, dfu_image(pid, row.softDeviceFw, layout::kEntitySoftDevice)) &&
                  written;
    }
    for (const auto& row : completed_receiver_rows(g_productionReceivers)) {
        const std::string image = hex_image(row.pid, row.fw);
        written = tree.write(row.fwPath, image) && written;
        written = tree.write(row.signaturePath, signature_of(image)) && written;
    }
    // Short-circuiting means the resource file is written only when every image was written. Any
    // failure gives exit status 1.
    return written && tree.writeResourceFile() ? 0 : 1;
}
