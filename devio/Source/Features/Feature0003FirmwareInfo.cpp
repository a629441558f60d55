/*
 * Reads firmware facts from the device: the entity count with the unit id, transport and product
 * ids, each entity's type, prefix, version and build, and the serial number. Each request has a
 * future form, which sends the request and decodes the answer in a continuation, and a blocking
 * bool form that writes out-pointers. FindFwInfo walks the entities one request at a time and
 * keeps its progress in a shared Search that each step hands on. GetFwInfoString and
 * GetFwFormattedVersion build on that walk, while the blocking forms scan through scan_entities.
 * The future forms zero-fill short replies to 16 bytes before decoding.
 */
#include "devio/Source/Features/Feature0003FirmwareInfo.h"

#include <algorithm>
#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/Features/FeatureRequest.h"
#include "devio/Source/Hex.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature0003FirmwareInfo, regHIDPP200x0003, IFeature0003FirmwareInfo,
                   0x0003, Feature0003FirmwareInfo, FeatureProtocol::Hpp20)

namespace feature0003_detail {

constexpr const char* kTag = "Feature0003FirmwareInfo";
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;

// Function numbers: 0 reads the entity count, 1 reads one entity's info, 2 reads the serial
// number.
constexpr int kGetEntityCount = 0;
constexpr int kGetFwInfo = 1;
constexpr int kGetSerialNumber = 2;
// The serial number is the first 12 bytes of its reply; the rest of the padded 16 bytes is
// dropped.
constexpr std::size_t kSerialNumberSize = 12;
constexpr std::size_t kReplySize = 16;
// The prefix is the 3 bytes at offsets 1 to 3 of an info reply.
constexpr std::size_t kPrefixSize = 3;
// Extra data runs from byte 9 up to the 16-byte reply size, so it is 7 bytes.
constexpr std::size_t kExtraDataStart = 9;
constexpr Byte kTypeMask = 0x0F;
// Bit 0 of the rdnf byte marks the running entity.
constexpr unsigned int kActiveBit = 0x01;
// Version and build are rendered with 4 hex digits, the unit id with 8.
constexpr unsigned int kVersionDigits = 4;
constexpr unsigned int kUnitIdDigits = 8;
// Product ids whose unit id is not theirs to report (0xB342 and 0xB362).
constexpr int kUnitIdLessPid = 0xB362;
// With this bit forced on, both listed pids compare equal to kUnitIdLessPid: 0xB342 | 0x20 gives
// 0xB362.
constexpr int kUnitIdLessPidBit = 0x20;
// This is the largest value four decimal digits can hold; convertToBCDIfNeeded clamps larger
// binary values to it.
constexpr unsigned int kMaxBcdValue = 9999;
// Entity types compared against the low nibble of byte 0.
constexpr int kMainApplication = 0;
constexpr int kBootloader = 1;

using Response = IFeature0003FirmwareInfo::GetFwInfoResponse;

// A big-endian 16-bit value read through byte_at, so bytes past the end count as 0.
unsigned int word_at(const std::vector<Byte>& reply, std::size_t at) {
    return static_cast<unsigned int>(hidpp::byte_at(reply, at) << 8 | hidpp::byte_at(reply, at + 1));
}

unsigned int dword_at(const std::vector<Byte>& reply, std::size_t at) {
    // Two words with the high one first: bytes 01 02 03 04 give 0x01020304.
    return word_at(reply, at) << 16 | word_at(reply, at + 2);
}

// Printable ASCII whatever the locale, the blank included.
bool is_printable(Byte value) {
    // 0x20 is the blank and 0x7E the tilde, the bounds of printable ASCII.
    constexpr Byte kFirstPrintable = 0x20;
    constexpr Byte kLastPrintable = 0x7E;
    return value >= kFirstPrintable && value <= kLastPrintable;
}

// Every byte that is not printable shows as a blank.
char printable_or_blank(Byte value) {
    return is_printable(value) ? static_cast<char>(value) : ' ';
}

std::string type_prefix_version_build(int type, const std::string& prefix, unsigned short version,
                                      unsigned short build) {
    // The order is the decimal type, then the prefix, then version and build through to_hex with 4
    // digits each.
    return std::to_string(type) + prefix + to_hex(version, kVersionDigits) + to_hex(build, kVersionDigits);
}

bool is_active(const Response& record) {
    return record.active;
}

bool is_main_application(const Response& record) {
    return record.type == kMainApplication;
}

// The entities the typed formatted version accepts: a main application or a bootloader with a
// prefix of its kind.
bool is_known_application_or_bootloader(int type, const std::string& prefix) {
    // A main application is accepted only with one of these three prefixes.
    if (type == kMainApplication) {
        return prefix == "MPO" || prefix == "MPK" || prefix == "MPM";
    }
    if (type == kBootloader) {
        // Besides BOT, a bootloader prefix is BL followed by a digit from 1 to 9, so BL2 passes
        // and BL0 does not.
        return prefix == "BOT" || (prefix.size() == kPrefixSize && prefix[0] == 'B' && prefix[1] == 'L' &&
                                   prefix[2] >= '1' && prefix[2] <= '9');
    }
    return false;
}

// The payload zero-filled to the whole reply.
std::vector<Byte> padded(std::vector<Byte> reply) {
    // Padding only grows the reply; one longer than 16 bytes keeps its tail.
    if (reply.size() < kReplySize) {
        reply.resize(kReplySize, Byte{0});
    }
    return reply;
}

// Runs the shared DecodeFwInfo, then adds version and build as hex text and the active flag taken
// from bit 0 of rdnf.
Response decode_record(int entity, std::vector<Byte> reply) {
    Response record;
    record.entity = entity;
    unsigned int rdnf = 0;
    Feature0003FirmwareInfo::DecodeFwInfo(reply, &record.type, &record.prefix, &record.bcdVersion,
                                          &record.bcdBuild, &rdnf, &record.extra_data);
    record.version = to_hex(record.bcdVersion, kVersionDigits);
    record.build = to_hex(record.bcdBuild, kVersionDigits);
    record.active = (rdnf & kActiveBit) != 0;
    return record;
}

const char* text_or_empty(const std::string* text) {
    // Lets trace calls print an out-pointer that the caller passed as null.
    return text ? text->c_str() : "";
}

template <typename T>
unsigned int value_or_zero(const T* value) {
    return value ? static_cast<unsigned int>(*value) : 0;
}

} // namespace feature0003_detail

