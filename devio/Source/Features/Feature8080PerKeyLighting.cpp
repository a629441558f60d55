/*
 * Implements 0x8080 per-key lighting over six device functions; requests about keys begin with the
 * key type as a big-endian 16-bit word. Colour lists travel in batches of up to 14 four-byte
 * records. GetKeyColors reads them batch by batch up to GetKeyTypeInfo's key count. SetKeyColors
 * sends batches one after another and stops at the first failure. SetKeyColorsAsync queues every
 * batch at once and merges their answers through BatchOutcome. Two product ids get special
 * handling: 0xC32B has a bit cleared from the GetInfo flags, and 0xC330 keeps only keys 1 and 2
 * when writing key type 0x40.
 */
#include "devio/Source/Features/Feature8080PerKeyLighting.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/IDevice.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8080, regHIDPP200x8080, IFeature8080PerKeyLighting, 0x8080,
                   Feature8080PerKeyLighting, FeatureProtocol::Hpp20)

namespace feature8080_detail {

using Lighting = IFeature8080PerKeyLighting;
using Colors = std::vector<Lighting::KeyColorCombination>;

constexpr int kGetInfo = 0;
constexpr int kGetKeyTypeInfo = 1;
constexpr int kGetKeyColors = 2;
constexpr int kSetKeyColors = 3;
constexpr int kSetAllKeys = 4;
constexpr int kFlush = 5;

constexpr std::size_t kInfoMinimum = 1;
constexpr std::size_t kKeyTypeInfoMinimum = 4;
// A 4-byte header and 14 four-byte records fill the 60 parameter bytes of a 64-byte report.
constexpr std::size_t kBatchHeader = 4;
constexpr std::size_t kRecordBytes = 4;
constexpr std::size_t kBatchKeys = 14;

// On this product, GetInfo clears bit 0x0002 of the flags it reports.
constexpr int kFlagsPid = 0xC32B;
constexpr std::uint16_t kFlagsCleared = 0x0002;
// On this product, writes with key type 0x40 keep only key ids 1 and 2; see c330Fix.
constexpr int kTwoKeyPid = 0xC330;
constexpr std::uint32_t kTwoKeyType = 0x40;

constexpr const char* kSetKeyColorsJob = "decoding Feature8080PeerKeyLighting::SetKeyColorsAsync response";

// The key type as two bytes, high byte first; for example, type 0x40 becomes 0x00 0x40.
std::vector<Byte> key_type(Lighting::KeyType type) {
    std::vector<Byte> params;
    wire::append_be16(params, type);
    return params;
}

// Five bytes: the two type bytes, then red, green and blue.
std::vector<Byte> all_keys_params(Lighting::KeyType type, Byte red, Byte green, Byte blue) {
    std::vector<Byte> params = key_type(type);
    params.insert(params.end(), {red, green, blue});
    return params;
}

// The batches of a colour list in list order, each [type, 0x00, n, n records].
std::vector<std::vector<Byte>> batches(Lighting::KeyType type, const Colors& colors) {
    std::vector<std::vector<Byte>> out;
    std::size_t first = 0;
    // The do-while yields one batch even for an empty list, so an empty write still sends a
    // header-only batch with a count of 0. Example: 30 colours give batches of 14, 14 and 2.
    do {
        const std::size_t n = std::min(kBatchKeys, colors.size() - first);
        std::vector<Byte> params = key_type(type);
        // A 0x00 byte and the record count complete the 4-byte header.
        params.insert(params.end(), {Byte{0}, static_cast<Byte>(n)});
        for (std::size_t i = first; i < first + n; ++i) {
            params.insert(params.end(), {colors[i].keyId, colors[i].red, colors[i].green, colors[i].blue});
        }
        out.push_back(std::move(params));
        first += n;
    } while (first < colors.size());
    return out;
}

// A waiting all-keys write for the same key type takes the newer colour; one for another type
// stays.
bool same_key_type(const std::vector<Byte>& waiting, const std::vector<Byte>& added) {
    // Compares only the two leading type bytes; a message shorter than two bytes never matches.
    return waiting.size() >= 2 && added.size() >= 2 && waiting[0] == added[0] && waiting[1] == added[1];
}

// The outcome of batches handed over together: completes once every batch answered, failing with
// the failure of the earliest batch in list order that failed.
class BatchOutcome {
public:
    // Each failure slot starts null and m_remaining starts at the batch count. Each batch index
    // must settle exactly once, because a repeat would count down twice.
    explicit BatchOutcome(std::size_t count) : m_failures(count), m_remaining(count) {}

    future<void> result() { return m_done.get_future(); }

