/*
 * Implements HID++ 2.0 feature 0x6501 for gestures that the device describes itself.
 * read_descriptor fetches the descriptor a chunk at a time, and parse_chunk, apply_field and
 * finish_gesture turn its two-byte fields into gesture records, giving each enable- or
 * divert-capable gesture a bit number and each spec or parameter a global index with a width.
 * Bits, specs, defaults and parameters are then read and written through those numbers, either at
 * once or inside a group that caches reads and records writes until GroupClose sends them in a
 * fixed order. Notifications are split into packets and decoded with an index width and
 * per-gesture field widths that a divert reads first, then produced to GestureReport listeners
 * according to report kind. Answers to write requests that no call awaited become change events,
 * and m_mutex guards the parsed tables and groups but is released around each device request.
 */
#include "devio/Source/Features/Feature6501Gestures.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature6501Gestures, regHIDPP200x6501, IFeature6501Gestures, 0x6501,
                   Feature6501Gestures, FeatureProtocol::Hpp20)

namespace feature6501_detail {

// Trace tag and levels passed to every DEVIO_TRACE here; kVerbose is used only for the per-packet
// index trace in SendReport.
constexpr const char* kTag = "Feature6501Gestures";
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;
constexpr unsigned kVerbose = 4;

// Function numbers sent through sendFeatureCommand; the three write numbers are also matched in
// onUnexpectedResponse to recognise change answers.
constexpr int kReadDescriptor = 0;
constexpr int kReadEnableBits = 1;
constexpr int kWriteEnableBits = 2;
constexpr int kReadDivertBits = 3;
constexpr int kWriteDivertBits = 4;
constexpr int kReadSpec = 5;
constexpr int kReadParamDefault = 6;
constexpr int kReadParam = 7;
constexpr int kWriteParam = 8;

// Upper bound on raw_fields; once reached, read_descriptor fails with CommandResponseInvalid
// instead of asking the device for more.
constexpr std::size_t kMaxDescriptorFields = 1000;
// A descriptor reply carries at most eight two-byte fields, so parse_chunk looks at no more than
// the first 16 bytes of a payload.
constexpr std::size_t kFieldsPerChunk = 8;
// As a field's first byte, 0x00 ends the current chunk early; as a reply's first byte it means the
// reply added nothing.
constexpr Byte kContinuationMarker = 0x00;
constexpr Byte kEndMarker = 0x01;
// First bytes of the control fields (type nibble 0): prefix extends the next id, aux extends
// aux_value, group drives the modifier stack.
constexpr Byte kPrefixField = 0x02;
constexpr Byte kAuxField = 0x03;
constexpr Byte kGroupField = 0x04;
// A bit request is {byte index, pair count, mask} with one pair, as built by bit_address.
constexpr Byte kOnePair = 0x01;    // (mask, value) pairs in a bit request
constexpr Byte kListEnd = 0xFF;    // closes the index list of value requests
// Spec ids searched in a gesture's specs by GetDivertFieldWidths: 1 gives the notification index
// width, 2 the per-field widths, 3 the leading count.
constexpr unsigned int kDviSpec = 1;
constexpr unsigned int kWidthsSpec = 2;
constexpr unsigned int kLeadingCountSpec = 3;
// Fields wider than this are skipped by decode_field and make SendReport drop the packet.
constexpr unsigned int kMaxFieldWidth = 32;
// A width of 0 means a variable-length number read in 4-bit groups, each giving 3 data bits plus a
// continuation bit valued 8.
constexpr unsigned int kVarintGroupBits = 4;
constexpr unsigned int kVarintDataBits = 3;

// Report kinds: how a diverted gesture's packets are laid out.
constexpr std::int32_t kKindPlain = 1;
// Values stored in GestureInfo::report_kind; SendReport picks the event and field layout from it.
constexpr std::int32_t kKindTriggerXY = 2;
constexpr std::int32_t kKindFingers = 3;
constexpr std::int32_t kKindDxDy = 4;
constexpr std::int32_t kKindDxDySecondAtC = 5;
constexpr std::int32_t kKindDxDySecondAtD = 6;
constexpr std::int32_t kKindUnknown = 7;
// Event type 1 in a kKindFingers packet means a finger start: it has no count field and produces
// OnGestureFingerStart.
constexpr auto kFingerStart = IIFeature6501Gestures::EventType{1};

// Inclusive range of gesture ids sharing one report kind.
struct KindRange {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t kind;
};
// The ranges do not overlap, so order in the table does not change the result of report_kind_of.
constexpr KindRange kReportKinds[] = {
    {1, 1, kKindTriggerXY},      {4, 4, kKindTriggerXY},      {10, 10, kKindTriggerXY},   {90, 99, kKindFingers},
    {20, 20, kKindDxDy},         {30, 32, kKindDxDy},         {40, 44, kKindDxDy},        {46, 46, kKindDxDy},
    {50, 54, kKindDxDy},         {60, 63, kKindDxDy},         {70, 73, kKindDxDy},        {10082, 10082, kKindDxDy},
    {10195, 10196, kKindDxDy},   {80, 80, kKindDxDySecondAtC}, {83, 83, kKindDxDySecondAtC}, {87, 87, kKindDxDySecondAtD},
};

// Linear search over kReportKinds: id 42 falls in 40..44 and gives kKindDxDy, id 87 gives
// kKindDxDySecondAtD, and an id in no range, such as 2, gives kKindUnknown.
std::int32_t report_kind_of(std::uint32_t id) {
    for (const auto& range : kReportKinds) {
        if (id >= range.first && id <= range.last) {
            return range.kind;
        }
    }
    return kKindUnknown;
}

// Shifts one more byte into a 32-bit number; the high bytes fall off.
std::int32_t shifted_in(std::int32_t value, Byte next) {
    // Example: value 0x12 and next 0x34 give 0x1234; repeated prefix fields build longer ids the
    // same way.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 8 | next);
}

// Bit n of a bit set: the byte it sits in (low 8 bits sent) and its mask there.
std::vector<Byte> bit_address(std::int32_t n) {
    // Example: bit 13 gives {1, 1, 0x20}, meaning byte 1, one pair, mask bit 5.
    return {static_cast<Byte>(n / 8), kOnePair, static_cast<Byte>(1u << (n % 8))};
}

void fail(ErrorCode code) {
    ErrorStatus(code).extract();
}

using Events = Producer<IIFeature6501Gestures::GestureReport>;

} // namespace feature6501_detail

