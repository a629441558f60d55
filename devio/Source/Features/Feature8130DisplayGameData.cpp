/*
 * Implements the display feature around a table of layouts read lazily from the device. read_table
 * fetches a count and then one entry per index, storing each listed layout in m_entries by its
 * kind byte. Every capability query and setter goes through entry(), which triggers that read
 * under m_mutex and returns the stored entry or nothing. send_layout then builds one SetLayout
 * request from the entry's selector byte, any fixed bytes, and each text padded with zeros or cut
 * to the length its entry byte gives.
 */
#include "devio/Source/Features/Feature8130DisplayGameData.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8130, regHIDPP200x8130, IFeature8130DisplayGameData, 0x8130,
                   Feature8130DisplayGameData, FeatureProtocol::Hpp20)

namespace feature8130_detail {

// Function numbers sent to the device.
constexpr int kGetCount = 0;
constexpr int kGetEntry = 1;
constexpr int kSetIdle = 2;
constexpr int kSetLayout = 3;

// The single parameter byte of the count request.
constexpr Byte kCountParameter = 0x00;
// Entry layout: byte 0 selector, byte 1 kind, bytes 2 to 5 the four lengths.
constexpr std::size_t kEntryBytes = 6;
constexpr std::size_t kKindByte = 1;
constexpr std::size_t kFirstLengthByte = 2;
// A kind of 0 ends the table early, even if the count promised more entries.
constexpr Byte kEndOfTable = 0;

// Indices into m_entries: kind byte k from the device lands at index k - 1, so kind 1 is A and
// kind 10 is J.
enum Layout : std::size_t { A, B, C, D, E, F, G, H, I, J };

} // namespace feature8130_detail

