// The response cache file of devio::Device: read when the folder is given, written by the
// cache-write timer and at destruction. One XML file per device, tagged with its firmware string.

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#include <utility>

#include "devio/Source/Device.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/Hex.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/TextFile.h"
#include "devio/Source/XmlDeclaration.h"

namespace devio {

using namespace device_internal;

namespace device_response_cache_detail {

using CacheMap = std::map<std::vector<Byte>, std::vector<Byte>, ReportLess>;

// These names are shared by parse_cache and cache_document, so renaming one changes both what is
// written and what later reads accept: a renamed element makes old files load as empty, a renamed
// attribute makes them load as damaged.
constexpr const char* kCacheElement = "cache";
constexpr const char* kCommandElement = "command";
constexpr const char* kFirmwareAttribute = "fw";
constexpr const char* kPathAttribute = "path";
constexpr const char* kCommandAttribute = "cmd";
constexpr const char* kResponseAttribute = "rsp";
constexpr const char* kExtension = ".xml";
// entry_bytes rejects any command or response shorter than hidpp::kHeaderSize bytes, so every
// loaded entry holds at least a full header.
constexpr std::size_t kShortestEntry = hidpp::kHeaderSize;

// Hex SHA-256 of the text, two lowercase digits per digest byte with the high nibble first (byte
// 0xA7 gives "a7"), so the 32 digest bytes give 64 characters; empty when EVP_Digest fails.
std::string sha256_hex(const std::string& text) {
    // Sized for the largest digest EVP can produce; EVP_Digest reports the bytes actually written
    // through length, and only those are converted.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0xF]);
    }
    return hex;
}

// The bytes of one hex value of the file; none when it is empty, odd, not hex or too short.
std::optional<std::vector<Byte>> entry_bytes(const rapidxml::xml_attribute<>* value) {
    if (!value) {
        return std::nullopt;
    }
    const std::string text(value->value(), value->value_size());
    // The text is two digits per byte, so size / 2 is the byte count: "0A1" is odd and rejected,
    // and a valid value needs at least 2 * kShortestEntry digits.
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 < kShortestEntry) {
        return std::nullopt;
    }
    // Every character is checked with hexValue before toBin runs, so toBin only sees valid digit
    // pairs.
    for (const char c : text) {
        if (hexValue(static_cast<unsigned char>(c)) < 0) {
            return std::nullopt;
        }
    }
    return toBin(text);
}

// What a well-formed file holds: its firmware string and its entries. None when damaged.
struct CacheFile {
    // Empty when the document had no cache element; load_cache_file_entries then loads nothing.
    std::string firmware;
    CacheMap entries;
};

// Takes the text by value because rapidxml parses in place and needs a writable, NUL-terminated
// buffer; node values point into it, so every entry is copied into byte vectors before this
// returns.
std::optional<CacheFile> parse_cache(std::string text) {
    text.push_back('\0');
    rapidxml::xml_document<> doc;
    try {
        doc.parse<0>(text.data());
    } catch (const rapidxml::parse_error&) {
        return std::nullopt;
    }
    CacheFile file;
    // A parseable document without a cache element is not damaged: it yields an empty CacheFile
    // rather than none.
    const auto* cache = doc.first_node(kCacheElement);
    if (!cache) {
        return file; // no cache element: nothing to load
    }
    const auto* firmware = cache->first_attribute(kFirmwareAttribute);
    // A missing or empty fw attribute makes the whole file damaged, since its entries cannot be
    // tied to a firmware.
    if (!firmware || firmware->value_size() == 0) {
        return std::nullopt;
    }
    file.firmware.assign(firmware->value(), firmware->value_size());
    for (const auto* entry = cache->first_node(kCommandElement); entry; entry = entry->next_sibling(kCommandElement)) {
        auto command = entry_bytes(entry->first_attribute(kCommandAttribute));
        auto response = entry_bytes(entry->first_attribute(kResponseAttribute));
        // One bad command or response rejects the whole file rather than just that entry.
        if (!command || !response) {
            return std::nullopt;
        }
        file.entries.emplace(std::move(*command), std::move(*response)); // the first entry wins
    }
    return file;
}

