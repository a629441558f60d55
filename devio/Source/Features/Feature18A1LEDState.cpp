/*
 * Reads and writes the device's 30-LED list in the five-byte layout the header describes.
 * GetLEDList and GetLEDTestMode both go through readList and differ only in the function number
 * they send. SetLEDTestMode packs both groups with set_bit and sends them as one command. The
 * helpers bit and set_bit find a bit from a base byte: index / 8 picks the byte after the base,
 * and index % 8 picks the bit in it.
 */
#include "devio/Source/Features/Feature18A1LEDState.h"

#include <vector>

#include "devio/Source/Features/FeatureRequest.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion18a1, regHIDPP200x18A1, IFeature18A1LEDState, 0x18A1,
                   Feature18A1LEDState, FeatureProtocol::Hpp20)

namespace feature18a1_detail {

constexpr int kGetLEDList = 0;
constexpr int kGetLEDTestMode = 1;
constexpr int kSetLEDTestMode = 2;

constexpr std::size_t kListSize = 5;
constexpr std::size_t kGroupAByte = 0;
constexpr std::size_t kGroupBByte = 2;

// Example: group B entry 10 is read from byte 2 + 10 / 8 = 3, bit 10 % 8 = 2.
bool bit(const std::vector<Byte>& bytes, std::size_t byte, std::size_t index) {
    return (bytes[byte + index / 8] >> (index % 8) & 1) != 0;
}

void set_bit(std::vector<Byte>& bytes, std::size_t byte, std::size_t index) {
    bytes[byte + index / 8] = static_cast<Byte>(bytes[byte + index / 8] | 1 << (index % 8));
}

} // namespace feature18a1_detail

bool Feature18A1LEDState::GetLEDList(LEDList& list) {
    return readList(feature18a1_detail::kGetLEDList, list);
}

bool Feature18A1LEDState::GetLEDTestMode(LEDList& list) {
    return readList(feature18a1_detail::kGetLEDTestMode, list);
}

bool Feature18A1LEDState::SetLEDTestMode(const LEDList& list) {
    // The buffer starts zeroed, so byte 1 and every LED whose flag is false go out as 0.
    std::vector<Byte> params(feature18a1_detail::kListSize, Byte{0});
    for (std::size_t i = 0; i < list.groupA.size(); ++i) {
        if (list.groupA[i]) {
            feature18a1_detail::set_bit(params, feature18a1_detail::kGroupAByte, i);
        }
    }
    for (std::size_t i = 0; i < list.groupB.size(); ++i) {
        if (list.groupB[i]) {
            feature18a1_detail::set_bit(params, feature18a1_detail::kGroupBByte, i);
        }
    }
    return wire::command(*this, feature18a1_detail::kSetLEDTestMode, params);
}

bool Feature18A1LEDState::readList(int function, LEDList& list) {
    std::vector<Byte> reply;
    // bit() reads up to byte 4, so the reply must hold kListSize bytes; that size is passed with
    // the request.
    if (!wire::request(*this, function, {}, reply, feature18a1_detail::kListSize)) {
        return false;
    }
    // The list is reset only after a successful request, so on failure the caller's list is left
    // as it was.
    list = LEDList{};
    for (std::size_t i = 0; i < list.groupA.size(); ++i) {
        list.groupA[i] = feature18a1_detail::bit(reply, feature18a1_detail::kGroupAByte, i);
    }
    for (std::size_t i = 0; i < list.groupB.size(); ++i) {
        list.groupB[i] = feature18a1_detail::bit(reply, feature18a1_detail::kGroupBByte, i);
    }
    return true;
}

} // namespace devio