Feature8130DisplayGameData::Feature8130DisplayGameData(int id, Byte index, std::weak_ptr<IDevice> device,
                                                       FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

void Feature8130DisplayGameData::initialize() {
    std::lock_guard lock(m_mutex);
    read_table();
}

// Under m_mutex, held across the table's requests so that a second caller sees the whole table.
void Feature8130DisplayGameData::read_table() {
    // The flag is set before any request, so a failed or partial read is never retried; layouts
    // stored before a failure stay listed.
    if (m_initialised) {
        return;
    }
    m_initialised = true;
    std::vector<Byte> reply;
    // reply[0] below needs a reply of at least one byte, the minimum given here.
    if (!skeleton::request(*this, feature8130_detail::kGetCount, {feature8130_detail::kCountParameter}, reply,
                           skeleton::silent_minimum(1), Cached::Yes)) {
        return;
    }
    const Byte count = reply[0];
    // A count of 0 reads no entries.
    for (Byte index = 0; index < count; ++index) {
        // A failing entry request stops the read; entries already stored remain.
        if (!skeleton::request(*this, feature8130_detail::kGetEntry, {index}, reply)) {
            return;
        }
        // Short replies are zero-filled, so a missing kind reads as 0 and ends the table; longer
        // ones are cut to six, so the copy below fills exactly the four lengths.
        reply.resize(feature8130_detail::kEntryBytes, 0);
        const Byte kind = reply[feature8130_detail::kKindByte];
        if (kind == feature8130_detail::kEndOfTable) {
            return;
        }
        // Kinds above 10 are skipped rather than ending the read; kind 0 returned above, so kind -
        // 1 below is 0 to 9.
        if (kind > kLayouts) {
            continue;
        }
        Entry found{reply[0], {}};
        std::copy(reply.begin() + feature8130_detail::kFirstLengthByte, reply.end(), found.lengths.begin());
        // A later entry with the same kind overwrites an earlier one.
        m_entries[kind - 1] = found;
    }
}

// layout indexes m_entries directly, so it must be a Layout value from 0 to 9.
std::optional<Feature8130DisplayGameData::Entry> Feature8130DisplayGameData::entry(std::size_t layout) {
    std::lock_guard lock(m_mutex);
    read_table();
    // Returns a copy, which the caller keeps using after the lock is released.
    return m_entries[layout];
}

namespace feature8130_detail {

// The length a layout takes from entry byte `at` (2 to 5).
template <typename Entry>
std::size_t length_at(const Entry& entry, std::size_t at) {
    // at must be 2 to 5: at 2 reads lengths[0], at 5 reads lengths[3].
    return entry.lengths[at - kFirstLengthByte];
}

} // namespace feature8130_detail

bool Feature8130DisplayGameData::send_layout(std::size_t layout, std::vector<Byte> fixed,
                                             std::initializer_list<Text> texts) {
    const auto listed = entry(layout);
    // A layout the table does not list is refused without sending anything.
    if (!listed) {
        return skeleton::refuse();
    }
    // Built whole: the request engine carries it in one report or fails it.
    std::vector<Byte> params = wire::joined({listed->layoutByte}, fixed);
    // Texts are appended in the order listed, and that order, not the entry byte, is their order
    // on the wire.
    for (const auto& [text, at] : texts) {
        const std::size_t length = feature8130_detail::length_at(*listed, at);
        for (std::size_t k = 0; k < length; ++k) {
            // Each text fills exactly its field: with a length of 4, "ab" sends 'a','b',0,0 and
            // "abcdef" sends 'a' to 'd'; a length of 0 sends nothing.
            params.push_back(k < text->size() ? static_cast<Byte>((*text)[k]) : Byte{0});
        }
    }
    return skeleton::command(*this, feature8130_detail::kSetLayout, params);
}

bool Feature8130DisplayGameData::two_lengths(std::size_t layout, LayoutEInfo* info, std::size_t text1_at,
                                             std::size_t text2_at) {
    const auto listed = entry(layout);
    // A null info still gets the supported answer.
    if (listed && info) {
        *info = {feature8130_detail::length_at(*listed, text1_at),
                 feature8130_detail::length_at(*listed, text2_at)};
    }
    return listed.has_value();
}

// I and J take their four lengths from the same entry bytes.
bool Feature8130DisplayGameData::four_lengths(std::size_t layout, LayoutIInfo* info) {
    const auto listed = entry(layout);
    // text1 takes byte 3, text2 byte 2, text3 byte 5, text4 byte 4, matching the setters, which
    // send text2, text1, text4, text3 in byte order.
    if (listed && info) {
        *info = {feature8130_detail::length_at(*listed, 3), feature8130_detail::length_at(*listed, 2),
                 feature8130_detail::length_at(*listed, 5), feature8130_detail::length_at(*listed, 4)};
    }
    return listed.has_value();
}

bool Feature8130DisplayGameData::setIdle() {
    // Takes no parameters and does not consult the table.
    return skeleton::command(*this, feature8130_detail::kSetIdle, {});
}

bool Feature8130DisplayGameData::layoutASupported() {
    return entry(feature8130_detail::A).has_value();
}

bool Feature8130DisplayGameData::setLayoutA() {
    // A and B send the selector byte alone.
    return send_layout(feature8130_detail::A, {}, {});
}

bool Feature8130DisplayGameData::layoutBSupported() {
    return entry(feature8130_detail::B).has_value();
}

bool Feature8130DisplayGameData::setLayoutB() {
    return send_layout(feature8130_detail::B, {}, {});
}

bool Feature8130DisplayGameData::layoutCSupported() {
    return entry(feature8130_detail::C).has_value();
}

bool Feature8130DisplayGameData::setLayoutC(unsigned char value) {
    // C sends the selector followed by one fixed byte.
    return send_layout(feature8130_detail::C, {value}, {});
}

bool Feature8130DisplayGameData::layoutDSupported(LayoutDInfo* info) {
    const auto listed = entry(feature8130_detail::D);
    // D's single text length is entry byte 2.
    if (listed && info) {
        *info = {feature8130_detail::length_at(*listed, 2)};
    }
    return listed.has_value();
}

bool Feature8130DisplayGameData::setLayoutD(const LayoutD& layout) {
    // Wire order: selector, param1, param2, then the text at the length in byte 2.
    return send_layout(feature8130_detail::D, {layout.param1, layout.param2}, {{&layout.text, 2}});
}

bool Feature8130DisplayGameData::layoutESupported(LayoutEInfo* info) {
    // text1's length is byte 3 and text2's byte 2, matching setLayoutE.
    return two_lengths(feature8130_detail::E, info, 3, 2);
}

// E alone sends first the text whose length is in entry byte 3.
bool Feature8130DisplayGameData::setLayoutE(const LayoutE& layout) {
    return send_layout(feature8130_detail::E, {layout.param1, layout.param2},
                       {{&layout.text1, 3}, {&layout.text2, 2}});
}

bool Feature8130DisplayGameData::layoutFSupported(LayoutFInfo* info) {
    // F and G take text1 from byte 2 and text2 from byte 3, and send text1 first.
    return two_lengths(feature8130_detail::F, info, 2, 3);
}

bool Feature8130DisplayGameData::setLayoutF(const LayoutF& layout) {
    return send_layout(feature8130_detail::F, {}, {{&layout.text1, 2}, {&layout.text2, 3}});
}

bool Feature8130DisplayGameData::layoutGSupported(LayoutGInfo* info) {
    return two_lengths(feature8130_detail::G, info, 2, 3);
}

bool Feature8130DisplayGameData::setLayoutG(const LayoutG& layout) {
    return send_layout(feature8130_detail::G, {}, {{&layout.text1, 2}, {&layout.text2, 3}});
}

bool Feature8130DisplayGameData::layoutHSupported(LayoutHInfo* info) {
    // Like E, H takes text1's length from byte 3, but setLayoutH sends text2 first, at byte 2's
    // length.
    return two_lengths(feature8130_detail::H, info, 3, 2);
}

bool Feature8130DisplayGameData::setLayoutH(const LayoutH& layout) {
    return send_layout(feature8130_detail::H, {}, {{&layout.text2, 2}, {&layout.text1, 3}});
}

bool Feature8130DisplayGameData::layoutISupported(LayoutIInfo* info) {
    return four_lengths(feature8130_detail::I, info);
}

bool Feature8130DisplayGameData::setLayoutI(const LayoutI& layout) {
    return send_layout(feature8130_detail::I, {},
                       {{&layout.text2, 2}, {&layout.text1, 3}, {&layout.text4, 4}, {&layout.text3, 5}});
}

bool Feature8130DisplayGameData::layoutJSupported(LayoutJInfo* info) {
    return four_lengths(feature8130_detail::J, info);
}

bool Feature8130DisplayGameData::setLayoutJ(const LayoutJ& layout) {
    return send_layout(feature8130_detail::J, {},
                       {{&layout.text2, 2}, {&layout.text1, 3}, {&layout.text4, 4}, {&layout.text3, 5}});
}

} // namespace devio