// Builds the declaration, a cache element carrying fw and path, and one command child per entry in
// the map's order. allocate_string copies each value into the document's memory, which is needed
// because rapidxml keeps only pointers and the toHex results are temporaries gone at the end of
// each statement.
std::string cache_document(const std::string& firmware, const std::string& path, const CacheMap& entries) {
    rapidxml::xml_document<> doc;
    append_xml_declaration(doc);
    auto* cache = doc.allocate_node(rapidxml::node_element, kCacheElement);
    cache->append_attribute(doc.allocate_attribute(kFirmwareAttribute, doc.allocate_string(firmware.c_str())));
    cache->append_attribute(doc.allocate_attribute(kPathAttribute, doc.allocate_string(path.c_str())));
    doc.append_node(cache);
    for (const auto& [command, response] : entries) {
        auto* entry = doc.allocate_node(rapidxml::node_element, kCommandElement);
        entry->append_attribute(doc.allocate_attribute(kCommandAttribute, doc.allocate_string(toHex(command).c_str())));
        entry->append_attribute(
            doc.allocate_attribute(kResponseAttribute, doc.allocate_string(toHex(response).c_str())));
        cache->append_node(entry);
    }
    std::string text;
    // Printed into one string so the file is written by a single replace call.
    rapidxml::print(std::back_inserter(text), doc);
    return text;
}

} // namespace device_response_cache_detail

// An empty folder clears the stored one, after which perform_cache_read and perform_cache_write
// return without touching any file; a non-empty one is stored and read at once. The folder is
// joined to the file name with no separator, so it must already end with one.
void Device::persistent_data_directory(std::string dir) {
    DEVIO_TRACE(kTag, kInfo, "pid=0x%x dir=%s", m_pid, RedactUsername(dir).c_str());
    if (dir.empty()) {
        m_persistent_path.clear();
        return;
    }
    m_persistent_path = std::move(dir);
    perform_cache_read();
}

// Own file: the folder, the pid in hex, "_", the SHA-256 hex of m_path and ".xml", so two devices
// with the same pid on different paths get different files.
std::string Device::cache_file_path() const {
    return m_persistent_path + to_hex(static_cast<unsigned int>(m_pid)) + "_" +
           device_response_cache_detail::sha256_hex(m_path) + device_response_cache_detail::kExtension;
}

// Only the pid names this file, so every device with that pid shares it.
std::string Device::cache_file_path_generic() const {
    return m_persistent_path + to_hex(static_cast<unsigned int>(m_pid)) +
           device_response_cache_detail::kExtension;
}

// Reads the device's own file first and falls back to the generic file only when the own file is
// missing or damaged and m_generic_cache is set. A damaged own file or any generic read sets
// m_cache_dirty, so a later write produces the own file.
void Device::perform_cache_read() {
    DEVIO_TRACE(kTag, kInfo, "Device::perform_cache_read enter m_persistent_path=%s",
                RedactUsername(m_persistent_path).c_str());
    if (m_persistent_path.empty()) {
        DEVIO_TRACE(kTag, kInfo, "data cache dir is empty");
        return;
    }
    const std::string own = cache_file_path();
    DEVIO_TRACE(kTag, kInfo, "Device::perform_cache_read reading file %s", RedactUsername(own).c_str());
    std::optional<device_response_cache_detail::CacheFile> file;
    if (auto text = text_file::read(own)) {
        // Moved in because parse_cache needs its own buffer to parse in place.
        file = device_response_cache_detail::parse_cache(std::move(*text));
        if (!file) {
            DEVIO_TRACE(kTag, kInfo, "cache file %s is damaged, ignoring it", RedactUsername(own).c_str());
            m_cache_dirty = true;
        }
    }
    // Still empty here both when the own file could not be read and when it was damaged.
    if (!file) {
        if (!m_generic_cache) {
            DEVIO_TRACE(kTag, kInfo, "cache file does not exist");
            return;
        }
        const std::string generic = cache_file_path_generic();
        DEVIO_TRACE(kTag, kInfo, "file does not exist, trying generic file %s", RedactUsername(generic).c_str());
        auto text = text_file::read(generic);
        if (!text) {
            DEVIO_TRACE(kTag, kInfo, "generic file does not exist either");
            return;
        }
        // Either way the device's own file is to be written.
        m_cache_dirty = true;
        file = device_response_cache_detail::parse_cache(std::move(*text));
        if (!file) {
            DEVIO_TRACE(kTag, kInfo, "generic cache file %s is damaged, ignoring it", RedactUsername(generic).c_str());
            return;
        }
    }
    // Every path reaching this line holds a parsed file.
    load_cache_file_entries(file->firmware, std::move(file->entries));
    DEVIO_TRACE(kTag, kInfo, "Device::perform_cache_read exit");
}

