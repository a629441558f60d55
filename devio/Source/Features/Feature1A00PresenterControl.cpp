/*
 * Each call packs its parameters big-endian into a byte vector and hands them to the wire helpers.
 * The vibrate and settings writes go through wire::command. The two reads go through wire::request
 * with a required reply length, then unpack the reply at fixed offsets into the caller's pointers.
 * DEVIO_FEATURE_FILE ties the class to feature 0x1A00 under HID++ 2.0.
 */
#include "devio/Source/Features/Feature1A00PresenterControl.h"

#include <vector>

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion1A00, regHIDPP200x1A00, IFeature1A00PresenterControl, 0x1A00,
                   Feature1A00PresenterControl, FeatureProtocol::Hpp20)

namespace feature1a00_detail {

constexpr int kGetFeatureInfo = 0;
constexpr int kVibrate = 1;
constexpr int kSetPresenterSettings = 2;
constexpr int kGetPresenterSettings = 3;

// Every read of this feature sends the one byte 0.
const std::vector<Byte> kReadParams{0x00};
// The info reply is two bytes, read as one signed big-endian value.
constexpr std::size_t kInfoSize = 2;
// The settings block is ten bytes; devices that stop after nine still answer.
constexpr std::size_t kSettingsMinimum = 9;
constexpr std::size_t kSettingsLastByte = 9;

} // namespace feature1a00_detail

bool Feature1A00PresenterControl::GetFeatureInfo(short* info) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature1a00_detail::kGetFeatureInfo, feature1a00_detail::kReadParams, reply,
                       feature1a00_detail::kInfoSize)) {
        return false;
    }
    write_out(info, wire::be16_signed(reply, 0));
    return true;
}

bool Feature1A00PresenterControl::Vibrate(short a1, Byte a2) {
    std::vector<Byte> params;
    // a1 goes out as two big-endian bytes followed by a2, three bytes in all.
    wire::append_be16(params, static_cast<std::uint16_t>(a1));
    params.push_back(a2);
    return wire::command(*this, feature1a00_detail::kVibrate, params);
}

bool Feature1A00PresenterControl::SetPresenterSettings(Byte lead, Byte s1, short s2, Byte s3, short s4,
                                                       Byte s5, Byte s6, Byte s7, Byte s8) {
    // The layout is lead, s1, s2 (two bytes), s3, s4 (two bytes), then s5 to s8. That is eleven
    // bytes: the ten-byte settings block behind lead.
    std::vector<Byte> params{lead, s1};
    wire::append_be16(params, static_cast<std::uint16_t>(s2));
    params.push_back(s3);
    wire::append_be16(params, static_cast<std::uint16_t>(s4));
    params.insert(params.end(), {s5, s6, s7, s8});
    return wire::command(*this, feature1a00_detail::kSetPresenterSettings, params);
}

bool Feature1A00PresenterControl::GetPresenterSettings(Byte* s1, short* s2, Byte* s3, short* s4, Byte* s5,
                                                       Byte* s6, Byte* s7, Byte* s8) {
    std::vector<Byte> reply;
    if (!wire::request(*this, feature1a00_detail::kGetPresenterSettings, feature1a00_detail::kReadParams,
                       reply, feature1a00_detail::kSettingsMinimum)) {
        return false;
    }
    // The offsets follow the write layout without its lead byte, so s2 is at bytes 1–2 and s4 at
    // bytes 4–5.
    write_out(s1, reply[0]);
    write_out(s2, wire::be16_signed(reply, 1));
    write_out(s3, reply[3]);
    write_out(s4, wire::be16_signed(reply, 4));
    write_out(s5, reply[6]);
    write_out(s6, reply[7]);
    write_out(s7, reply[8]);
    // A nine-byte reply passes the request but has no s8, so the caller's s8 is left untouched.
    if (reply.size() > feature1a00_detail::kSettingsLastByte) {
        write_out(s8, reply[feature1a00_detail::kSettingsLastByte]);
    }
    return true;
}

} // namespace devio