// The state of one FindFwInfo walk, shared by every step's continuation: the entity count, the
// index being read, the test applied to each record and the cache choice for each read.
struct Feature0003FirmwareInfo::Search {
    unsigned int count = 0;
    unsigned int index = 0;
    FwInfoPredicate predicate = nullptr;
    Cached cached = Cached::Yes;
};

Feature0003FirmwareInfo::Feature0003FirmwareInfo(int id, Byte index, std::weak_ptr<IDevice> device,
                                                 FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), m_job_queue(internal_job_queue(), this),
      m_inline(immediate(), this) {}

// Decoders.

bool Feature0003FirmwareInfo::UnitIdWithheld(int pid) {
    // A pid passes only if setting bit 0x20 makes it 0xB362: 0xB342 and 0xB362 do, while 0xB352
    // becomes 0xB372 and does not.
    return (pid | feature0003_detail::kUnitIdLessPidBit) == feature0003_detail::kUnitIdLessPid;
}

void Feature0003FirmwareInfo::DecodeFwEntityCountResponse(std::vector<Byte>& reply, unsigned int* count,
                                                          unsigned int* unitId) {
    // Byte 0 is the count and bytes 1 to 4 hold the big-endian unit id.
    write_out(count, static_cast<unsigned int>(hidpp::byte_at(reply, 0)));
    write_out(unitId, feature0003_detail::dword_at(reply, 1));
}

void Feature0003FirmwareInfo::DecodeFwInfo(std::vector<Byte>& reply, int* type, std::string* prefix,
                                           unsigned short* bcdVersion, unsigned short* bcdBuild,
                                           unsigned int* rdnf, std::vector<Byte>* extra_data) {
    // Only the low nibble is the type, so a byte 0x41 gives type 1.
    write_out(type, static_cast<int>(hidpp::byte_at(reply, 0) & feature0003_detail::kTypeMask));
    if (prefix) {
        prefix->clear();
        // Unprintable bytes become blanks, so a non-null prefix always ends up with exactly 3
        // characters.
        for (std::size_t i = 1; i <= feature0003_detail::kPrefixSize; ++i) {
            prefix->push_back(feature0003_detail::printable_or_blank(hidpp::byte_at(reply, i)));
        }
    }
    // Version is bytes 4 and 5, build bytes 6 and 7, and rdnf byte 8, all big-endian.
    write_out(bcdVersion, static_cast<unsigned short>(feature0003_detail::word_at(reply, 4)));
    write_out(bcdBuild, static_cast<unsigned short>(feature0003_detail::word_at(reply, 6)));
    write_out(rdnf, static_cast<unsigned int>(hidpp::byte_at(reply, 8)));
    if (extra_data) {
        extra_data->clear();
        // The loop reads up to the fixed reply size, whatever the reply's length, so a short reply
        // yields zeros.
        for (std::size_t i = feature0003_detail::kExtraDataStart; i < feature0003_detail::kReplySize; ++i) {
            extra_data->push_back(hidpp::byte_at(reply, i));
        }
    }
}