// What tells the enable and the divert operations apart.
struct Feature6501Gestures::FlagKind {
    // Member pointers chosen per kind: capability is checked by capable, and bit_number is the
    // gesture's position in the device's enable or divert bit set.
    bool GestureInfo::*capability;
    std::int32_t GestureInfo::*bit_number;
    // Function numbers of the single-bit read and write requests.
    int read_function;
    int write_function;
    // The group's cached values and the set of indices whose writes GroupClose must still send.
    std::map<unsigned int, bool> Group::*values;
    std::set<unsigned int> Group::*pending;
    // True only for divert: reading or writing a divert bit first reads the field widths that
    // SendReport needs to decode that gesture's packets.
    bool reads_widths;
    const char* name;  // "IsEnabled" or "IsDiverted"
    const char* write; // "Enable" or "Divert"
    const char* value; // the trace's name of the value
};

// What tells the gesture-description, default and parameter reads apart.
struct Feature6501Gestures::ValueKind {
    // The width table that bounds the index and sets the size of the returned value.
    std::vector<std::uint32_t> Feature6501Gestures::*widths;
    int function;
    // Passed to sendFeatureCommand: spec and default reads use Cached::Yes, current parameter
    // reads Cached::No.
    Cached cached;
    // The group map in which read_value caches results by index.
    std::map<unsigned int, std::vector<Byte>> Group::*values;
    const char* name;
    const char* index; // the trace's name of the index
};

const Feature6501Gestures::FlagKind Feature6501Gestures::kEnableKind{&GestureInfo::can_enable,
                                                                     &GestureInfo::enable_index,
                                                                     feature6501_detail::kReadEnableBits,
                                                                     feature6501_detail::kWriteEnableBits,
                                                                     &Group::enabled,
                                                                     &Group::pending_enable,
                                                                     false,
                                                                     "IsEnabled",
                                                                     "Enable",
                                                                     "enabled_value"};
// Divert differs from enable in its capability, bit numbering, functions and group maps, and in
// reading field widths.
const Feature6501Gestures::FlagKind Feature6501Gestures::kDivertKind{&GestureInfo::can_divert,
                                                                     &GestureInfo::divert_index,
                                                                     feature6501_detail::kReadDivertBits,
                                                                     feature6501_detail::kWriteDivertBits,
                                                                     &Group::diverted,
                                                                     &Group::pending_divert,
                                                                     true,
                                                                     "IsDiverted",
                                                                     "Divert",
                                                                     "diverted_value"};
const Feature6501Gestures::ValueKind Feature6501Gestures::kSpecKind{&Feature6501Gestures::spec_widths,
                                                                    feature6501_detail::kReadSpec,
                                                                    Cached::Yes,
                                                                    &Group::specs,
                                                                    "GetSpec",
                                                                    "spec_index"};
const Feature6501Gestures::ValueKind Feature6501Gestures::kDefaultKind{&Feature6501Gestures::param_widths,
                                                                       feature6501_detail::kReadParamDefault,
                                                                       Cached::Yes,
                                                                       &Group::param_defaults,
                                                                       "ParamDefault",
                                                                       "param_index"};
// Shares param_widths with kDefaultKind, so a parameter and its default always have the same size.
const Feature6501Gestures::ValueKind Feature6501Gestures::kParamKind{&Feature6501Gestures::param_widths,
                                                                     feature6501_detail::kReadParam,
                                                                     Cached::No,
                                                                     &Group::params,
                                                                     "GetParam",
                                                                     "param_index"};

// modifier_stack starts with one empty level: group operations 0 and 1 act on its front, and a pop
// never removes that last level.
Feature6501Gestures::Feature6501Gestures(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), modifier_stack(1) {}

// ---- descriptor

bool Feature6501Gestures::read_descriptor(unsigned int gi) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                "Feature6501Gestures::read_descriptor(gi=%d)", gi);
    {
        std::lock_guard lock(m_mutex);
        // Fast path: once complete, no further request is sent for any index.
        if (descriptor_complete) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "Descriptor is already complete with %d gestures from %d fields",
                        static_cast<int>(gestures.size()), static_cast<int>(raw_fields.size()));
            return true;
        }
        DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                    "Already read %d gestures from %d descriptor fields", static_cast<int>(gestures.size()),
                    static_cast<int>(raw_fields.size()));
    }
    for (;;) {
        std::size_t position = 0;
        {
            std::lock_guard lock(m_mutex);
            if (descriptor_complete) {
                return true;
            }
            // Enough gestures are parsed already; the rest of the descriptor is left unread.
            if (gi < gestures.size()) {
                DEVIO_TRACE(
                    feature6501_detail::kTag, feature6501_detail::kInfo,
                    "descriptor incomplete with %d gestures and %d fields but we have gesture index %d",
                    static_cast<int>(gestures.size()), static_cast<int>(raw_fields.size()), gi);
                return true;
            }
            if (raw_fields.size() >= feature6501_detail::kMaxDescriptorFields) {
                DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kWarning,
                            "Device is returning too many descriptor fields, more than %d",
                            static_cast<int>(feature6501_detail::kMaxDescriptorFields));
                feature6501_detail::fail(ErrorCode::CommandResponseInvalid);
                return false;
            }
            // The request asks for the field number equal to the count already stored, so a chunk
            // that ended early at a continuation marker is asked again from where it stopped.
            position = raw_fields.size();
        }
        DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo, "Requesting gesture index %d",
                    static_cast<int>(position));
        std::vector<Byte> params;
        // Sent as a big-endian 16-bit field number: after 24 fields the parameters are {0x00,
        // 0x18}.
        wire::append_be16(params, static_cast<unsigned int>(position));
        std::vector<Byte> payload;
        if (!sendFeatureCommand(feature6501_detail::kReadDescriptor, params, payload, Cached::Yes)) {
            return false;
        }
        // A reply starting with 0x00 adds no field, so the next request would ask for the same
        // position forever; it is treated as a short response.
        if (payload.empty() || payload[0] == feature6501_detail::kContinuationMarker) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kWarning,
                        "Device returned no data for a descriptor request");
            feature6501_detail::fail(ErrorCode::CommandResponseTooShort);
            return false;
        }
        std::lock_guard lock(m_mutex);
        // Another caller parsed this chunk meanwhile: look again from what is stored now.
        if (descriptor_complete || raw_fields.size() != position) {
            continue;
        }
        // Parsing happens under the lock just taken, so raw_fields, gestures and pending_gesture
        // change together.
        switch (parse_chunk(payload)) {
        case ChunkEnd::Complete:
            return true;
        case ChunkEnd::Malformed:
            feature6501_detail::fail(ErrorCode::CommandResponseInvalid);
            return false;
        case ChunkEnd::NextChunk:
            break;
        }
    }
}