    // Every call records its own slot. Only the call that brings m_remaining to zero picks the
    // earliest failure in index order and completes m_done.
    void settle(std::size_t batch, std::exception_ptr failure) {
        std::unique_lock lock(m_mutex);
        m_failures[batch] = std::move(failure);
        if (--m_remaining != 0) {
            return;
        }
        const auto first = std::find_if(m_failures.begin(), m_failures.end(),
                                        [](const std::exception_ptr& f) { return f != nullptr; });
        const std::exception_ptr outcome = first == m_failures.end() ? nullptr : *first;
        // Released first, so whatever completing m_done sets off does not run while m_mutex is
        // held.
        lock.unlock();
        if (outcome) {
            m_done.set_exception(outcome);
        } else {
            m_done.set_value();
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::exception_ptr> m_failures; // m_mutex
    std::size_t m_remaining;                    // m_mutex
    // Not guarded by m_mutex, because only the settle that reaches zero touches it.
    promise<void> m_done;
};

} // namespace feature8080_detail

Feature8080PerKeyLighting::Feature8080PerKeyLighting(int id, Byte index, std::weak_ptr<IDevice> device,
                                                     FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

// Empty when the owning device is gone. Comparing that empty result with a pid is false, so a
// missing device gets neither product's special handling.
std::optional<int> Feature8080PerKeyLighting::device_pid() {
    const ErrorStatus before(errcode, errcode_str, errcode_sys);
    const auto owner = device();
    before.extract();
    if (!owner) {
        return std::nullopt;
    }
    return owner->pid();
}

bool Feature8080PerKeyLighting::GetInfo(LightingInfo& info) {
    return skeleton::query(*this, feature8080_detail::kGetInfo, {}, {feature8080_detail::kInfoMinimum},
                           [&](const std::vector<Byte>& reply) {
                               // Flags come from bytes 0–1, value1 from 3–4 and value2 from 5–6;
                               // byte 2 is skipped.
                               info.flags = wire::be16(reply, 0);
                               info.value1 = wire::be16(reply, 3);
                               info.value2 = wire::be16(reply, 5);
                               // Example: flags 0x0003 read from product 0xC32B are reported as
                               // 0x0001.
                               if (device_pid() == feature8080_detail::kFlagsPid) {
                                   info.flags &=
                                       static_cast<std::uint16_t>(~feature8080_detail::kFlagsCleared);
                               }
                           });
}

bool Feature8080PerKeyLighting::GetKeyTypeInfo(KeyType type, KeyTypeInfo& info) {
    return skeleton::query(*this, feature8080_detail::kGetKeyTypeInfo, feature8080_detail::key_type(type),
                           {feature8080_detail::kKeyTypeInfoMinimum}, [&](const std::vector<Byte>& reply) {
                               // keyCount is bytes 0–1, big-endian; the three extras are bytes 2,
                               // 3 and 4.
                               info.keyCount = wire::be16(reply, 0);
                               info.extra0 = wire::byte_at(reply, 2);
                               info.extra1 = wire::byte_at(reply, 3);
                               info.extra2 = wire::byte_at(reply, 4);
                           });
}

bool Feature8080PerKeyLighting::GetKeyColors(KeyType type, std::vector<KeyColorCombination>& colors) {
    IFeature8080PerKeyLighting& self = *this;
    // Same as the overload with options, using options 0.
    return self.GetKeyColors(type, PersistenceOptions{0}, colors);
}

// Example: a keyCount of 30 gives requests at starts 0, 14 and 28 for 14, 14 and 2 records. Each
// reply must hold 4 + 4 × n bytes. A keyCount of 0 sends no colour request and returns an empty
// list.
bool Feature8080PerKeyLighting::GetKeyColors(KeyType type, PersistenceOptions options,
                                             std::vector<KeyColorCombination>& colors) {
    KeyTypeInfo info;
    IFeature8080PerKeyLighting& self = *this;
    if (!self.GetKeyTypeInfo(type, info)) {
        return false;
    }
    // Cleared only after GetKeyTypeInfo succeeded, so if that call fails the caller's list is
    // untouched.
    colors.clear();
    // What was appended before a failed batch stays.
    for (std::uint32_t start = 0; start < info.keyCount;) {
        const std::uint32_t batch =
            std::min<std::uint32_t>(feature8080_detail::kBatchKeys, info.keyCount - start);
        std::vector<Byte> params = feature8080_detail::key_type(type);
        // Each request is [type high, type low, start high, start low, options].
        wire::append_be16(params, start);
        params.push_back(static_cast<Byte>(options));
        std::vector<Byte> reply;
        if (!skeleton::request(
                *this, feature8080_detail::kGetKeyColors, params, reply,
                {feature8080_detail::kBatchHeader + feature8080_detail::kRecordBytes * batch})) {
            return false;
        }
        // Every whole record in the reply is read, even beyond the count asked for. Records whose
        // key id is 0 are skipped.
        for (std::size_t at = feature8080_detail::kBatchHeader;
             at + feature8080_detail::kRecordBytes <= reply.size(); at += feature8080_detail::kRecordBytes) {
            if (reply[at] != 0) {
                colors.push_back({reply[at], reply[at + 1], reply[at + 2], reply[at + 3]});
            }
        }
        start += batch;
    }
    return true;
}

std::vector<IFeature8080PerKeyLighting::KeyColorCombination>
Feature8080PerKeyLighting::c330Fix(KeyType type, const std::vector<KeyColorCombination>& colors) {
    // Any other type or product gets a copy of the list unchanged. Example: on 0xC330 with type
    // 0x40, key ids 1, 3 and 2 leave 1 and 2, in that order.
    if (type != feature8080_detail::kTwoKeyType || device_pid() != feature8080_detail::kTwoKeyPid) {
        return colors;
    }
    std::vector<KeyColorCombination> kept;
    std::copy_if(colors.begin(), colors.end(), std::back_inserter(kept),
                 [](const KeyColorCombination& c) { return c.keyId == 1 || c.keyId == 2; });
    return kept;
}

bool Feature8080PerKeyLighting::SetKeyColors(KeyType type, const std::vector<KeyColorCombination>& colors) {
    // In list order, each batch only after the one before it succeeded.
    for (const auto& params : feature8080_detail::batches(type, c330Fix(type, colors))) {
        // A failed batch ends the loop; batches already sent are not undone.
        if (!skeleton::command(*this, feature8080_detail::kSetKeyColors, params)) {
            return false;
        }
    }
    return true;
}

bool Feature8080PerKeyLighting::SetAllKeysToColor(KeyType type, Byte red, Byte green, Byte blue) {
    return skeleton::command(*this, feature8080_detail::kSetAllKeys,
                             feature8080_detail::all_keys_params(type, red, green, blue));
}

bool Feature8080PerKeyLighting::FlushLEDS() {
    // Without options the flush carries no parameter bytes; the other overload sends the options
    // as one byte.
    return skeleton::command(*this, feature8080_detail::kFlush, {});
}

bool Feature8080PerKeyLighting::FlushLEDS(PersistenceOptions options) {
    return skeleton::command(*this, feature8080_detail::kFlush, {static_cast<Byte>(options)});
}

future<void> Feature8080PerKeyLighting::SetKeyColorsAsync(KeyType type,
                                                          const std::vector<KeyColorCombination>& colors) {
    const auto all = feature8080_detail::batches(type, c330Fix(type, colors));
    // A single batch skips BatchOutcome and returns the send's own future.
    if (all.size() == 1) {
        return skeleton::send_async(*this, feature8080_detail::kSetKeyColors, all.front(),
                                    feature8080_detail::kSetKeyColorsJob);
    }
    // Every batch is queued now, the last first, so that a write issued after this call lands
    // behind all of them.
    auto outcome = std::make_shared<feature8080_detail::BatchOutcome>(all.size());
    auto result = outcome->result();
    // i runs from size − 1 down to 0; the i-- > 0 test stops without an unsigned wrap below zero.
    // Example: three batches are queued as 2, then 1, then 0.
    for (std::size_t i = all.size(); i-- > 0;) {
        auto sent = skeleton::send_async(*this, feature8080_detail::kSetKeyColors, all[i],
                                         feature8080_detail::kSetKeyColorsJob);
        sent.on(immediate());
        sent.then(
                [outcome, i](future<void> answered) {
                    try {
                        answered.get();
                        outcome->settle(i, nullptr);
                    } catch (...) {
                        outcome->settle(i, std::current_exception());
                    }
                },
                feature8080_detail::kSetKeyColorsJob)
            .ignore();
    }
    return result;
}

future<void> Feature8080PerKeyLighting::SetAllKeysToColorAsync(KeyType type, Byte red, Byte green, Byte blue) {
    // The only send in this file that passes a merge test, so it alone may take the place of a
    // waiting write of the same key type.
    return skeleton::send_async(*this, feature8080_detail::kSetAllKeys,
                                feature8080_detail::all_keys_params(type, red, green, blue),
                                "decoding Feature8080PeerKeyLighting::SetAllKeysToColorAsync response",
                                feature8080_detail::same_key_type);
}

future<void> Feature8080PerKeyLighting::FlushAsync() {
    return skeleton::send_async(*this, feature8080_detail::kFlush, {},
                                "decoding Feature8080PeerKeyLighting::FlushAsync response");
}

future<void> Feature8080PerKeyLighting::FlushAsync(PersistenceOptions options) {
    // Matches FlushLEDS(options): the options travel as one parameter byte, where FlushAsync()
    // sends none.
    return skeleton::send_async(*this, feature8080_detail::kFlush, {static_cast<Byte>(options)},
                                "decoding Feature8080PeerKeyLighting::FlushAsync with persistence response");
}

} // namespace devio