std::string Feature0003FirmwareInfo::StringFromFwInfoResponse(std::vector<Byte>& reply, bool requireActive,
                                                              bool appendUnitId, unsigned int unitId) {
    int type = 0;
    std::string prefix;
    unsigned short version = 0;
    unsigned short build = 0;
    unsigned int rdnf = 0;
    DecodeFwInfo(reply, &type, &prefix, &version, &build, &rdnf, nullptr);
    // For an inactive entity when requireActive is set, it reports NotActive through ErrorStatus
    // and returns an empty string.
    if (requireActive && (rdnf & feature0003_detail::kActiveBit) == 0) {
        ErrorStatus(ErrorCode::NotActive).extract();
        return {};
    }
    std::string text = feature0003_detail::type_prefix_version_build(type, prefix, version, build);
    if (appendUnitId) {
        // The unit id is appended as 8 hex digits after the type, prefix, version and build.
        text += to_hex(unitId, feature0003_detail::kUnitIdDigits);
    }
    return text;
}

// Entity count and entity records.

future<IFeature0003FirmwareInfo::GetEntityCountResponse> Feature0003FirmwareInfo::GetEntityCount(Cached cached) {
    // The pid is read before sending so the continuation needs only a copy; it stays 0 when the
    // device is gone, and 0 | 0x20 never matches UnitIdWithheld.
    int pid = 0;
    if (auto owner = device()) {
        pid = owner->pid();
    }
    auto reply = send(feature0003_detail::kGetEntityCount, {}, cached, {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    return reply.then([pid](future<std::vector<Byte>> answered) {
        // Padding to 16 bytes keeps the direct indexing up to byte 13 in range.
        const std::vector<Byte> bytes = feature0003_detail::padded(answered.get());
        GetEntityCountResponse response;
        response.count = bytes[0];
        // Layout: bytes 1 to 4 unit id, 5 and 6 transport, 7 to 12 three pids, 13 the extended
        // model id.
        response.transport = feature0003_detail::word_at(bytes, 5);
        response.pid1 = feature0003_detail::word_at(bytes, 7);
        response.pid2 = feature0003_detail::word_at(bytes, 9);
        response.pid3 = feature0003_detail::word_at(bytes, 11);
        response.extendedModelId = bytes[13];
        // For withheld pids unitId is never taken from the reply.
        if (UnitIdWithheld(pid)) {
            DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "zeroing unitId for pid 0x%04x",
                        pid);
        } else {
            response.unitId = feature0003_detail::dword_at(bytes, 1);
        }
        DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                    "Feature0003FirmwareInfo::GetEntityCount(*count = %d, *unitId = 0x%08x, *transport = "
                    "0x%04x, pid1 = 0x%04x, pid2 = 0x%04x, pid3 = 0x%04x, extendedModelId = %d)",
                    response.count, response.unitId, response.transport, response.pid1, response.pid2,
                    response.pid3, response.extendedModelId);
        return response;
    });
}

future<IFeature0003FirmwareInfo::GetFwInfoResponse> Feature0003FirmwareInfo::GetFwInfo(int entity,
                                                                                       Cached cached) {
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "getting FW info for entity %d", entity);
    // The entity goes as the single parameter byte, truncated to 8 bits.
    auto reply = send(feature0003_detail::kGetFwInfo, {static_cast<Byte>(entity)}, cached, {}, {}, 0,
                      RequestOptions::None);
    reply.on(immediate());
    return reply.then([entity](future<std::vector<Byte>> answered) {
        const feature0003_detail::Response record =
            feature0003_detail::decode_record(entity, feature0003_detail::padded(answered.get()));
        DEVIO_TRACE(
            feature0003_detail::kTag, feature0003_detail::kInfo,
            "Feature0003FirmwareInfo::GetFwInfo(entity = %d, *type = %d, *prefix = %s, *version = %s, "
            "*build = %s, *active = %d, *extra_data)",
            entity, record.type, record.prefix.c_str(), record.version.c_str(), record.build.c_str(),
            record.active ? 1 : 0);
        return record;
    });
}

bool Feature0003FirmwareInfo::GetEntityCount(unsigned int* count, unsigned int* unitId, unsigned int* transport,
                                             unsigned int* pid1, unsigned int* pid2, unsigned int* pid3,
                                             unsigned int* extendedModelId, Cached cached) {
    // The error status is cleared first, because success is judged afterwards by errcode and not
    // by a returned value.
    ErrorStatus().extract();
    // Waits for the future form on the internal job queue.
    const GetEntityCountResponse response = wait_synchronously(GetEntityCount(cached), internal_job_queue());
    if (errcode != ErrorCode::Success) {
        return false;
    }
    write_out(count, response.count);
    write_out(unitId, response.unitId);
    write_out(transport, response.transport);
    write_out(pid1, response.pid1);
    write_out(pid2, response.pid2);
    write_out(pid3, response.pid3);
    write_out(extendedModelId, response.extendedModelId);
    return true;
}