// Walks up to eight fields. pending_gesture survives between chunks, so a gesture whose fields
// span two replies is still built into one record.
Feature6501Gestures::ChunkEnd Feature6501Gestures::parse_chunk(const std::vector<Byte>& payload) {
    for (std::size_t offset = 0; offset < 2 * feature6501_detail::kFieldsPerChunk; offset += 2) {
        if (!pending_gesture) {
            pending_gesture = std::make_unique<GestureInfo>();
        }
        // A reply shorter than 16 bytes simply ends this chunk; the next request continues from
        // the stored field count.
        if (offset >= payload.size()) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "end of report, descriptor has %d fields so far, continuing...",
                        static_cast<int>(raw_fields.size()));
            return ChunkEnd::NextChunk;
        }
        const Byte b0 = payload[offset];
        if (b0 == feature6501_detail::kEndMarker) {
            // Clearing modifier_stack is safe only because parsing stops here: once
            // descriptor_complete is set, read_descriptor sends nothing more.
            descriptor_complete = true;
            modifier_stack.clear();
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "end of list, complete descriptor has %d gestures and %d fields",
                        static_cast<int>(gestures.size()), static_cast<int>(raw_fields.size()));
            return ChunkEnd::Complete;
        }
        if (b0 == feature6501_detail::kContinuationMarker) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "continuation ID, descriptor has %d fields so far, continuing...",
                        static_cast<int>(raw_fields.size()));
            return ChunkEnd::NextChunk;
        }
        // A lone last byte that is neither marker cannot form a field, and the whole chunk is
        // refused.
        if (offset + 1 == payload.size()) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kWarning,
                        "incomplete field starts with 0x%02x, only 0x00 or 0x01 allowed to be incomplete",
                        b0);
            return ChunkEnd::Malformed;
        }
        const Byte b1 = payload[offset + 1];
        // Kept exactly as received, big-endian: bytes 0x45 0x12 are stored as 0x4512 for
        // GetRawDescriptor.
        raw_fields.push_back(static_cast<std::uint16_t>(b0 << 8 | b1));
        apply_field(b0, b1);
    }
    return ChunkEnd::NextChunk;
}

// Splits b0 into a type nibble and a width nibble, and forms an id from any accumulated prefix
// with b1. Example: fields 0x02 0x01 then 0x24 0x05 give a parameter with id 0x105 and width 4.
void Feature6501Gestures::apply_field(Byte b0, Byte b1) {
    GestureInfo& record = *pending_gesture;
    const unsigned int type = b0 >> 4;
    const auto width = static_cast<std::int32_t>(b0 & 0x0F);
    const std::int32_t id = feature6501_detail::shifted_in(record.prefix, b1);
    switch (type) {
    case 0x0:
        if (b0 == feature6501_detail::kPrefixField) {
            // Prefixes chain: 0x02 0x01 followed by 0x02 0x02 gives prefix 0x0102, and a following
            // id byte 0x03 makes id 0x010203.
            record.prefix = id;
        } else if (b0 == feature6501_detail::kAuxField) {
            // aux_value grows independently of prefix and is not reset when an entity field
            // consumes the prefix.
            record.aux_value = feature6501_detail::shifted_in(record.aux_value, b1);
        } else if (b0 == feature6501_detail::kGroupField) {
            // process_group_field also discards pending_gesture, so lists gathered before a group
            // field never reach a gesture directly.
            process_group_field(b1);
        }
        return; // the others are reserved
    case 0x2:
    case 0x3:
        // The parameter's index is its position across all gestures in param_widths, the numbering
        // that GetParam, SetParam and change reports use; type 0x3 sets the last member.
        record.params.push_back({id, width, static_cast<std::int32_t>(param_widths.size()), type == 0x3});
        param_widths.push_back(static_cast<std::uint32_t>(width));
        // Each entity consumes the prefix, so the next id starts from its own byte alone.
        record.prefix = 0;
        return;
    case 0x4:
        record.specs.push_back({id, width, static_cast<std::int32_t>(spec_widths.size())});
        spec_widths.push_back(static_cast<std::uint32_t>(width));
        record.prefix = 0;
        return;
    case 0x6:
    case 0x7: {
        // Twelve bits come from the width nibble and b1, with the prefix above them: prefix 0x01,
        // b0 0x6A and b1 0xBC give 0x1ABC.
        const std::uint32_t low12 = static_cast<std::uint32_t>(width) << 8 | b1;
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(record.prefix) << 12 | low12);
        record.task_actions.push_back({type == 0x7, type == 0x6, value});
        record.prefix = 0;
        return;
    }
    default:
        // Every other type nibble (1, 5 and 8 to F) closes the gesture being built.
        finish_gesture(b0, b1);
    }
}

// Operation 0 appends the pending lists to the bottom level, 1 empties the bottom level, 2 pushes
// the pending lists as a new top level, and 3 pops the top while at least two levels remain; other
// values do nothing.
void Feature6501Gestures::process_group_field(Byte operation) {
    // The stack is empty only after the end marker cleared it.
    if (!modifier_stack.empty()) {
        switch (operation) {
        case 0:
            copy_modifiers(modifier_stack.front(), *pending_gesture);
            break;
        case 1:
            clear_modifiers(modifier_stack.front());
            break;
        case 2:
            modifier_stack.push_back(*pending_gesture);
            break;
        case 3:
            if (modifier_stack.size() >= 2) {
                modifier_stack.pop_back();
            }
            break;
        default:
            break;
        }
    }
    pending_gesture.reset();
}

// The gesture id is the prefix with b1 shifted in, and b0's low six bits become flags. Bit numbers
// follow descriptor order: with gestures 0 (enable), 1 (enable and divert) and 2 (divert),
// enable_bits is [0, 1] and divert_bits is [1, 2], so gesture 2 has divert_index 1.
void Feature6501Gestures::finish_gesture(Byte b0, Byte b1) {
    GestureInfo& record = *pending_gesture;
    record.gesture_id = static_cast<std::uint32_t>(feature6501_detail::shifted_in(record.prefix, b1));
    record.prefix = 0;
    record.can_enable = wire::bit(b0, 0);
    record.can_divert = wire::bit(b0, 1);
    record.flag_bit2 = wire::bit(b0, 2);
    record.flag_bit3 = wire::bit(b0, 3);
    record.flag_bit4 = wire::bit(b0, 4);
    record.flag_bit5 = wire::bit(b0, 5);
    const auto table_index = static_cast<std::uint32_t>(gestures.size());
    if (record.can_enable) {
        record.enable_index = static_cast<std::int32_t>(enable_bits.size());
        enable_bits.push_back(static_cast<std::int32_t>(table_index));
    }
    if (record.can_divert) {
        record.divert_index = static_cast<std::int32_t>(divert_bits.size());
        divert_bits.push_back(table_index);
    }
    // Fixed once at parse time from the gesture id alone.
    record.report_kind = feature6501_detail::report_kind_of(record.gesture_id);
    save_gesture();
}

