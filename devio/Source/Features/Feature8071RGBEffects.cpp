/*
 * Sends the requests of HID++ 2.0 feature 0x8071 and decodes the replies, for an RGB device
 * organised into clusters that each run effects. Each method builds a parameter vector, hands it
 * to the skeleton helpers with a function number, and copies fixed reply offsets into the caller's
 * outputs. Function 0 is shared by several requests: 0xFF in the cluster and effect bytes asks
 * about the device, a cluster index with 0xFF asks about that cluster, and both indices ask about
 * one effect. The object keeps no state of its own beyond the Feature base, so calls need no
 * order. Device reports are routed by function number to the Report listeners.
 */
#include "devio/Source/Features/Feature8071RGBEffects.h"

#include <algorithm>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

// The Root's force-inclusion object (from its header) is built before this registration.
DEVIO_FEATURE_FILE(IFeatureForceInclusion8071, regHIDPP200x8071, IFeature8071RGBEffects, 0x8071,
                   Feature8071RGBEffects, FeatureProtocol::Hpp20)

namespace feature8071_detail {

// Tag and trace level for the failure traces of the NV-config calls.
constexpr const char* kTag = "Feature8071RGBEffects";
constexpr unsigned kDebug = 3;

// Function numbers that each request is sent on.
constexpr int kInfo = 0; // device, cluster, effect and effect-specific information
constexpr int kSetEffect = 1;
constexpr int kClusterPattern = 2;
constexpr int kNvConfig = 3;
constexpr int kLedBinInfo = 4;
constexpr int kSwControl = 5;
constexpr int kSynchronize = 6;
constexpr int kPowerModeConfig = 7;
constexpr int kPowerMode = 8;

// First parameter byte of the read/write functions; a read asks for the current value and a write
// carries the new one after it.
constexpr Byte kRead = 0x00;
constexpr Byte kWrite = 0x01;
constexpr Byte kAll = 0xFF;

// Shortest reply each decoder accepts; the NV-config reply carries three values at 6 bytes and
// seven at 10.
constexpr std::size_t kInfoMinimum = 1;
constexpr std::size_t kClusterInfoMinimum = 6;
constexpr std::size_t kEffectInfoMinimum = 4;
constexpr std::size_t kPageMinimum = 4;
constexpr std::size_t kNvConfigMinimum = 6;
constexpr std::size_t kNvConfigLongMinimum = 10;
// Third parameter byte of an info request, which turns it into a request for one page of
// effect-specific information.
constexpr Byte kSpecificInfoMarker = 0x01;
constexpr Byte kPages = 7;
constexpr std::size_t kPageData = 5; // the page's own bytes start here

// Report function numbers; a report of either kind needs at least kEventMinimum bytes.
constexpr int kSyncEvent = 0;
constexpr int kUserActivityEvent = 1;
constexpr std::size_t kEventMinimum = 4;

template <std::size_t N>
void copy_page(const std::vector<Byte>& page, std::array<Byte, N>& out) {
    // Copies N bytes starting at kPageData, so out[0] is page byte 5 and out[2] is page byte 7.
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = wire::byte_at(page, kPageData + i);
    }
}

} // namespace feature8071_detail