bool Feature0003FirmwareInfo::GetFwInfo(int entity, int* type, std::string* prefix, unsigned short* bcdVersion,
                                        unsigned short* bcdBuild, unsigned int* rdnf,
                                        std::vector<Byte>* extra_data, Cached cached) {
    std::vector<Byte> reply;
    // The blocking form goes through sendFeatureCommand and fails on a reply shorter than 16
    // bytes, while the future form pads a short reply.
    if (!sendFeatureCommand(feature0003_detail::kGetFwInfo, {static_cast<Byte>(entity)}, reply, cached)) {
        return false;
    }
    if (reply.size() < feature0003_detail::kReplySize) {
        ErrorStatus(ErrorCode::CommandResponseTooShort).extract();
        return false;
    }
    DecodeFwInfo(reply, type, prefix, bcdVersion, bcdBuild, rdnf, extra_data);
    // Each out-pointer may be null, so the trace reads them through the null-tolerant helpers.
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                "Feature0003FirmwareInfo::GetFwInfo(entity = %d, *fwType = %d, *prefix = %s, *bcdVersion = "
                "0x%04x, *bcdBuild = 0x%04x, *rdnf = %d, *extra_data)",
                entity, type ? *type : 0, feature0003_detail::text_or_empty(prefix),
                feature0003_detail::value_or_zero(bcdVersion), feature0003_detail::value_or_zero(bcdBuild),
                feature0003_detail::value_or_zero(rdnf));
    return true;
}

bool Feature0003FirmwareInfo::GetFwInfo(int entity, int* type, std::string* prefix, std::string* version,
                                        std::string* build, unsigned int* rdnf, std::vector<Byte>* extra_data,
                                        Cached cached) {
    unsigned short bcdVersion = 0;
    unsigned short bcdBuild = 0;
    // Reads the BCD words through the other overload, then renders them as 4 hex digits; when the
    // read fails, version and build are left unwritten.
    const bool read = GetFwInfo(entity, type, prefix, &bcdVersion, &bcdBuild, rdnf, extra_data, cached);
    if (read) {
        write_out(version, to_hex(bcdVersion, feature0003_detail::kVersionDigits));
        write_out(build, to_hex(bcdBuild, feature0003_detail::kVersionDigits));
    }
    // The trace runs even when the read failed.
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                "Feature0003FirmwareInfo::GetFwInfo(entity = %d, *fwType = %d, *prefix = %s, *version = %s, "
                "*build = %s, *rdnf = %d, *extra_data)",
                entity, type ? *type : 0, feature0003_detail::text_or_empty(prefix),
                feature0003_detail::text_or_empty(version), feature0003_detail::text_or_empty(build),
                feature0003_detail::value_or_zero(rdnf));
    return read;
}

// The entity search: one request at a time, each chained on the answer before it.

future<IFeature0003FirmwareInfo::GetFwInfoResponse>
Feature0003FirmwareInfo::FindFwInfo(FwInfoPredicate predicate, Cached cached, unsigned int count) {
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "starting");
    // A nonzero count from the caller skips the entity-count request; 0 means it must be read
    // first.
    future<unsigned int> counted = make_ready_future(count);
    if (count == 0) {
        counted.ignore();
        auto read = GetEntityCount(cached);
        read.on(internal_job_queue());
        // Only the count is kept from the entity-count answer.
        counted = read.then([](future<GetEntityCountResponse> answered) { return answered.get().count; });
    }
    counted.on(m_inline);
    return counted.then(
        [this, predicate, cached](future<unsigned int> answered) {
            const unsigned int entities = answered.get();
            DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                        "FindFwInfo there are %d FW entities", entities);
            // With no entities the walk fails with the same DevioExceptionFailure as a walk that
            // finds no match.
            if (entities == 0) {
                DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                            "FindFwInfo did not find a matching FW entity");
                throw DevioExceptionFailure(nullptr, 0);
            }
            // The Search starts at index 0 and is shared, so each chained step sees the index that
            // the step before it advanced.
            auto search = std::make_shared<Search>(Search{entities, 0, predicate, cached});
            {
                std::lock_guard lock(m_search_mutex);
                // Stored under m_search_mutex so that last_search_state can hand out the latest
                // walk's state.
                m_last_search = search;
            }
            auto first = GetFwInfo(0, cached);
            first.on(m_job_queue);
            return first.then(
                [this, search](future<GetFwInfoResponse> read) { return search_step(search, std::move(read)); },
                "recursive loop to find matching FW entity");
        },
        "find matching fw entity");
}