// Inherited lists first, from the bottom level up, then the gesture's own.
void Feature6501Gestures::save_gesture() {
    GestureInfo& record = *pending_gesture;
    GestureInfo own;
    copy_modifiers(own, record);
    clear_modifiers(record);
    for (const auto& level : modifier_stack) {
        copy_modifiers(record, level);
    }
    copy_modifiers(record, own);
    // The record is moved into the table and pending_gesture reset, so the next field starts a
    // fresh record with zero prefix and aux_value.
    gestures.push_back(std::move(record));
    pending_gesture.reset();
}

// Appends rather than replaces; the same entry inherited from two levels appears twice.
void Feature6501Gestures::copy_modifiers(GestureInfo& destination, const GestureInfo& source) {
    destination.specs.insert(destination.specs.end(), source.specs.begin(), source.specs.end());
    destination.params.insert(destination.params.end(), source.params.begin(), source.params.end());
    destination.task_actions.insert(destination.task_actions.end(), source.task_actions.begin(),
                                    source.task_actions.end());
}

void Feature6501Gestures::clear_modifiers(GestureInfo& record) {
    record.specs.clear();
    record.params.clear();
    record.task_actions.clear();
}

// Returns raw field index, reading further chunks as needed. Each round asks read_descriptor for
// one more gesture than is parsed, which returns only after at least one gesture is added, the
// descriptor completes, or a read fails.
bool Feature6501Gestures::GetRawDescriptor(unsigned int index, unsigned int* field) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                "Feature6501Gestures::GetRawDescriptor(%d)", index);
    // A null field is a caller's mistake: refused before anything is read.
    if (!field) {
        return false;
    }
    for (;;) {
        std::size_t table_size = 0;
        {
            std::lock_guard lock(m_mutex);
            if (index < raw_fields.size()) {
                *field = raw_fields[index];
                return true;
            }
            // The whole descriptor is stored and index lies past it.
            if (descriptor_complete) {
                feature6501_detail::fail(ErrorCode::NoMoreItems);
                return false;
            }
            table_size = gestures.size();
        }
        if (!read_descriptor(static_cast<unsigned int>(table_size))) {
            return false;
        }
    }
}

// Reads enough of the descriptor for gi and returns a copy taken under the lock, so callers may
// use it after the lock is released.
std::optional<IIFeature6501Gestures::GestureInfo> Feature6501Gestures::gesture_at(unsigned int gi) {
    if (!read_descriptor(gi)) {
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    // read_descriptor also succeeds when the descriptor ends before gi, so the bound is checked
    // again here.
    if (gi >= gestures.size()) {
        feature6501_detail::fail(ErrorCode::NoMoreItems);
        return std::nullopt;
    }
    return gestures[gi];
}

bool Feature6501Gestures::GetGestureInfo(unsigned int gesture_index, GestureInfo* info) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                "Feature6501Gestures::GetGestureInfo(%d)", gesture_index);
    const auto gesture = gesture_at(gesture_index);
    if (!gesture) {
        return false;
    }
    write_out(info, *gesture);
    return true;
}

// ---- settings

bool Feature6501Gestures::validate_group(unsigned int group) {
    std::lock_guard lock(m_mutex);
    if (group != 0 && groups.count(static_cast<std::int32_t>(group)) != 0) {
        return true;
    }
    feature6501_detail::fail(ErrorCode::InvalidGroupHandle);
    return false;
}

// An empty result is either a failed lookup, with gesture_at's error, or a gesture lacking the
// capability, with NoCapability.
std::optional<IIFeature6501Gestures::GestureInfo> Feature6501Gestures::capable(const FlagKind& kind,
                                                                               unsigned int gi) {
    auto gesture = gesture_at(gi);
    if (gesture && !((*gesture).*kind.capability)) {
        feature6501_detail::fail(ErrorCode::NoCapability);
        return std::nullopt;
    }
    return gesture;
}

// Reads one enable or divert bit. With a group, a value already cached for gi is returned without
// a request, and a fresh read is stored for later calls; for divert, a group only records the
// width read, while without a group the widths are read now.
bool Feature6501Gestures::is_flag(const FlagKind& kind, unsigned int gi, bool* out, unsigned int group) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo, "Feature6501Gestures::%s(%d)", kind.name,
                gi);
    const auto gesture = capable(kind, gi);
    if (!gesture) {
        return false;
    }
    if (group != 0) {
        if (!validate_group(group)) {
            return false;
        }
        if (kind.reads_widths && !GetDivertFieldWidths(gi, group)) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        const auto& values = groups[static_cast<std::int32_t>(group)].*kind.values;
        if (const auto held = values.find(gi); held != values.end()) {
            write_out(out, held->second);
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "Feature6501Gestures::%s(gesture_index=%d, %s=%d) cached", kind.name, gi, kind.value,
                        held->second);
            return true;
        }
    } else if (kind.reads_widths && !GetDivertFieldWidths(gi, 0)) {
        return false;
    }
    // Example: bit 13 is asked as {1, 1, 0x20}, and a reply whose byte 0 has bit 0x20 set means
    // the flag is on.
    const std::vector<Byte> address = feature6501_detail::bit_address((*gesture).*kind.bit_number);
    std::vector<Byte> payload;
    if (!sendFeatureCommand(kind.read_function, address, payload, Cached::No)) {
        return false;
    }
    if (!wire::has_minimum(payload, 1)) {
        return false;
    }
    const bool value = (payload[0] & address[2]) != 0;
    write_out(out, value);
    if (group != 0) {
        std::lock_guard lock(m_mutex);
        (groups[static_cast<std::int32_t>(group)].*kind.values)[gi] = value;
    }
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                "Feature6501Gestures::%s(gesture_index=%d, %s=%d)", kind.name, gi, kind.value, value);
    return true;
}

// With a group the write is only recorded, but a write the close could never send is refused now, as
// the immediate write refuses it: otherwise the group could never be closed.
bool Feature6501Gestures::set_flag(const FlagKind& kind, unsigned int gi, bool value, unsigned int group) {
    if (group == 0) {
        return set_flag_now(kind, gi, value);
    }
    // Capability and handle are checked now so the entry recorded can be sent by GroupClose;
    // writing the same gi twice keeps only the last value.
    if (!validate_group(group) || !capable(kind, gi) ||
        (kind.reads_widths && !GetDivertFieldWidths(gi, group))) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    Group& open = groups[static_cast<std::int32_t>(group)];
    (open.*kind.values)[gi] = value;
    (open.*kind.pending).insert(gi);
    return true;
}

