/*
 * Implements the 0x807A rev-light feature as eight device functions, numbered 0 to 7 in
 * feature807a_detail. Each call goes through the skeleton helpers and is decoded with the wire
 * readers. GetInfo fills the cached mode count, and also the LED layout when the caller asks for
 * it. GetModeInfo, GetLedColor and SetLedColor issue a fresh function-0 read while their cached
 * value is still zero. Reports numbered kModeChanged are turned into OnRPMModeChanged calls
 * carrying the first byte of the report.
 */
#include "devio/Source/Features/Feature807ARpmIndicator.h"

#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion807A, regHIDPP200x807A, IFeature807ARpmIndicator, 0x807A,
                   Feature807ARpmIndicator, FeatureProtocol::Hpp20)

namespace feature807a_detail {

constexpr int kGetInfo = 0;
constexpr int kGetModeInfo = 1;
constexpr int kGetMode = 2;
constexpr int kSetMode = 3;
constexpr int kGetLedColor = 4;
constexpr int kSetLedColor = 5;
constexpr int kSetRpm = 6;
constexpr int kGetRpm = 7;

// Three big-endian 16-bit values, in the order SetRpm writes them and GetRpm reads them: 3 × 2 = 6
// bytes.
constexpr std::size_t kRpmBytes = 6;
constexpr std::size_t kColourHeader = 2; // selector and LED count in front of the packed colours

constexpr int kModeChanged = 0;
constexpr const char* kModeChangedJob = "Feature807ARpmIndicator::report::OnRPMModeChanged";

} // namespace feature807a_detail