// One step of the walk tests the record just read. A match ends the chain with a ready future;
// otherwise the step reads the next index and chains itself on that answer. With a count of 3 and
// a match at entity 2 it reads 0, 1 and 2; with no match the step after index 2 throws
// DevioExceptionFailure. An exception from read.get() passes out through the chain.
future<IFeature0003FirmwareInfo::GetFwInfoResponse>
Feature0003FirmwareInfo::search_step(std::shared_ptr<Search> search, future<GetFwInfoResponse> read) {
    const GetFwInfoResponse record = read.get();
    const unsigned int index = search->index;
    if (search->predicate(record)) {
        DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                    "FindFwInfo FW entity at index %d matched", index);
        DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                    "FindFwInfo found a matching FW entity");
        return make_ready_future(record);
    }
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                "FindFwInfo FW entity at index %d did not match", index);
    search->index = index + 1;
    // The bound check comes after the increment, so the last index tested is count - 1.
    if (search->index >= search->count) {
        DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                    "FindFwInfo did not find a matching FW entity");
        throw DevioExceptionFailure(nullptr, 0);
    }
    auto next = GetFwInfo(static_cast<int>(search->index), search->cached);
    next.on(m_job_queue);
    return next.then(
        [this, search](future<GetFwInfoResponse> answered) { return search_step(search, std::move(answered)); },
        "recursive loop to find a matching FW entity");
}

// Hands out the stored state as a weak reference, read under the same mutex as the write in
// FindFwInfo.
std::weak_ptr<const void> Feature0003FirmwareInfo::last_search_state() {
    std::lock_guard lock(m_search_mutex);
    return m_last_search;
}

// The firmware information string.

IFeature0003FirmwareInfo::GetFwInfoStringResponse
Feature0003FirmwareInfo::FwInfoString(GetFwInfoResponse response, bool appendUnitId, unsigned int unitId) {
    GetFwInfoStringResponse result;
    // Version and build are already hex text in the response, so the string is the decimal type,
    // prefix, version, build and, when asked, 8 hex digits of the unit id.
    result.fwInfoString = std::to_string(response.type) + response.prefix + response.version + response.build;
    if (appendUnitId) {
        result.fwInfoString += to_hex(unitId, feature0003_detail::kUnitIdDigits);
    }
    // The feature index and version come from this feature, and the entity from the record.
    result.featureIndex = static_cast<unsigned int>(feature_index());
    result.featureVersion = static_cast<unsigned int>(version());
    result.entity = static_cast<unsigned int>(response.entity);
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "FwInfoString %s",
                result.fwInfoString.c_str());
    return result;
}

future<IFeature0003FirmwareInfo::GetFwInfoStringResponse> Feature0003FirmwareInfo::GetFwInfoString() {
    // Feature version 0 reads entity 0 alone and appends no unit id.
    if (version() == 0) {
        DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "version is 0");
        auto read = GetFwInfo(0, Cached::Yes);
        read.on(m_inline);
        return read.then(
            [this](future<GetFwInfoResponse> answered) {
                const GetFwInfoResponse record = answered.get();
                DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                            "got active fwinfo (version 0)");
                auto response = FwInfoString(record, false, 0);
                DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                            "got active fwinfo, string is %s", response.fwInfoString.c_str());
                return response;
            },
            "format fwinfo into string");
    }
    auto counted = GetEntityCount(Cached::Yes);
    counted.on(m_job_queue);
    return counted.then([this](future<GetEntityCountResponse> answered) {
        const GetEntityCountResponse entities = answered.get();
        const unsigned int unitId = entities.unitId;
        // Passing the count that was already read keeps FindFwInfo from asking for it again.
        auto found = FindFwInfo(&feature0003_detail::is_active, Cached::Yes, entities.count);
        found.on(m_job_queue);
        return found.then([this, unitId](future<GetFwInfoResponse> search) -> future<GetFwInfoStringResponse> {
            try {
                const GetFwInfoResponse record = search.get();
                DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "got active fwinfo");
                auto response = FwInfoString(record, true, unitId);
                DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                            "got active fwinfo (found active entity %d), string is %s", record.entity,
                            response.fwInfoString.c_str());
                return make_ready_future(response);
            } catch (const DevioExceptionFailure&) {
                // No entity is running: entity 0 stands for the device.
            }
            // This is reached only after the search threw DevioExceptionFailure; any other
            // exception from search.get() passes on. Entity 0 is read and still gets the unit id
            // appended.
            auto zero = GetFwInfo(0, Cached::Yes);
            zero.on(m_inline);
            return zero.then(
                [this, unitId](future<GetFwInfoResponse> read) {
                    const GetFwInfoResponse record = read.get();
                    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "got active fwinfo");
                    auto response = FwInfoString(record, true, unitId);
                    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kWarning,
                                "got active fwinfo (non active entity 0), string is %s",
                                response.fwInfoString.c_str());
                    return response;
                },
                "format fwinfo into string");
        });
    });
}