// Writes one bit at once, after set_configured succeeds. For divert the widths are read before the
// bit is written, since SendReport drops a gesture's packets until its widths_read is set.
bool Feature6501Gestures::set_flag_now(const FlagKind& kind, unsigned int gi, bool value) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo, "Feature6501Gestures::%s(%d)",
                kind.write, gi);
    const auto gesture = capable(kind, gi);
    if (!gesture) {
        return false;
    }
    if (!set_configured()) {
        DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo, "set_configured failed");
        return false;
    }
    if (kind.reads_widths && !GetDivertFieldWidths(gi, 0)) {
        return false;
    }
    const std::int32_t n = (*gesture).*kind.bit_number;
    std::vector<Byte> params = feature6501_detail::bit_address(n);
    // The value byte lines up with the mask: bit 13 set gives {1, 1, 0x20, 0x20}, cleared gives
    // {1, 1, 0x20, 0x00}.
    params.push_back(static_cast<Byte>((value ? 1u : 0u) << (n % 8)));
    std::vector<Byte> payload;
    if (!sendFeatureCommand(kind.write_function, params, payload, Cached::No)) {
        return false;
    }
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                "Feature6501Gestures::%s(gesture_index=%d, int %s=%d)", kind.write, gi,
                kind.reads_widths ? "divert" : "enable", value);
    return true;
}

bool Feature6501Gestures::IsEnabled(unsigned int gesture_index, bool* enabled, unsigned int group) {
    return is_flag(kEnableKind, gesture_index, enabled, group);
}

bool Feature6501Gestures::Enable(unsigned int gesture_index, bool enable, unsigned int group) {
    return set_flag(kEnableKind, gesture_index, enable, group);
}

// Always immediate whatever groups are open; GroupClose sends recorded enables through it.
bool Feature6501Gestures::EnableNow(unsigned int gesture_index, bool enable) {
    return set_flag_now(kEnableKind, gesture_index, enable);
}

bool Feature6501Gestures::IsDiverted(unsigned int gesture_index, bool* diverted, unsigned int group) {
    return is_flag(kDivertKind, gesture_index, diverted, group);
}

bool Feature6501Gestures::Divert(unsigned int gesture_index, bool divert, unsigned int group) {
    return set_flag(kDivertKind, gesture_index, divert, group);
}

bool Feature6501Gestures::DivertNow(unsigned int gesture_index, bool divert) {
    return set_flag_now(kDivertKind, gesture_index, divert);
}

// With a group, only records gesture_index for GroupClose, without checking it. Otherwise it reads
// the notification index width once for the object and this gesture's field widths once, through
// GetSpec.
bool Feature6501Gestures::GetDivertFieldWidths(unsigned int gesture_index, unsigned int group) {
    if (group != 0) {
        std::lock_guard lock(m_mutex);
        groups[static_cast<std::int32_t>(group)].pending_width_read.insert(gesture_index);
        return true;
    }
    const auto gesture = gesture_at(gesture_index);
    if (!gesture) {
        return false;
    }
    const auto first_with_id = [&](unsigned int id) -> std::optional<unsigned int> {
        for (const auto& spec : gesture->specs) {
            if (static_cast<unsigned int>(spec.id) == id) {
                return static_cast<unsigned int>(spec.index);
            }
        }
        return std::nullopt;
    };
    // The index width is read once for the object and the field widths once for each gesture. Each is
    // marked read only when its reads succeeded, so that a failed read is asked again by the next
    // divert; until then notifications are dropped.
    bool read_dvi = false;
    {
        std::lock_guard lock(m_mutex);
        read_dvi = !dvi_width_read;
    }
    // A gesture without a spec of id 1 still marks the index width as read, with width 0, which
    // SendReport decodes as a variable-length index.
    if (read_dvi) {
        std::int32_t width = 0;
        if (const auto spec = first_with_id(feature6501_detail::kDviSpec)) {
            std::vector<Byte> value;
            if (!GetSpec(*spec, &value, 0)) {
                return false;
            }
            width = wire::byte_at(value, 0);
        }
        std::lock_guard lock(m_mutex);
        dvi_width = width;
        dvi_width_read = true;
    }
    {
        std::lock_guard lock(m_mutex);
        if (gestures[gesture_index].widths_read) {
            return true;
        }
    }
    std::vector<Byte> widths;
    std::int32_t leading_count = 0;
    // Among several specs of id 2 the last one read supplies the widths, one width per byte.
    for (const auto& spec : gesture->specs) {
        const auto id = static_cast<unsigned int>(spec.id);
        if (id != feature6501_detail::kWidthsSpec && id != feature6501_detail::kLeadingCountSpec) {
            continue;
        }
        std::vector<Byte> value;
        if (!GetSpec(static_cast<unsigned int>(spec.index), &value, 0)) {
            return false;
        }
        if (id == feature6501_detail::kWidthsSpec) {
            widths = value;
        } else if (value.size() >= 2) {
            // The first two bytes give the count big-endian, so {0x00, 0x02} gives 2; a shorter
            // value leaves 0, which SendReport treats as no count field.
            leading_count = value[0] << 8 | value[1];
        }
    }
    std::lock_guard lock(m_mutex);
    GestureInfo& stored = gestures[gesture_index];
    stored.divert_field_widths = widths;
    stored.leading_count_spec = leading_count;
    stored.widths_read = true;
    return true;
}

// Reads a spec, default or parameter by global index. The index must be in the width table already
// parsed, as read_value reads no more descriptor. With a group, a cached value is returned without
// a request and a new one is stored.
bool Feature6501Gestures::read_value(const ValueKind& kind, unsigned int index, std::vector<Byte>* value,
                                     unsigned int group) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo, "Feature6501Gestures::%s(%d)", kind.name,
                index);
    std::size_t width = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto& widths = this->*kind.widths;
        if (index >= widths.size()) {
            feature6501_detail::fail(ErrorCode::NoCapability);
            return false;
        }
        width = widths[index];
    }
    if (group != 0) {
        if (!validate_group(group)) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        const auto& values = groups[static_cast<std::int32_t>(group)].*kind.values;
        if (const auto held = values.find(index); held != values.end()) {
            write_out(value, held->second);
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "Feature6501Gestures::%s(%s=%d, returned %d bytes) cached", kind.name, kind.index,
                        index, static_cast<int>(held->second.size()));
            return true;
        }
    }
    std::vector<Byte> payload;
    // The index list holds one index and is closed with 0xFF.
    if (!sendFeatureCommand(kind.function, {static_cast<Byte>(index), feature6501_detail::kListEnd}, payload,
                            kind.cached)) {
        return false;
    }
    // The reply is cut or zero-padded to the declared width: width 2 keeps only the reply's first
    // two bytes.
    payload.resize(width, Byte{0});
    write_out(value, payload);
    if (group != 0) {
        std::lock_guard lock(m_mutex);
        (groups[static_cast<std::int32_t>(group)].*kind.values)[index] = payload;
    }
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                "Feature6501Gestures::%s(%s=%d, returned %d bytes)", kind.name, kind.index, index,
                static_cast<int>(payload.size()));
    return true;
}