Feature807ARpmIndicator::Feature807ARpmIndicator(int id, Byte index, std::weak_ptr<IDevice> device,
                                                 FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature807ARpmIndicator::GetInfo(LedHelper::LedType* ledType, int* value1, int* modeCount) {
    return skeleton::query(*this, feature807a_detail::kGetInfo, {}, {}, [&](const std::vector<Byte>& reply) {
        const auto type = static_cast<LedHelper::LedType>(wire::byte_at(reply, 0));
        // m_ledType is stored only when the caller asked for the layout. After GetInfo(nullptr,
        // ...) the layout stays unknown, and known_led_type will read it again.
        if (ledType) {
            *ledType = type;
            m_ledType = type;
        }
        write_out(value1, int{wire::byte_at(reply, 1)});
        // The mode count is cached on every successful read, whatever pointers the caller passed.
        m_modeCount = wire::byte_at(reply, 2);
        write_out(modeCount, int{wire::byte_at(reply, 2)});
    });
}

bool Feature807ARpmIndicator::GetModeInfo(std::vector<mode>* modes) {
    if (!modes) {
        return skeleton::refuse();
    }
    // A cached count of zero triggers a function-0 read that stores only the count. A device that
    // really reports zero modes is therefore asked again on every call.
    if (m_modeCount == 0 &&
        !skeleton::query(*this, feature807a_detail::kGetInfo, {}, {},
                         [&](const std::vector<Byte>& reply) { m_modeCount = wire::byte_at(reply, 2); })) {
        return false;
    }
    // The atomic is read once into a local, so the minimum reply length and the loop agree even if
    // another thread rewrites m_modeCount. Example: a count of 3 turns reply bytes 0, 1 and 2 into
    // three modes, in order.
    const int count = m_modeCount;
    return skeleton::query(*this, feature807a_detail::kGetModeInfo, {},
                           skeleton::silent_minimum(static_cast<std::size_t>(count)),
                           [&](const std::vector<Byte>& reply) {
                               // Cleared only inside a successful reply, so on failure the
                               // caller's vector keeps its old contents.
                               modes->clear();
                               for (int at = 0; at < count; ++at) {
                                   modes->push_back(static_cast<mode>(reply[static_cast<std::size_t>(at)]));
                               }
                           });
}

bool Feature807ARpmIndicator::GetMode(mode* current) {
    if (!current) {
        return skeleton::refuse();
    }
    return skeleton::query(*this, feature807a_detail::kGetMode, {}, {}, [&](const std::vector<Byte>& reply) {
        *current = static_cast<mode>(wire::byte_at(reply, 0));
    });
}

bool Feature807ARpmIndicator::SetMode(mode newMode, mode* answered) {
    // Sends the new mode as one byte; byte 0 of the reply is what is handed back in answered.
    return skeleton::query(*this, feature807a_detail::kSetMode, {static_cast<Byte>(newMode)}, {},
                           [&](const std::vector<Byte>& reply) {
                               write_out(answered, static_cast<mode>(wire::byte_at(reply, 0)));
                           });
}

// A zero layout counts as unknown and costs a GetInfo round trip. Because &type is not null, that
// round trip also caches the layout.
bool Feature807ARpmIndicator::known_led_type(LedHelper::LedType& type) {
    type = m_ledType;
    if (type == LedHelper::LedType{} && !GetInfo(&type, nullptr, nullptr)) {
        return false;
    }
    return true;
}

bool Feature807ARpmIndicator::GetLedColor(int selector, int count, std::vector<unsigned int>* colours) {
    if (!colours) {
        return skeleton::refuse();
    }
    std::vector<Byte> reply;
    LedHelper::LedType type{};
    // The colour request goes out before the layout is settled. With an unknown layout, a colour
    // read that succeeded can still fail on the GetInfo that follows.
    if (!skeleton::request(*this, feature807a_detail::kGetLedColor,
                           {static_cast<Byte>(selector), static_cast<Byte>(count)}, reply) ||
        !known_led_type(type)) {
        return false;
    }
    colours->clear();
    // Unpacking uses the LED count from byte 1 of the reply, not the count that was requested. The
    // packed colours start after the two header bytes.
    const auto leds = static_cast<unsigned char>(wire::byte_at(reply, 1));
    // A layout outside 1 to 3 decodes nothing, and the read still succeeds.
    LedHelper::UnpackByType(type, leds, colours, wire::bytes_from(reply, feature807a_detail::kColourHeader));
    return true;
}

bool Feature807ARpmIndicator::SetLedColor(int selector, int count, const std::vector<unsigned int>& colours) {
    LedHelper::LedType type{};
    // Unlike GetLedColor, the layout is settled before anything is sent. The same count both heads
    // the message and tells PackByType how many colours to pack.
    if (!known_led_type(type)) {
        return false;
    }
    std::vector<Byte> params{static_cast<Byte>(selector), static_cast<Byte>(count)};
    // A layout outside 1 to 3 sends the two header bytes alone.
    LedHelper::PackByType(type, static_cast<unsigned char>(count), &params, colours);
    return skeleton::command(*this, feature807a_detail::kSetLedColor, params);
}

// Each value is cast to unsigned and sent as a big-endian 16-bit word; for example, 7000 goes out
// as 0x1B 0x58.
bool Feature807ARpmIndicator::SetRpm(int rpm1, int rpm2, int rpm3) {
    std::vector<Byte> params;
    for (const int rpm : {rpm1, rpm2, rpm3}) {
        wire::append_be16(params, static_cast<unsigned int>(rpm));
    }
    return skeleton::command(*this, feature807a_detail::kSetRpm, params);
}

bool Feature807ARpmIndicator::GetRpm(int* rpm1, int* rpm2, int* rpm3) {
    return skeleton::query(*this, feature807a_detail::kGetRpm, {}, {feature807a_detail::kRpmBytes},
                           [&](const std::vector<Byte>& reply) {
                               // Reply bytes 0–1, 2–3 and 4–5 become rpm1, rpm2 and rpm3, matching
                               // SetRpm's order.
                               write_out(rpm1, int{wire::be16(reply, 0)});
                               write_out(rpm2, int{wire::be16(reply, 2)});
                               write_out(rpm3, int{wire::be16(reply, 4)});
                           });
}

void Feature807ARpmIndicator::onFeatureReport(int function, const std::vector<Byte>& payload) {
    skeleton::notify<Report>(*this, function, payload, feature807a_detail::kModeChanged, 1,
                             feature807a_detail::kModeChangedJob, [](const std::vector<Byte>& event) {
                                 // Byte 0 of the event is the new mode. The subscriber call
                                 // captures it by value, so it does not depend on the payload
                                 // outliving the callback.
                                 const auto changed = static_cast<mode>(event[0]);
                                 return
                                     [changed](Report* subscriber) { subscriber->OnRPMModeChanged(changed); };
                             });
}

} // namespace devio