Feature8071RGBEffects::Feature8071RGBEffects(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8071RGBEffects::GetInfo(DeviceInfo& info) {
    // The device-wide query puts kAll in both the cluster and effect bytes; the cluster count and
    // both capability words are read from fixed offsets.
    return skeleton::query(*this, feature8071_detail::kInfo,
                           {feature8071_detail::kAll, feature8071_detail::kAll, 0x00},
                           {feature8071_detail::kInfoMinimum}, [&](const std::vector<Byte>& reply) {
                               info.clusterCount = wire::byte_at(reply, 2);
                               info.nvCapabilities = wire::be16(reply, 3);
                               info.extCapabilities = wire::be16(reply, 5);
                               info.attributes = wire::byte_at(reply, 7);
                           });
}

bool Feature8071RGBEffects::GetRgbClusterInfo(int clusterIndex, ClusterInfo& info) {
    // The outputs are reset first, so a failed or rejected reply leaves location and effect count
    // at 0 rather than at the caller's old values.
    info.index = clusterIndex;
    info.location = 0;
    info.effectCount = 0;
    const auto cluster = static_cast<Byte>(clusterIndex);
    return skeleton::query(*this, feature8071_detail::kInfo, {cluster, feature8071_detail::kAll, 0x00},
                           {feature8071_detail::kClusterInfoMinimum}, [&](const std::vector<Byte>& reply) {
                               // The decoder declines a reply whose byte 0 does not match the
                               // requested cluster, so an answer about another cluster is never
                               // decoded into info.
                               if (!wire::echo_matches(reply, 0, cluster)) {
                                   return false;
                               }
                               info.location = wire::be16(reply, 2);
                               info.effectCount = wire::byte_at(reply, 4);
                               info.attributes = wire::byte_at(reply, 5);
                               return true;
                           });
}

bool Feature8071RGBEffects::GetEffectInfo(int clusterIndex, int effectIndex, EffectInfo& info) {
    // effectId is -1 until decode_effect_info writes a decoded reply into info.
    info.effectId = -1;
    const std::vector<Byte> params{static_cast<Byte>(clusterIndex), static_cast<Byte>(effectIndex), 0x00, 0x00};
    return skeleton::query(
        *this, feature8071_detail::kInfo, params, {feature8071_detail::kEffectInfoMinimum},
        [&](const std::vector<Byte>& reply) { skeleton::decode_effect_info(reply, info); });
}

bool Feature8071RGBEffects::GetEffectSpecificInfo(SpecificEffectInfo& info) {
    // Nothing is written before every page has arrived.
    std::array<std::vector<Byte>, feature8071_detail::kPages> pages;
    // Seven pages are requested one after another with the same keys and only the page number
    // changing; a failure on any page returns false before info is touched, so a partial set is
    // never stored.
    for (Byte page = 0; page < feature8071_detail::kPages; ++page) {
        const std::vector<Byte> params{feature8071_detail::kAll, info.key1,
                                       feature8071_detail::kSpecificInfoMarker, info.key2, page};
        if (!skeleton::request(*this, feature8071_detail::kInfo, params, pages[page],
                               {feature8071_detail::kPageMinimum})) {
            return false;
        }
    }
    // Pages 0 and 1 carry single fields at fixed offsets; pages 2 to 6 are copied raw from
    // kPageData on.
    info.page0Byte5 = wire::byte_at(pages[0], 5);
    info.page0Word6 = wire::be16(pages[0], 6);
    info.page0Word8 = wire::be16(pages[0], 8);
    info.page1Word5 = wire::be16(pages[1], 5);
    info.page1Word7 = wire::be16(pages[1], 7);
    info.page1Word9 = wire::be16(pages[1], 9);
    info.page1Byte11 = wire::byte_at(pages[1], 11);
    feature8071_detail::copy_page(pages[2], info.page2Bytes);
    feature8071_detail::copy_page(pages[3], info.page3Bytes);
    feature8071_detail::copy_page(pages[4], info.page4Bytes);
    feature8071_detail::copy_page(pages[5], info.page5Bytes);
    feature8071_detail::copy_page(pages[6], info.page6Bytes);
    return true;
}

// effect_params packs the cluster, the effect and the settings into one request on kSetEffect; the
// call waits for the device's answer.
bool Feature8071RGBEffects::SetEffectByIndex(int clusterIndex, int effectIndex, const std::vector<Byte>& settings) {
    return skeleton::command(*this, feature8071_detail::kSetEffect,
                             skeleton::effect_params(clusterIndex, effectIndex, settings));
}

future<void> Feature8071RGBEffects::SetEffectByIndex_Async(int clusterIndex, int effectIndex,
                                                           const std::vector<Byte>& settings) {
    // Sends the same request as SetEffectByIndex without waiting; the reply is checked with
    // same_first_byte, and the text names the decode step in the returned future's errors.
    return skeleton::send_async(
        *this, feature8071_detail::kSetEffect, skeleton::effect_params(clusterIndex, effectIndex, settings),
        "decoding Feature8071RGBEffects::SetEffectByIndex_Async response", skeleton::same_first_byte);
}

bool Feature8071RGBEffects::GetNvConfig(const NvCapability capability, unsigned char* value1, unsigned char* value2,
                                        unsigned char* value3, unsigned char* value4, unsigned char* value5,
                                        unsigned char* value6, unsigned char* value7) {
    // The request is kRead followed by the capability, appended by append_be16.
    std::vector<Byte> params{feature8071_detail::kRead};
    wire::append_be16(params, capability);
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature8071_detail::kNvConfig, params, reply, Cached::No)) {
        DEVIO_TRACE(feature8071_detail::kTag, feature8071_detail::kDebug,
                    "Feature8071RGBEffects::GetNvConfig failed");
        return false;
    }
    // A reply under kNvConfigMinimum is failure without writing any output.
    if (!skeleton::meets(reply, skeleton::silent_minimum(feature8071_detail::kNvConfigMinimum))) {
        return false;
    }
    write_out(value1, reply[3]);
    write_out(value2, reply[4]);
    write_out(value3, reply[5]);
    // Values 4 to 7 are written only when the reply is long enough; an 8-byte reply, for example,
    // fills value1 to value3 and leaves the other four outputs as they were.
    if (reply.size() >= feature8071_detail::kNvConfigLongMinimum) {
        write_out(value4, reply[6]);
        write_out(value5, reply[7]);
        write_out(value6, reply[8]);
        write_out(value7, reply[9]);
    }
    return true;
}

