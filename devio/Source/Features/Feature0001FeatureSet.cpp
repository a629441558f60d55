/*
 * Answers the FeatureSet requests. GetCount and GetFeatureId send a request and decode the reply
 * in a continuation, and the bool overloads wait on those futures and copy the result into
 * out-pointers. Under Verrin++ two corrections apply: the count leaves out the Root, and an answer
 * that carries several records fills m_index_cache. GetFeatureId looks in that cache, under
 * m_cache_mutex, before it sends anything.
 */
#include "devio/Source/Features/Feature0001FeatureSet.h"

#include <utility>

#include "devio/Source/HidppFrame.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusionFeature0001FeatureSet, regHIDPP200x0001, IFeature0001FeatureSet,
                   0x0001, Feature0001FeatureSet, FeatureProtocol::Hpp20)

namespace feature0001_detail {

constexpr const char* kTag = "Feature0001FeatureSet";
constexpr unsigned kInfo = 2;

// Function numbers sent as the request's function: 0 reads the count, 1 reads the record at an
// index.
constexpr int kGetCount = 0;
constexpr int kGetFeatureId = 1;
// Each record is 4 bytes: a 2-byte id, a flag byte and a version byte.
constexpr std::size_t kRecordSize = 4;
// A Verrin++ answer starts with the number of records that follow.
constexpr std::size_t kVerrinFirstRecord = 1;
// The three flags share byte 2 of a record; a flag byte of 0xC0 sets obsolete and swHidden but not
// engineeringHidden.
constexpr Byte kEngineeringHiddenBit = 0x20;
constexpr Byte kSwHiddenBit = 0x40;
constexpr Byte kObsoleteBit = 0x80;

// The record at `start`; bytes beyond the payload read as 0.
IIFeature0001FeatureSet::GetFeatureIdResponse record_at(const std::vector<Byte>& payload, std::size_t start) {
    const auto at = [&](std::size_t i) { return hidpp::byte_at(payload, start + i); };
    IIFeature0001FeatureSet::GetFeatureIdResponse record;
    // The id is big-endian: bytes 0x12 then 0x34 give 0x1234.
    record.featureID = static_cast<unsigned int>(at(0) << 8 | at(1));
    record.engineeringHidden = (at(2) & kEngineeringHiddenBit) != 0;
    record.swHidden = (at(2) & kSwHiddenBit) != 0;
    record.obsolete = (at(2) & kObsoleteBit) != 0;
    // The version is the whole of byte 3.
    record.version = at(3);
    return record;
}

} // namespace feature0001_detail

Feature0001FeatureSet::Feature0001FeatureSet(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), m_decoder(immediate(), this) {}

future<IIFeature0001FeatureSet::GetCountResponse> Feature0001FeatureSet::GetCount() {
    DEVIO_TRACE(feature0001_detail::kTag, feature0001_detail::kInfo, "Feature0001FeatureSet::GetCount()");
    // The protocol is read before sending, so the continuation captures only this copy and never
    // touches the object, which lets it run on immediate().
    const FeatureProtocol protocol = feature_protocol();
    auto reply = send(feature0001_detail::kGetCount, {}, Cached::Yes, {}, {}, 0, RequestOptions::None);
    reply.on(immediate());
    return reply.then(
        [protocol](future<std::vector<Byte>> answered) {
            const std::vector<Byte> payload = answered.get();
            // An empty payload reads as a count of 0.
            unsigned int count = hidpp::byte_at(payload, 0);
            // Verrin++ counts the Root too.
            if (protocol == FeatureProtocol::Verpp && count != 0) {
                --count;
            }
            DEVIO_TRACE(feature0001_detail::kTag, feature0001_detail::kInfo,
                        "Feature0001FeatureSet::GetCount(* count = %d)", count);
            return GetCountResponse{count};
        },
        "decoding Feature0001FeatureSet::GetCountResponse");
}