bool Feature6501Gestures::GetSpec(unsigned int spec_index, std::vector<Byte>* value, unsigned int group) {
    return read_value(kSpecKind, spec_index, value, group);
}

bool Feature6501Gestures::ParamDefault(unsigned int param_index, std::vector<Byte>* value, unsigned int group) {
    return read_value(kDefaultKind, param_index, value, group);
}

bool Feature6501Gestures::GetParam(unsigned int param_index, std::vector<Byte>* value, unsigned int group) {
    return read_value(kParamKind, param_index, value, group);
}

// Inside a group the size is not checked here; SetParamNow checks it when GroupClose sends the
// value.
bool Feature6501Gestures::SetParam(unsigned int param_index, std::vector<Byte> value, unsigned int group) {
    if (group == 0) {
        return SetParamNow(param_index, std::move(value));
    }
    if (!validate_group(group)) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    Group& open = groups[static_cast<std::int32_t>(group)];
    open.params[param_index] = std::move(value);
    open.pending_param.insert(param_index);
    return true;
}

// Refuses an unknown index or a value whose size differs from the declared width, then sends
// {index, value bytes, 0xFF}: index 3 with {0x12, 0x34} becomes {3, 0x12, 0x34, 0xFF}.
bool Feature6501Gestures::SetParamNow(unsigned int param_index, std::vector<Byte> value) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo, "Feature6501Gestures::SetParam(%d)",
                param_index);
    {
        std::lock_guard lock(m_mutex);
        if (param_index >= param_widths.size()) {
            feature6501_detail::fail(ErrorCode::NoCapability);
            return false;
        }
        if (value.size() != param_widths[param_index]) {
            feature6501_detail::fail(ErrorCode::WrongSize);
            return false;
        }
    }
    if (!set_configured()) {
        DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo, "set_configured failed");
        return false;
    }
    std::vector<Byte> params = wire::joined({static_cast<Byte>(param_index)}, value);
    params.push_back(feature6501_detail::kListEnd);
    std::vector<Byte> payload;
    return sendFeatureCommand(feature6501_detail::kWriteParam, params, payload, Cached::No);
}

// ---- groups

unsigned int Feature6501Gestures::GroupOpen() {
    std::lock_guard lock(m_mutex);
    ++group_counter;
    groups[group_counter] = Group{};
    return static_cast<unsigned int>(group_counter);
}

// Read adapters for group_reads: the value goes only into the group's cache, as no output pointer
// is given.
bool Feature6501Gestures::read_enabled_into(unsigned int gi, unsigned int group) {
    return IsEnabled(gi, nullptr, group);
}
bool Feature6501Gestures::read_diverted_into(unsigned int gi, unsigned int group) {
    return IsDiverted(gi, nullptr, group);
}
bool Feature6501Gestures::read_spec_into(unsigned int index, unsigned int group) {
    return GetSpec(index, nullptr, group);
}
bool Feature6501Gestures::read_default_into(unsigned int index, unsigned int group) {
    return ParamDefault(index, nullptr, group);
}
bool Feature6501Gestures::read_param_into(unsigned int index, unsigned int group) {
    return GetParam(index, nullptr, group);
}

// Stops at the first failing read; values cached by earlier reads in the list stay in the group.
bool Feature6501Gestures::group_reads(unsigned int group, const std::vector<int>& indices,
                                      bool (Feature6501Gestures::*read)(unsigned int, unsigned int)) {
    if (!validate_group(group)) {
        return false;
    }
    return std::all_of(indices.begin(), indices.end(),
                       [&](int index) { return (this->*read)(static_cast<unsigned int>(index), group); });
}

bool Feature6501Gestures::GroupIsEnabled(unsigned int group, std::vector<int> indices) {
    return group_reads(group, indices, &Feature6501Gestures::read_enabled_into);
}
bool Feature6501Gestures::GroupIsDiverted(unsigned int group, std::vector<int> indices) {
    return group_reads(group, indices, &Feature6501Gestures::read_diverted_into);
}
bool Feature6501Gestures::GroupGetSpec(unsigned int group, std::vector<int> indices) {
    return group_reads(group, indices, &Feature6501Gestures::read_spec_into);
}
bool Feature6501Gestures::GroupParamDefault(unsigned int group, std::vector<int> indices) {
    return group_reads(group, indices, &Feature6501Gestures::read_default_into);
}
bool Feature6501Gestures::GroupGetParam(unsigned int group, std::vector<int> indices) {
    return group_reads(group, indices, &Feature6501Gestures::read_param_into);
}

// Each recorded write costs a request of its own. A failure leaves the group open: the sets done are
// empty, the failing one keeps all its entries (those before the failure are sent again next time).
bool Feature6501Gestures::GroupClose(unsigned int group) {
    if (!validate_group(group)) {
        return false;
    }
    const auto key = static_cast<std::int32_t>(group);
    const auto snapshot = [&] {
        std::lock_guard lock(m_mutex);
        return groups[key];
    };
    const auto clear = [&](std::set<unsigned int> Group::*pending) {
        std::lock_guard lock(m_mutex);
        (groups[key].*pending).clear();
    };
    // Writes are sent from a copy, so the lock is not held across device requests; entries
    // recorded during the close are not seen.
    Group open = snapshot();
    for (const unsigned int gi : open.pending_enable) {
        if (!EnableNow(gi, open.enabled[gi])) {
            return false;
        }
    }
    clear(&Group::pending_enable);
    // Width reads come after enables and before diverts; DivertNow also reads them, so a gesture
    // already read costs no second request.
    for (const unsigned int gi : open.pending_width_read) {
        if (!GetDivertFieldWidths(gi, 0)) {
            return false;
        }
    }
    clear(&Group::pending_width_read);
    for (const unsigned int gi : open.pending_divert) {
        if (!DivertNow(gi, open.diverted[gi])) {
            return false;
        }
    }
    clear(&Group::pending_divert);
    for (const unsigned int index : open.pending_param) {
        if (!SetParamNow(index, open.params[index])) {
            return false;
        }
    }
    // Only a full success removes the group; after that its handle fails validate_group.
    std::lock_guard lock(m_mutex);
    groups.erase(key);
    return true;
}

// ---- notifications