std::string Feature0003FirmwareInfo::GetFwInfoString(unsigned int* featureIndex, unsigned int* featureVersion,
                                                     unsigned int* entity) {
    // The blocking form mirrors the future one: the feature index and version are written first,
    // whatever happens later.
    const auto featureVersionValue = static_cast<unsigned int>(version());
    write_out(featureIndex, static_cast<unsigned int>(feature_index()));
    write_out(featureVersion, featureVersionValue);
    // Pieces 1 to 4 of one entity's text, and whether it is running; empty when it cannot be read.
    const auto read_entity = [this](unsigned int index, bool* active) -> std::string {
        int type = 0;
        std::string prefix;
        std::string version;
        std::string build;
        unsigned int rdnf = 0;
        if (!GetFwInfo(static_cast<int>(index), &type, &prefix, &version, &build, &rdnf, nullptr, Cached::Yes)) {
            return {};
        }
        *active = (rdnf & feature0003_detail::kActiveBit) != 0;
        // Unlike the future form, version and build here come from the string overload of
        // GetFwInfo.
        return std::to_string(type) + prefix + version + build;
    };
    // The entity is written only when a string is returned.
    const auto answer = [entity](std::string text, unsigned int index) {
        DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo, "GetFwInfoString returning %s",
                    text.c_str());
        write_out(entity, index);
        return text;
    };
    bool active = false;
    if (featureVersionValue == 0) {
        std::string text = read_entity(0, &active);
        // If entity 0 cannot be read, the result is empty and entity is left unwritten.
        return text.empty() ? text : answer(std::move(text), 0);
    }
    unsigned int count = 0;
    unsigned int unitId = 0;
    if (!GetEntityCount(&count, &unitId, nullptr, nullptr, nullptr, nullptr, nullptr, Cached::Yes)) {
        return {};
    }
    const std::string unit = to_hex(unitId, feature0003_detail::kUnitIdDigits);
    // The first running entity wins; an entity that cannot be read is skipped rather than ending
    // the scan, unlike in scan_entities.
    for (unsigned int index = 0; index < count; ++index) {
        std::string text = read_entity(index, &active);
        if (!text.empty() && active) {
            return answer(text + unit, index);
        }
    }
    // With no running entity, entity 0 stands in, with the unit id appended.
    std::string text = read_entity(0, &active);
    return text.empty() ? text : answer(text + unit, 0);
}

// Formatted version.

unsigned short Feature0003FirmwareInfo::convertToBCDIfNeeded(unsigned short value) {
    constexpr unsigned int kNibbles = 4;
    constexpr unsigned int kNibbleMask = 0xF;
    constexpr unsigned int kLargestDigit = 9;
    bool bcd = true;
    // If all four nibbles are 0 to 9, the value is taken as BCD already and returned unchanged, so
    // 0x1203 stays 0x1203.
    for (unsigned int n = 0; n < kNibbles; ++n) {
        bcd = bcd && ((value >> (4 * n)) & kNibbleMask) <= kLargestDigit;
    }
    if (bcd) {
        return value;
    }
    // Otherwise it is treated as binary, clamped to 9999, and its decimal digits are packed into
    // nibbles: 0x00FF (255) gives 0x0255 and 0xFFFF gives 0x9999.
    unsigned int rest = std::min<unsigned int>(value, feature0003_detail::kMaxBcdValue);
    unsigned int result = 0;
    for (unsigned int n = 0; n < kNibbles; ++n) {
        result |= (rest % 10) << (4 * n);
        rest /= 10;
    }
    return static_cast<unsigned short>(result);
}

std::string Feature0003FirmwareInfo::toBCDString(unsigned short value) {
    // Four hex digits of a BCD word are its four decimal digits.
    return to_hex(value, feature0003_detail::kVersionDigits);
}

bool Feature0003FirmwareInfo::isUSBPrefix(const std::string& prefix) {
    // The prefix is accepted when it is U, then a blank or digit, then a blank: "U3 " and "U  "
    // pass, "USB" does not.
    if (prefix.size() != feature0003_detail::kPrefixSize || prefix[0] != 'U' || prefix[2] != ' ') {
        return false;
    }
    return prefix[1] == ' ' || (prefix[1] >= '0' && prefix[1] <= '9');
}

std::string Feature0003FirmwareInfo::formatVersion(const std::string& prefix, unsigned short bcdVersion,
                                                   unsigned short bcdBuild) {
    const std::string version = toBCDString(convertToBCDIfNeeded(bcdVersion));
    const std::string build = toBCDString(convertToBCDIfNeeded(bcdBuild));
    // The major number is the first two digits of the version.
    std::string major = version.substr(0, 2);
    // A digit in a USB prefix goes in front of the major number: prefix "U3 " with version 0x1203
    // gives major 312.
    if (isUSBPrefix(prefix) && prefix[1] != ' ') {
        major.insert(major.begin(), prefix[1]);
    }
    // stoul drops leading zeros: version 0x0105 with build 0x0042 gives 1.5.42.
    const auto decimal = [](const std::string& digits) { return std::to_string(std::stoul(digits)); };
    return decimal(major) + "." + decimal(version.substr(2, 2)) + "." + decimal(build);
}