future<IIFeature0001FeatureSet::GetFeatureIdResponse>
Feature0001FeatureSet::GetFeatureId(unsigned int index) {
    DEVIO_TRACE(feature0001_detail::kTag, feature0001_detail::kInfo,
                "Feature0001FeatureSet::GetFeatureId(featureIndex = %d)", index);
    const std::vector<Byte> params{static_cast<Byte>(index)};
    const FeatureProtocol protocol = feature_protocol();
    // Only Verrin++ looks in the cache, since only the Verrin++ branch of decode_feature_id fills
    // it.
    if (protocol == FeatureProtocol::Verpp) {
        std::lock_guard lock(m_cache_mutex);
        const auto cached = m_index_cache.find(static_cast<int>(index));
        if (cached != m_index_cache.end()) {
            // A hit returns a ready future and sends no request.
            return make_ready_future(cached->second);
        }
    }
    auto reply =
        send(feature0001_detail::kGetFeatureId, params, Cached::Yes, {}, {}, 0, RequestOptions::PingFirst);
    // The continuation calls decode_feature_id on this object and writes the cache, so it runs on
    // m_decoder, which is bound to this object, rather than on immediate().
    reply.on(m_decoder);
    return reply.then(
        [this, index, protocol](future<std::vector<Byte>> answered) {
            return decode_feature_id(index, protocol, answered.get());
        },
        "decoding Feature0001FeatureSet::GetFeatureIdResponse");
}

IIFeature0001FeatureSet::GetFeatureIdResponse
Feature0001FeatureSet::decode_feature_id(unsigned int index, FeatureProtocol protocol,
                                         const std::vector<Byte>& payload) {
    GetFeatureIdResponse asked;
    if (protocol != FeatureProtocol::Verpp) {
        // HID++ 2.0 answers carry one record, at offset 0.
        asked = feature0001_detail::record_at(payload, 0);
    } else {
        // The record of the asked index follows the count byte.
        asked = feature0001_detail::record_at(payload, feature0001_detail::kVerrinFirstRecord);
        // A following record is kept only when the answer holds all of it and it names a feature:
        // id 0 sits only at index 0, and the padding of a short answer reads as zeros. A record not
        // kept costs one more request, never a wrong feature.
        const std::size_t records = hidpp::byte_at(payload, 0);
        std::lock_guard lock(m_cache_mutex);
        // k starts at 1 because record 0 is the asked one, already decoded; record k starts at 1 +
        // 4k, so with index 5 the record at offset 9 (k = 2) is cached under index 7.
        for (std::size_t k = 1; k < records; ++k) {
            const std::size_t start =
                feature0001_detail::kVerrinFirstRecord + feature0001_detail::kRecordSize * k;
            // The loop stops at the first record that would run past the payload: with 10 bytes,
            // the record at offset 5 ends at 9 and is kept, but the one at 9 would end at 13 and
            // ends the loop.
            if (start + feature0001_detail::kRecordSize > payload.size()) {
                break;
            }
            const GetFeatureIdResponse record = feature0001_detail::record_at(payload, start);
            if (record.featureID != 0) {
                // An entry already cached for that index is overwritten.
                m_index_cache[static_cast<int>(index + k)] = record;
            }
        }
    }
    DEVIO_TRACE(feature0001_detail::kTag, feature0001_detail::kInfo,
                "Feature0001FeatureSet::GetFeatureID(featureIndex = %d, *featureID = 0x%08x, "
                "*engineeringHidden = %d, "
                "*swHidden = %d, *obsolete = %d, *version = %d)",
                index, asked.featureID, asked.engineeringHidden, asked.swHidden, asked.obsolete,
                asked.version);
    return asked;
}

bool Feature0001FeatureSet::GetCount(unsigned int* count) {
    GetCountResponse response;
    // On failure count is not written and false is returned.
    if (!wait_for_answer(GetCount(), response)) {
        return false;
    }
    write_out(count, response.count);
    return true;
}

bool Feature0001FeatureSet::GetFeatureID(unsigned int index, unsigned int* featureID, bool* engineeringHidden,
                                         bool* swHidden, bool* obsolete, unsigned int* version) {
    GetFeatureIdResponse response;
    // The future form serves the cache, so under Verrin++ a cached index returns without a request
    // here too.
    if (!wait_for_answer(GetFeatureId(index), response)) {
        return false;
    }
    write_out(featureID, response.featureID);
    write_out(engineeringHidden, response.engineeringHidden);
    write_out(swHidden, response.swHidden);
    write_out(obsolete, response.obsolete);
    write_out(version, response.version);
    return true;
}

} // namespace devio