bool Feature8071RGBEffects::SetNvConfig(const NvCapability capability, unsigned char value1, unsigned char value2,
                                        unsigned char value3, unsigned char value4, unsigned char value5,
                                        unsigned char value6, unsigned char value7) {
    std::vector<Byte> params{feature8071_detail::kWrite};
    wire::append_be16(params, capability);
    // The request is always ten bytes: kWrite, two capability bytes and all seven values, whether
    // or not the device uses the last four.
    params.insert(params.end(), {value1, value2, value3, value4, value5, value6, value7});
    if (!skeleton::command(*this, feature8071_detail::kNvConfig, params)) {
        DEVIO_TRACE(feature8071_detail::kTag, feature8071_detail::kDebug,
                    "Feature8071RGBEffects::SetNvConfig failed");
        return false;
    }
    return true;
}

bool Feature8071RGBEffects::GetSWControl(int& first, int& second) {
    // Reply byte 0 is not read; the two flags come from bytes 1 and 2.
    return skeleton::query(*this, feature8071_detail::kSwControl, {feature8071_detail::kRead, 0x00, 0x00}, {},
                           [&](const std::vector<Byte>& reply) {
                               first = wire::byte_at(reply, 1);
                               second = wire::byte_at(reply, 2);
                           });
}

bool Feature8071RGBEffects::SetSWControl(int first, int second) {
    // Both ints are narrowed to a byte, which keeps the value modulo 256, so 256 is sent as 0 and
    // 300 as 44.
    return skeleton::command(
        *this, feature8071_detail::kSwControl,
        {feature8071_detail::kWrite, static_cast<Byte>(first), static_cast<Byte>(second)});
}

bool Feature8071RGBEffects::GetLEDBinInfo(int index, const LedBinIndex& binIndex, LedBinInfo& info) {
    // The request carries kRead, the index narrowed to a byte and the bin index; four 16-bit
    // values are taken from reply bytes 3, 5, 7 and 9.
    return skeleton::query(*this, feature8071_detail::kLedBinInfo,
                           {feature8071_detail::kRead, static_cast<Byte>(index), binIndex}, {},
                           [&](const std::vector<Byte>& reply) {
                               info.value0 = wire::be16(reply, 3);
                               info.value1 = wire::be16(reply, 5);
                               info.value2 = wire::be16(reply, 7);
                               info.value3 = wire::be16(reply, 9);
                           });
}