int Feature6501Gestures::decode_field(std::vector<Byte>& data, unsigned int& bit_position, unsigned int width,
                                      bool is_signed) {
    const auto next_bits = [&](unsigned int count) {
        std::uint64_t value = 0;
        for (unsigned int i = 0; i < count; ++i) {
            const std::size_t at = bit_position / 8;
            const unsigned int shift = 7 - bit_position % 8;
            const unsigned int bit_value = at < data.size() ? (data[at] >> shift) & 1u : 0u;
            value = value << 1 | bit_value;
            ++bit_position;
        }
        return value;
    };
    // An oversized field is skipped whole, so later fields keep their positions, and it yields 0.
    if (width > feature6501_detail::kMaxFieldWidth) {
        bit_position += width;
        return 0;
    }
    if (width > 0) {
        const std::uint64_t value = next_bits(width);
        if (is_signed && (value >> (width - 1) & 1) != 0) {
            return static_cast<int>(static_cast<std::int64_t>(value) - (std::int64_t{1} << width));
        }
        return static_cast<int>(static_cast<std::uint32_t>(value));
    }
    // Variable-length form: groups are little-endian in 3-bit steps. Bits 1010 then 0011 give 2
    // with more to come, then 3 and stop: 2 | 3 << 3 = 26.
    std::uint32_t number = 0;
    constexpr std::uint64_t kMore = 1u << feature6501_detail::kVarintDataBits;
    // Past the data's end a group reads as zero, which has no continuation bit and ends the loop.
    for (unsigned int shift = 0;; shift += feature6501_detail::kVarintDataBits) {
        const std::uint64_t group = next_bits(feature6501_detail::kVarintGroupBits);
        // Groups past bit 31 carry nothing a 32-bit number can hold.
        if (shift < 32) {
            number |= static_cast<std::uint32_t>((group & (kMore - 1)) << shift);
        }
        if ((group & kMore) == 0) {
            break;
        }
    }
    // Signed numbers are zigzag coded: 26 gives 13, 27 gives -14.
    if (is_signed) {
        return static_cast<int>((number >> 1) ^ (0u - (number & 1u)));
    }
    return static_cast<int>(number);
}

// Field k takes the k-th width, and any field past the list reuses the last: widths {8, 12} give
// 8, 12, 12 for k = 0, 1, 3. A gesture without widths gives 0, so all its fields are
// variable-length.
unsigned int Feature6501Gestures::width_of_field(const GestureInfo* gesture, int k) {
    if (!gesture || gesture->divert_field_widths.empty()) {
        return 0;
    }
    const auto& widths = gesture->divert_field_widths;
    return k >= 0 && static_cast<std::size_t>(k) < widths.size() ? widths[static_cast<std::size_t>(k)] : widths.back();
}

// Each packet is a header byte, high nibble event type and low nibble data length 1 to 15, then
// that many bytes. Example: header 0x23 gives type 2 with three data bytes, and the next header is
// read seven bytes further on.
void Feature6501Gestures::onFeatureReport(int /*event*/, const std::vector<Byte>& payload) {
    std::size_t offset = 0;
    while (offset < payload.size()) {
        const Byte header = payload[offset];
        if (header == 0) {
            return; // the engine's padding
        }
        const std::size_t length = header & 0x0F;
        const std::size_t left = payload.size() - offset - 1;
        // A bad length ends the whole notification, since the position of any later packet is then
        // unknown.
        if (length == 0 || length > left) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kWarning,
                        "device sent 6501 packet with bad length %d (%d bytes left in report)",
                        static_cast<int>(length), static_cast<int>(left));
            return;
        }
        const auto data_start = payload.begin() + static_cast<std::ptrdiff_t>(offset + 1);
        SendReport(static_cast<EventType>(header >> 4),
                   std::vector<Byte>(data_start, data_start + static_cast<std::ptrdiff_t>(length)));
        // The device's format leaves room for as many bytes again after each packet.
        offset += 1 + 2 * length;
    }
}

// The first field of each packet is the signed divert index, which selects a gesture through
// divert_bits. Its remaining fields are decoded from the gesture copied under the lock, so
// listeners run without the lock held.
void Feature6501Gestures::SendReport(EventType type, std::vector<Byte> data) {
    unsigned int index_width = 0;
    std::optional<GestureInfo> gesture;
    unsigned int gi = 0;
    unsigned int position = 0;
    {
        std::lock_guard lock(m_mutex);
        // Without the index width, read by a successful divert, a packet cannot be placed: dropped.
        if (!dvi_width_read) {
            return;
        }
        index_width = static_cast<unsigned int>(dvi_width);
        DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kVerbose, "decoding dvi_width %d val=%d",
                    dvi_width, wire::byte_at(data, 0));
        if (index_width > feature6501_detail::kMaxFieldWidth) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kWarning,
                        "device field width %d is wider than %d bits", index_width,
                        feature6501_detail::kMaxFieldWidth);
            return;
        }
        const int dvi = decode_field(data, position, index_width, true);
        // A negative index becomes a large unsigned value and is refused by the same bound.
        if (static_cast<unsigned int>(dvi) >= divert_bits.size()) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kWarning,
                        "device sent dvi %d which doesn't exist in a descriptor having %d items", dvi,
                        static_cast<int>(divert_bits.size()));
            return;
        }
        gi = divert_bits[static_cast<unsigned int>(dvi)];
        // Nor can its fields be read before the gesture's own widths were.
        if (!gestures[gi].widths_read) {
            return;
        }
        gesture = gestures[gi];
    }
    const GestureInfo* g = &*gesture;
    // All widths are checked before any field is decoded, so a packet is either decoded fully or
    // dropped.
    for (const Byte width : g->divert_field_widths) {
        if (width > feature6501_detail::kMaxFieldWidth) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kWarning,
                        "device field width %d is wider than %d bits", width,
                        feature6501_detail::kMaxFieldWidth);
            return;
        }
    }
    const auto id = static_cast<GestureId>(g->gesture_id);
    const auto field = [&](int k, bool is_signed) {
        return decode_field(data, position, width_of_field(g, k), is_signed);
    };
    // Without a leading count spec the packet has no count field and counts one.
    const auto count = [&] { return g->leading_count_spec == 0 ? 1 : field(0, false); };
    switch (g->report_kind) {
    case feature6501_detail::kKindPlain:
        feature6501_detail::Events::produce(
            [gi, id, type](GestureReport* target) { target->OnGesture(gi, id, type); },
            "Feature6501Gestures::GestureReport::OnGesture");
        return;
    case feature6501_detail::kKindTriggerXY: {
        const int x = field(0, false);
        const int y = field(1, false);
        feature6501_detail::Events::produce(
            [=](GestureReport* target) { target->OnGestureTriggerXY(gi, id, type, x, y); },
            "Feature6501Gestures::GestureReport::OnGestureTriggerXY");
        return;
    }
    // A start packet carries no count, and its count is reported as 0. In both cases a to d use
    // widths 0 to 3, counted from the first field after the index.
    case feature6501_detail::kKindFingers: {
        const int n = type == feature6501_detail::kFingerStart ? 0 : count();
        const int a = field(0, true);
        const int b = field(1, true);
        const int c = field(2, true);
        const int d = field(3, true);
        if (type == feature6501_detail::kFingerStart) {
            feature6501_detail::Events::produce(
                [=](GestureReport* target) { target->OnGestureFingerStart(gi, id, type, a, b, c, d); },
                "Feature6501Gestures::GestureReport::OnGestureFingerStart");
        } else {
            feature6501_detail::Events::produce(
                [=](GestureReport* target) { target->OnGestureFingerProgress(gi, id, type, n, a, b, c, d); },
                "Feature6501Gestures::GestureReport::OnGestureFingerProgress");
        }
        return;
    }
    case feature6501_detail::kKindDxDy:
    case feature6501_detail::kKindDxDySecondAtC:
    // With a count field the two values use widths 1 and 2, otherwise 0 and 1. The second value
    // fills exactly one of the last three arguments, chosen by kind: id 87 gives
    // OnGestureDxDy(..., n, a, 0, 0, b).
    case feature6501_detail::kKindDxDySecondAtD: {
        const int j = g->leading_count_spec == 0 ? 0 : 1;
        const int n = count();
        const int a = field(j, true);
        const int b = field(j + 1, true);
        const int kind = g->report_kind;
        feature6501_detail::Events::produce(
            [=](GestureReport* target) {
                target->OnGestureDxDy(gi, id, type, n, a, kind == feature6501_detail::kKindDxDy ? b : 0,
                                      kind == feature6501_detail::kKindDxDySecondAtC ? b : 0,
                                      kind == feature6501_detail::kKindDxDySecondAtD ? b : 0);
            },
            "Feature6501Gestures::GestureReport::OnGestureDxDy");
        return;
    }
    // Unknown kinds pass the packet's raw bytes, including the index bits, unchanged to listeners.
    default:
        feature6501_detail::Events::produce(
            [gi, id, type, data](GestureReport* target) { target->OnGestureUnknown(gi, id, type, data); },
            "Feature6501Gestures::GestureReport::OnGestureUnknown");
    }
}