future<IFeature0003FirmwareInfo::GetFwFormattedVersionResponse> Feature0003FirmwareInfo::GetFwFormattedVersion() {
    // A count of 0 makes FindFwInfo read the entity count itself.
    auto found = FindFwInfo(&feature0003_detail::is_main_application, Cached::Yes, 0);
    found.on(m_job_queue);
    return found.then(
        [](future<GetFwInfoResponse> search) {
            const GetFwInfoResponse record = search.get();
            return GetFwFormattedVersionResponse{formatVersion(record.prefix, record.bcdVersion, record.bcdBuild)};
        },
        "find main FW entity");
}

// The blocking walk returns false on a failed count read, on zero entities or on any entity that
// cannot be read, and true at the first entity that accept takes.
bool Feature0003FirmwareInfo::scan_entities(const std::function<bool(const EntityFields&)>& accept) {
    unsigned int count = 0;
    if (!GetEntityCount(&count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Cached::Yes) || count == 0) {
        return false;
    }
    for (unsigned int index = 0; index < count; ++index) {
        EntityFields fields;
        if (!GetFwInfo(static_cast<int>(index), &fields.type, &fields.prefix, &fields.bcdVersion, &fields.bcdBuild,
                       &fields.rdnf, &fields.extra_data, Cached::Yes)) {
            return false;
        }
        if (accept(fields)) {
            return true;
        }
    }
    return false;
}

bool Feature0003FirmwareInfo::GetFwFormattedVersion(std::string* text) {
    // A null text fails before any request is sent.
    if (!text) {
        return false;
    }
    return scan_entities([text](const EntityFields& fields) {
        if (fields.type != feature0003_detail::kMainApplication) {
            return false;
        }
        *text = formatVersion(fields.prefix, fields.bcdVersion, fields.bcdBuild);
        return true;
    });
}

// The FirmwareType argument is not consulted; the first entity that is a known application or
// bootloader wins, even a BL2 bootloader listed before the main application.
bool Feature0003FirmwareInfo::GetFwFormattedVersion(FirmwareType /*type*/, std::string* text,
                                                    unsigned short* build, unsigned short* version,
                                                    unsigned int* rdnf) {
    if (!text) {
        return false;
    }
    return scan_entities([=](const EntityFields& fields) {
        if (!feature0003_detail::is_known_application_or_bootloader(fields.type, fields.prefix)) {
            return false;
        }
        *text = formatVersion(fields.prefix, fields.bcdVersion, fields.bcdBuild);
        // Build and version are written after BCD conversion, unlike GetFwVersionInfo, which
        // writes the raw words.
        write_out(build, convertToBCDIfNeeded(fields.bcdBuild));
        write_out(version, convertToBCDIfNeeded(fields.bcdVersion));
        write_out(rdnf, fields.rdnf);
        return true;
    });
}

bool Feature0003FirmwareInfo::GetFwVersionInfo(int fwType, std::string* prefix, unsigned short* bcdVersion,
                                               unsigned short* bcdBuild, unsigned int* rdnf,
                                               std::vector<Byte>* extra_data) {
    // Every entity read is written out, so a failed search leaves the last one read.
    return scan_entities([=](const EntityFields& fields) {
        write_out(prefix, fields.prefix);
        write_out(bcdVersion, fields.bcdVersion);
        write_out(bcdBuild, fields.bcdBuild);
        write_out(rdnf, fields.rdnf);
        write_out(extra_data, fields.extra_data);
        // The match is on the raw type number.
        return fields.type == fwType;
    });
}

// Model ids.

future<IFeature0003FirmwareInfo::GetModelIdResponse> Feature0003FirmwareInfo::GetModelId() {
    auto self = shared_from_this();
    auto counted = GetEntityCount(Cached::Yes);
    counted.on(m_job_queue);
    return counted.then(
        [this](future<GetEntityCountResponse> answered) {
            const GetEntityCountResponse entities = answered.get();
            GetModelIdResponse response;
            // A nonzero transport fills the high 16 bits and pid1 the low ones: transport 0x0001
            // with pid1 0x1234 gives 0x00011234.
            if (entities.transport != 0) {
                response.model = entities.transport << 16 | entities.pid1;
            } else {
                auto owner = device();
                // With transport 0 the device's own pid is used, and a device that is gone fails
                // with DevioExceptionDeviceRemoved.
                if (!owner) {
                    throw DevioExceptionDeviceRemoved(nullptr, 0);
                }
                response.model = static_cast<unsigned int>(owner->pid());
            }
            DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                        "Feature0003FirmwareInfo::GetModelId(*model = %x)", response.model);
            return response;
        },
        "build model id");
}

