/*
 * Parses a HID report descriptor in one pass with a Parser that keeps the global item state, a
 * push/pop stack, the first local usage waiting for the next main item, and the collection depth.
 * Each short item is split into type, tag and little-endian data and then dispatched. Main items
 * record top-level application collections and add report bits per kind and report id. Once the
 * bytes run out, those bits become byte lengths for the summary. Any malformed item ends parsing
 * with nothing.
 */
#include "platform/iokit/HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <map>

namespace platform::iokit {

namespace hid_report_descriptor_detail {

// A long item is never decoded: run rejects the whole descriptor when it meets this prefix.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint64_t kMaxReportBytes = 16384; // the kernel's HID_MAX_BUFFER_SIZE
constexpr std::uint32_t kApplicationCollection = 1;

enum ItemType : std::uint8_t { Main = 0, Global = 1, Local = 2 };

enum MainTag : std::uint8_t { Input = 8, Output = 9, Collection = 10, Feature = 11, EndCollection = 12 };
enum GlobalTag : std::uint8_t {
    UsagePage = 0,
    ReportSize = 7,
    ReportId = 8,
    ReportCount = 9,
    Push = 10,
    Pop = 11
};
enum LocalTag : std::uint8_t { Usage = 0 };

enum ReportKind { KindInput, KindOutput, KindFeature, KindCount };

struct Globals {
    std::uint32_t usage_page = 0;
    std::uint32_t report_size = 0;
    std::uint32_t report_count = 0;
    std::uint32_t report_id = 0;
};

class Parser {
public:
    std::optional<HidDescriptorSummary> run(const std::vector<std::uint8_t>& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::uint8_t prefix = bytes[at++];
            if (prefix == kLongItemPrefix) {
                return std::nullopt;
            }
            // The low two prefix bits give the data size, where 3 means 4 bytes. For example,
            // prefix 0x05 gives size 1, type 1 (Global) and tag 0 (UsagePage).
            const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
            // at never exceeds bytes.size() here, so the subtraction cannot wrap.
            if (bytes.size() - at < size) {
                return std::nullopt;
            }
            std::uint32_t data = 0;
            for (std::size_t i = 0; i < size; ++i) {
                // The data is little-endian and never sign-extended: bytes 0x34 0x12 give 0x1234.
                data |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
            }
            at += size;
            // Bits 2-3 are the type and bits 4-7 the tag; type 3 is reserved and reaches item's
            // default, which fails.
            if (!item(static_cast<std::uint8_t>((prefix >> 2) & 3), static_cast<std::uint8_t>(prefix >> 4),
                      data, size)) {
                return std::nullopt;
            }
        }
        if (m_depth != 0) {
            return std::nullopt;
        }
        return summary();
    }

private:
    bool item(std::uint8_t type, std::uint8_t tag, std::uint32_t data, std::size_t size) {
        switch (type) {
        case Main:
            return main_item(tag, data);
        case Global:
            return global_item(tag, data);
        case Local:
            // Only the first Usage before a main item counts. A 4-byte usage carries its own page
            // in the high half, so 0x000C0001 gives page 0x0C and usage 1; a shorter one takes the
            // current usage page.
            if (tag == Usage && !m_first_usage) {
                m_first_usage =
                    size == 4
                        ? HidUsagePair{static_cast<long>(data >> 16), static_cast<long>(data & 0xFFFF)}
                        : HidUsagePair{static_cast<long>(m_globals.usage_page), static_cast<long>(data)};
            }
            return true;
        default:
            return false;
        }
    }

    bool main_item(std::uint8_t tag, std::uint32_t data) {
        bool ok = true;
        switch (tag) {
        case Input:
            ok = add_bits(KindInput);
            break;
        case Output:
            ok = add_bits(KindOutput);
            break;
        case Feature:
            ok = add_bits(KindFeature);
            break;
        case Collection:
            // Only application collections (data 1) at depth 0 give a pair. Without a usage, the
            // pair is the current page with usage 0.
            if (m_depth == 0 && data == kApplicationCollection) {
                m_pairs.push_back(
                    m_first_usage.value_or(HidUsagePair{static_cast<long>(m_globals.usage_page), 0L}));
            }
            ++m_depth;
            break;
        case EndCollection:
            // At depth 0 this fails. The decrement still runs, but run stops on the false before
            // depth is looked at again.
            ok = m_depth > 0;
            --m_depth;
            break;
        default:
            break;
        }
        m_first_usage.reset(); // local items last for one main item
        return ok;
    }

    bool global_item(std::uint8_t tag, std::uint32_t data) {
        switch (tag) {
        case UsagePage:
            m_globals.usage_page = data;
            return true;
        case ReportSize:
            m_globals.report_size = data;
            return true;
        case ReportCount:
            m_globals.report_count = data;
            return true;
        // Any Report ID item marks the whole descriptor as using ids, and an id of 0 fails it.
        case ReportId:
            m_globals.report_id = data;
            m_uses_ids = true;
            return data != 0;
        case Push:
            m_stack.push_back(m_globals);
            return true;
        // A pop with nothing pushed fails; a push saves all four globals at once.
        case Pop:
            if (m_stack.empty()) {
                return false;
            }
            m_globals = m_stack.back();
            m_stack.pop_back();
            return true;
        default:
            return true;
        }
    }

    bool add_bits(ReportKind kind) {
        // Bits add up per kind and report id. For example, size 8 count 3 followed by size 1 count
        // 8 under one id gives 32 bits.
        auto& bits = m_bits[kind][m_globals.report_id];
        bits += static_cast<std::uint64_t>(m_globals.report_size) * m_globals.report_count;
        // The limit is checked after adding: 16384 × 8 = 131072 bits per report.
        return bits <= kMaxReportBytes * 8;
    }

    long longest(ReportKind kind) const {
        std::uint64_t bytes = 0;
        for (const auto& [id, bits] : m_bits[kind]) {
            // Bits are rounded up to bytes, plus one byte when any id is used. For example, 33
            // bits with ids gives 5 + 1 = 6 bytes. A kind with no items gives 0.
            bytes = std::max(bytes, (bits + 7) / 8 + (m_uses_ids ? 1 : 0));
        }
        return static_cast<long>(bytes);
    }

    HidDescriptorSummary summary() const {
        return {m_pairs, longest(KindInput), longest(KindOutput), longest(KindFeature), m_uses_ids};
    }

    Globals m_globals;
    std::vector<Globals> m_stack;
    std::optional<HidUsagePair> m_first_usage;
    HidUsagePairs m_pairs;
    std::array<std::map<std::uint32_t, std::uint64_t>, KindCount> m_bits;
    int m_depth = 0;
    bool m_uses_ids = false;
};

} // namespace hid_report_descriptor_detail

// A fresh Parser for each call, so no state carries over between descriptors.
std::optional<HidDescriptorSummary> parse_report_descriptor(const std::vector<std::uint8_t>& descriptor) {
    return hid_report_descriptor_detail::Parser().run(descriptor);
}

} // namespace platform::iokit
