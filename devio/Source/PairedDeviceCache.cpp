/*
 * Converts between the cache's entry list and its XML text using rapidxml. document() builds one
 * "device" element per entry with five attributes. parse() reads those attributes back, checking
 * every pid before returning anything. The pid is written through to_hex and read back as base 16,
 * so a written file parses to the same values.
 */
#include "devio/Source/PairedDeviceCache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include "devio/Source/Hex.h"
#include "devio/Source/XmlDeclaration.h"

namespace devio::paired_device_cache {

namespace paired_device_cache_detail {

constexpr const char* kRoot = "devices";
constexpr const char* kDevice = "device";
constexpr const char* kPath = "path";
constexpr const char* kPid = "pid";
constexpr const char* kName = "name";
constexpr const char* kRadio = "radio";
constexpr const char* kInterface = "interface";
constexpr int kHex = 16;

// Leading white space and a 0x prefix are accepted and reading stops at the first character that is
// not a digit; no digit at all, or a value past 64 bits, is refused.
std::optional<int> hex_pid(const char* text) {
    char* end = nullptr;
    // errno is cleared so that an ERANGE left over from an earlier call is not mistaken for an
    // overflow here.
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, kHex);
    // end == text means no digit was read, as with "zz" or an empty value.
    if (end == text || errno == ERANGE) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

const char* attribute(rapidxml::xml_node<>* node, const char* name) {
    const auto* found = node->first_attribute(name);
    return found ? found->value() : nullptr;
}

// rapidxml keeps pointers rather than copies, so the value is copied into the document's pool.
// Temporaries such as the to_hex result then outlive the call. The names are string literals and
// are referenced directly.
void add_attribute(rapidxml::xml_document<>& doc, rapidxml::xml_node<>* node, const char* name,
                   const std::string& value) {
    node->append_attribute(doc.allocate_attribute(name, doc.allocate_string(value.c_str(), value.size()),
                                                  std::strlen(name), value.size()));
}

} // namespace paired_device_cache_detail

// The XML declaration goes first, then the "devices" root. An empty list still yields a
// declaration and an empty root.
std::string document(const std::vector<Entry>& entries) {
    rapidxml::xml_document<> doc;
    append_xml_declaration(doc);
    auto* root = doc.allocate_node(rapidxml::node_element, paired_device_cache_detail::kRoot);
    doc.append_node(root);
    for (const auto& entry : entries) {
        auto* device = doc.allocate_node(rapidxml::node_element, paired_device_cache_detail::kDevice);
        paired_device_cache_detail::add_attribute(doc, device, paired_device_cache_detail::kPath, entry.path);
        paired_device_cache_detail::add_attribute(doc, device, paired_device_cache_detail::kPid,
                                                  to_hex(static_cast<unsigned int>(entry.pid)));
        paired_device_cache_detail::add_attribute(doc, device, paired_device_cache_detail::kName, entry.name);
        paired_device_cache_detail::add_attribute(doc, device, paired_device_cache_detail::kRadio,
                                                  entry.radio);
        paired_device_cache_detail::add_attribute(doc, device, paired_device_cache_detail::kInterface,
                                                  entry.interface);
        root->append_node(device);
    }
    std::string text;
    rapidxml::print(std::back_inserter(text), doc);
    return text;
}

// The text is taken by value because parse<0> writes terminators into the buffer in place, and the
// attribute pointers refer into it. Each entry copies them into std::string before the buffer goes
// away.
std::optional<std::vector<Entry>> parse(std::string text) {
    rapidxml::xml_document<> doc;
    try {
        doc.parse<0>(text.data());
    } catch (const rapidxml::parse_error&) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    // A missing root, or a root with no "device" child, gives an empty list rather than none.
    auto* root = doc.first_node(paired_device_cache_detail::kRoot);
    auto* first = root ? root->first_node(paired_device_cache_detail::kDevice) : nullptr;
    // The entries are the first "device" and every node after it, whatever its name.
    for (auto* node = first; node; node = node->next_sibling()) {
        const char* path = paired_device_cache_detail::attribute(node, paired_device_cache_detail::kPath);
        const char* pid = paired_device_cache_detail::attribute(node, paired_device_cache_detail::kPid);
        const char* name = paired_device_cache_detail::attribute(node, paired_device_cache_detail::kName);
        const char* radio = paired_device_cache_detail::attribute(node, paired_device_cache_detail::kRadio);
        const char* interface =
            paired_device_cache_detail::attribute(node, paired_device_cache_detail::kInterface);
        // An incomplete node is skipped quietly, but a bad pid rejects the whole text. A node with
        // pid "zz" makes parse return none even if every other node is good.
        if (!path || !pid || !name || !radio || !interface) {
            continue;
        }
        const auto value = paired_device_cache_detail::hex_pid(pid);
        if (!value) {
            return std::nullopt;
        }
        entries.push_back({path, *value, name, radio, interface});
    }
    return entries;
}

} // namespace devio::paired_device_cache