// Answers that match no awaited request land here; those to the bit and parameter write functions
// become change events carrying the swid, and all others are ignored.
void Feature6501Gestures::onUnexpectedResponse(unsigned int function, unsigned int swid,
                                               const std::vector<Byte>& payload) {
    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                "Feature6501Gestures::onUnexpectedResponse(func=%d, swid=0x%x)", function, swid);
    if (function == feature6501_detail::kWriteEnableBits ||
        function == feature6501_detail::kWriteDivertBits) {
        report_changed_bits(function, swid, payload);
    } else if (function == feature6501_detail::kWriteParam) {
        report_changed_params(swid, payload);
    }
}

// The payload mirrors a bit write: a first byte index, a pair count, then mask and value pairs for
// consecutive bytes. Example: {1, 1, 0x20, 0x20} reports bit 13 on, for the gesture at
// enable_bits[13] or divert_bits[13].
void Feature6501Gestures::report_changed_bits(unsigned int function, unsigned int swid,
                                              const std::vector<Byte>& payload) {
    constexpr std::size_t kFirstPair = 2;
    // At least one whole pair and a nonzero count are needed; otherwise nothing is reported.
    if (payload.size() < kFirstPair + 2 || payload[1] == 0) {
        return;
    }
    const bool enable = function == feature6501_detail::kWriteEnableBits;
    const std::size_t first_byte = payload[0];
    // The count is clamped to the pairs actually present, so a short payload never reads past its
    // end.
    const std::size_t pairs = std::min<std::size_t>(payload[1], (payload.size() - kFirstPair) / 2);
    // Copied under the lock; the events go out after it.
    std::vector<std::pair<unsigned int, bool>> changes;
    {
        std::lock_guard lock(m_mutex);
        const std::size_t size = enable ? enable_bits.size() : divert_bits.size();
        for (std::size_t k = 0; k < pairs; ++k) {
            const Byte mask = payload[kFirstPair + 2 * k];
            const Byte value = payload[kFirstPair + 2 * k + 1];
            for (unsigned int i = 0; i < 8; ++i) {
                if (!wire::bit(mask, i)) {
                    continue;
                }
                const std::size_t n = (first_byte + k) * 8 + i;
                // Bits beyond the table of parsed gestures are skipped, not reported.
                if (n >= size) {
                    DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                                "offset exceeds list size (%d < %d fail)", static_cast<int>(n),
                                static_cast<int>(size));
                    continue;
                }
                const auto g = enable ? static_cast<unsigned int>(enable_bits[n]) : divert_bits[n];
                changes.emplace_back(g, wire::bit(value, i));
            }
        }
    }
    for (const auto& [g, state] : changes) {
        if (enable) {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "sending OnGestureEnabled(swid=0x%x, index=%d, enabled=%d)", swid, g, state);
            feature6501_detail::Events::produce(
                [swid, g = g, state = state](GestureReport* target) {
                    target->OnGestureEnabled(swid, g, state);
                },
                "Feature6501Gestures::GestureReport::OnGestureEnabled");
        } else {
            DEVIO_TRACE(feature6501_detail::kTag, feature6501_detail::kInfo,
                        "sending OnGestureDiverted(swid=0x%x index=%d, enabled=%d)", swid, g, state);
            feature6501_detail::Events::produce(
                [swid, g = g, state = state](GestureReport* target) {
                    target->OnGestureDiverted(swid, g, state);
                },
                "Feature6501Gestures::GestureReport::OnGestureDiverted");
        }
    }
}

// The payload mirrors a parameter write: index, value bytes of that parameter's declared width,
// and so on. Parsing stops at 0xFF, at an index not yet in param_widths, or at a value cut short,
// keeping the changes found before it.
void Feature6501Gestures::report_changed_params(unsigned int swid, const std::vector<Byte>& payload) {
    std::vector<std::pair<unsigned int, std::vector<Byte>>> changes;
    {
        std::lock_guard lock(m_mutex);
        std::size_t at = 0;
        while (at < payload.size()) {
            const Byte index = payload[at];
            if (index == feature6501_detail::kListEnd || index >= param_widths.size()) {
                break;
            }
            const std::size_t width = param_widths[index];
            if (at + 1 + width > payload.size()) {
                break;
            }
            const auto value_start = payload.begin() + static_cast<std::ptrdiff_t>(at + 1);
            changes.emplace_back(index, std::vector<Byte>(value_start, value_start + static_cast<std::ptrdiff_t>(width)));
            at += 1 + width;
        }
    }
    // Events are produced after the lock is released, one per parameter, in payload order.
    for (const auto& [index, value] : changes) {
        feature6501_detail::Events::produce(
            [swid, index = index, value = value](GestureReport* target) {
                target->OnParamChange(swid, index, value);
            },
            "Feature6501Gestures::GestureReport::OnParamChange");
    }
}

} // namespace devio