bool Feature8071RGBEffects::SetMultiLedRgbClusterPattern(int clusterIndex, int pattern) {
    // Cluster and pattern are each narrowed to one byte, as in SetSWControl.
    return skeleton::command(*this, feature8071_detail::kClusterPattern,
                             {static_cast<Byte>(clusterIndex), static_cast<Byte>(pattern)});
}

bool Feature8071RGBEffects::GetRgbPowerModeConfig(RgbPowerModeFlags& flags, RgbPowerModeParameters& parameters) {
    // The read request is padded with five zero bytes after kRead.
    const std::vector<Byte> params{feature8071_detail::kRead, 0x00, 0x00, 0x00, 0x00, 0x00};
    return skeleton::query(*this, feature8071_detail::kPowerModeConfig, params, {},
                           [&](const std::vector<Byte>& reply) {
                               // The flags word is cast straight to RgbPowerModeFlags without
                               // checking its bits.
                               flags = static_cast<RgbPowerModeFlags>(wire::be16(reply, 1));
                               parameters.parameter1 = wire::be16(reply, 3);
                               parameters.parameter2 = wire::be16(reply, 5);
                           });
}

bool Feature8071RGBEffects::SetRgbPowerModeConfig(RgbPowerModeFlags flags, RgbPowerModeParameters parameters) {
    // The write request is seven bytes: kWrite, then flags, parameter1 and parameter2 appended in
    // that order by append_be16.
    std::vector<Byte> params{feature8071_detail::kWrite};
    wire::append_be16(params, flags);
    wire::append_be16(params, parameters.parameter1);
    wire::append_be16(params, parameters.parameter2);
    return skeleton::command(*this, feature8071_detail::kPowerModeConfig, params);
}

bool Feature8071RGBEffects::GetRgbPowerMode(RgbPowerMode& mode) {
    // The mode is reply byte 1, cast to RgbPowerMode unchecked.
    return skeleton::query(
        *this, feature8071_detail::kPowerMode, {feature8071_detail::kRead}, {},
        [&](const std::vector<Byte>& reply) { mode = static_cast<RgbPowerMode>(wire::byte_at(reply, 1)); });
}

bool Feature8071RGBEffects::SetRgbPowerMode(RgbPowerMode mode) {
    return skeleton::command(*this, feature8071_detail::kPowerMode,
                             {feature8071_detail::kWrite, static_cast<Byte>(mode)});
}

bool Feature8071RGBEffects::SynchronizeEffect(int clusterIndex, int value) {
    // The request is the cluster byte, a zero byte and the value appended by append_be16 after
    // conversion to unsigned int.
    std::vector<Byte> params{static_cast<Byte>(clusterIndex), 0x00};
    wire::append_be16(params, static_cast<unsigned int>(value));
    return skeleton::command(*this, feature8071_detail::kSynchronize, params);
}

// Each notify call handles one report kind, matched by function number and at least kEventMinimum
// bytes, and passes the whole payload to every registered Report listener.
void Feature8071RGBEffects::onFeatureReport(int function, const std::vector<Byte>& payload) {
    Producer<Report>& events = *this;
    skeleton::notify<Report>(
        events, function, payload, feature8071_detail::kSyncEvent, feature8071_detail::kEventMinimum,
        "IFeature8071RGBEffects::Report::onSyncReport", skeleton::whole_payload(&Report::onSyncReport));
    // Checked independently of the sync call above, so one report reaches at most one of the two
    // callbacks.
    skeleton::notify<Report>(
        events, function, payload, feature8071_detail::kUserActivityEvent, feature8071_detail::kEventMinimum,
        "IFeature8071RGBEffects::Report::onUserActivity", skeleton::whole_payload(&Report::onUserActivity));
}

} // namespace devio