// A firmware mismatch discards all of the file's entries and marks the cache dirty, so a write
// then replaces the file under m_fwinfo; when no firmware is known yet, the file's firmware is
// adopted. The two mutexes are taken one after the other, never together.
void Device::load_cache_file_entries(const std::string& firmware, CacheEntries entries) {
    if (firmware.empty()) {
        return; // a file without a cache element
    }
    {
        std::lock_guard lock(m_fwinfo_mutex);
        if (!m_fwinfo.empty() && m_fwinfo != firmware) {
            DEVIO_TRACE(kTag, kInfo, "cache is incorrect version (%s != %s)... invalidating", firmware.c_str(),
                        m_fwinfo.c_str());
            m_cache_dirty = true;
            return;
        }
        m_fwinfo = firmware;
    }
    std::lock_guard lock(m_cache_mutex);
    // std::map::merge moves only entries whose command is not yet a key of m_cache; the rest stay
    // in entries and are dropped with it.
    m_cache.merge(entries); // an entry already in memory wins
}

// The dirty flag is cleared before any check, whether or not a file ends up written; nothing is
// written without a folder and a known firmware.
void Device::perform_cache_write() {
    m_cache_dirty = false;
    if (m_persistent_path.empty()) {
        DEVIO_TRACE(kTag, kInfo, "feature cache path is empty");
        return;
    }
    std::string firmware;
    {
        // Firmware and entries are copied under their locks, so building the XML and the file I/O
        // run with neither mutex held.
        std::lock_guard lock(m_fwinfo_mutex);
        firmware = m_fwinfo;
    }
    if (firmware.empty()) {
        DEVIO_TRACE(kTag, kInfo, "m_fwinfo is empty");
        return;
    }
    CacheEntries entries;
    {
        std::lock_guard lock(m_cache_mutex);
        entries = m_cache;
    }
    const std::string text = device_response_cache_detail::cache_document(firmware, m_path, entries);
    const std::string own = cache_file_path();
    // A failed replace is only traced; nothing here retries it or sets the dirty flag again.
    if (text_file::replace(own, text)) {
        DEVIO_TRACE(kTag, kInfo, "wrote feature cache to file %s", RedactUsername(own).c_str());
    } else {
        DEVIO_TRACE(kTag, kInfo, "failed to write cache to file %s", RedactUsername(own).c_str());
    }
    if (!m_generic_cache) {
        return;
    }
    const std::string generic = cache_file_path_generic();
    // The generic file gets the same text, including this device's path attribute.
    if (text_file::replace(generic, text)) {
        DEVIO_TRACE(kTag, kInfo, "wrote feature cache to generic file %s", RedactUsername(generic).c_str());
    } else {
        DEVIO_TRACE(kTag, kInfo, "failed to write cache to generic file %s", RedactUsername(generic).c_str());
    }
}

} // namespace devio