future<IFeature0003FirmwareInfo::GetExtendedModelIdResponse> Feature0003FirmwareInfo::GetExtendedModelId() {
    auto self = shared_from_this();
    auto counted = GetEntityCount(Cached::Yes);
    counted.on(m_job_queue);
    return counted.then(
        [](future<GetEntityCountResponse> answered) {
            // Only the extended model id is kept from the count answer.
            const unsigned int value = answered.get().extendedModelId;
            DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                        "Feature0003FirmwareInfo::GetExtendedModelId(*extendedModelId = %x)", value);
            return GetExtendedModelIdResponse{value};
        },
        "extract extended model id");
}

bool Feature0003FirmwareInfo::GetModelId(unsigned int* model) {
    unsigned int transport = 0;
    unsigned int pid1 = 0;
    if (!GetEntityCount(nullptr, nullptr, &transport, &pid1, nullptr, nullptr, nullptr, Cached::Yes)) {
        return false;
    }
    // Once the count was read, a null model still counts as success.
    if (!model) {
        return true;
    }
    if (transport != 0) {
        *model = transport << 16 | pid1;
    } else {
        // With transport 0 and the device gone, the call returns false.
        auto owner = device();
        if (!owner) {
            return false;
        }
        *model = static_cast<unsigned int>(owner->pid());
    }
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                "Feature0003FirmwareInfo::GetModelId(*model = %x)", *model);
    return true;
}

bool Feature0003FirmwareInfo::GetExtendedModelId(unsigned int* extendedModelId, Cached cached) {
    // The cache choice is passed through, unlike GetModelId, which always uses Cached::Yes.
    if (!GetEntityCount(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, extendedModelId, cached)) {
        return false;
    }
    DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                "Feature0003FirmwareInfo::GetExtendedModelId(*extendedModelId = %x)",
                feature0003_detail::value_or_zero(extendedModelId));
    return true;
}

std::string Feature0003FirmwareInfo::decodeSerialNumber(const std::vector<Byte>& reply) {
    std::string text;
    bool none_printable = true;
    // Each of the 12 bytes is shown with unprintable bytes as blanks; only when none is printable
    // is the result empty, so 12 real blanks (0x20) stay 12 blanks.
    for (std::size_t i = 0; i < feature0003_detail::kSerialNumberSize; ++i) {
        const Byte value = hidpp::byte_at(reply, i);
        none_printable = none_printable && !feature0003_detail::is_printable(value);
        text.push_back(feature0003_detail::printable_or_blank(value));
    }
    return none_printable ? std::string() : text;
}

future<IFeature0003FirmwareInfo::GetDeviceSerialNumberResponse>
Feature0003FirmwareInfo::GetDeviceSerialNumber(Cached cached) {
    auto reply = send(feature0003_detail::kGetSerialNumber, {}, cached, {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    return reply.then(
        [](future<std::vector<Byte>> answered) {
            std::vector<Byte> bytes;
            try {
                // Padding makes the first 12 bytes exist for the copy below.
                bytes = feature0003_detail::padded(answered.get());
            } catch (const DevioExceptionHpp20InvalidFunctionId&) {
                // A feature without the function: the failure is told afresh, without the device's details.
                throw DevioExceptionHpp20InvalidFunctionId(nullptr, 0);
            }
            GetDeviceSerialNumberResponse response;
            response.serialNumber = decodeSerialNumber(bytes);
            response.serialNumberBytes.assign(bytes.begin(),
                                              bytes.begin() + feature0003_detail::kSerialNumberSize);
            DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                        "Feature0003FirmwareInfo::GetDeviceSerialNumber(*serialNumber = %s)",
                        response.serialNumber.c_str());
            return response;
        },
        "");
}

bool Feature0003FirmwareInfo::GetDeviceSerialNumber(std::string* serialNumber, std::vector<Byte>* serialNumberBytes,
                                                    Cached cached) {
    std::vector<Byte> reply;
    // 12 is passed as the size argument, so the reply is read for the 12 serial bytes.
    if (!wire::request(*this, feature0003_detail::kGetSerialNumber, {}, reply,
                       feature0003_detail::kSerialNumberSize, cached)) {
        return false;
    }
    if (serialNumber) {
        *serialNumber = decodeSerialNumber(reply);
        DEVIO_TRACE(feature0003_detail::kTag, feature0003_detail::kInfo,
                    "Feature0003FirmwareInfo::GetDeviceSerialNumber(serial number = %s)",
                    serialNumber->c_str());
    }
    if (serialNumberBytes) {
        // The bytes are appended, not assigned, so anything already in serialNumberBytes stays in
        // front.
        serialNumberBytes->insert(serialNumberBytes->end(), reply.begin(),
                                  reply.begin() + feature0003_detail::kSerialNumberSize);
    }
    return true;
}

} // namespace devio
