/*
 * Implements the dual-clutch feature by mapping each operation onto a numbered device function
 * through the shared skeleton helpers. query sends parameters and hands the reply to a lambda that
 * fills the out-pointers, while command takes no reply handler. notify turns a settings-changed
 * report into a callable that is applied to Report subscribers. All reply and report bytes are
 * read at the fixed offsets used below.
 */
#include "devio/Source/Features/Feature8127DualClutch.h"

#include <cstdint>
#include <utility>

#include "devio/Source/Features/FeatureSkeleton.h"
#include "devio/Source/Features/FeatureWire.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion8127, regHIDPP200x8127, IFeature8127DualClutch, 0x8127,
                   Feature8127DualClutch, FeatureProtocol::Hpp20)

namespace feature8127_detail {

// Function numbers sent to the device; reports have their own numbering, so kSettingsChanged
// shares the value 0 with kGetInfo.
constexpr int kGetInfo = 0;
constexpr int kGetButtonUsage = 1;
constexpr int kGetSettings = 2;
constexpr int kSetSettings = 3;

constexpr int kSettingsChanged = 0;
// Four bytes: the zero-filled parameter block of GetSettings and the length handed to notify for
// the settings report.
constexpr std::size_t kSettingsBytes = 4;
// Label handed to notify together with the settings report.
constexpr const char* kSettingsChangedJob = "feature8127dualclutch::report::OnSettingsChanged";

// Any non-zero byte counts as set.
bool flag_at(const std::vector<Byte>& payload, std::size_t at) {
    return wire::byte_at(payload, at) != 0;
}

int value_at(const std::vector<Byte>& payload, std::size_t at) {
    return wire::byte_at(payload, at);
}

} // namespace feature8127_detail

Feature8127DualClutch::Feature8127DualClutch(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol) {}

bool Feature8127DualClutch::GetInfo(int* info) {
    return skeleton::query(*this, feature8127_detail::kGetInfo, {}, {}, [&](const std::vector<Byte>& reply) {
        // Byte 0 of the reply is the information value.
        write_out(info, feature8127_detail::value_at(reply, 0));
    });
}

bool Feature8127DualClutch::GetButtonUsage(int button, int* usage) {
    // The button number travels as a single parameter byte.
    return skeleton::query(*this, feature8127_detail::kGetButtonUsage, {static_cast<Byte>(button)}, {},
                           [&](const std::vector<Byte>& reply) {
                               // The 32-bit word is cast to std::int32_t before int, so 0xFFFFFFFF
                               // comes out as -1.
                               write_out(usage,
                                         static_cast<int>(static_cast<std::int32_t>(wire::be32(reply, 0))));
                           });
}

bool Feature8127DualClutch::GetSettings(bool* flag0, int* value1, int* value2, bool* flag3) {
    // Sends four zero bytes as parameters; the reply holds flag, value, value, flag in bytes 0 to
    // 3.
    return skeleton::query(*this, feature8127_detail::kGetSettings,
                           std::vector<Byte>(feature8127_detail::kSettingsBytes, 0), {},
                           [&](const std::vector<Byte>& reply) {
                               write_out(flag0, feature8127_detail::flag_at(reply, 0));
                               write_out(value1, feature8127_detail::value_at(reply, 1));
                               write_out(value2, feature8127_detail::value_at(reply, 2));
                               write_out(flag3, feature8127_detail::flag_at(reply, 3));
                           });
}

bool Feature8127DualClutch::SetSettings(bool flag0, int value1, int value2, bool flag3) {
    // Flags go out as 1 or 0 and each value as one byte, the same layout GetSettings reads back.
    return skeleton::command(*this, feature8127_detail::kSetSettings,
                             {static_cast<Byte>(flag0 ? 1 : 0), static_cast<Byte>(value1),
                              static_cast<Byte>(value2), static_cast<Byte>(flag3 ? 1 : 0)});
}

void Feature8127DualClutch::onFeatureReport(int function, const std::vector<Byte>& payload) {
    // Only reports of function kSettingsChanged are decoded here; the lambda runs once per report
    // and returns the callable for a subscriber.
    skeleton::notify<Report>(*this, function, payload, feature8127_detail::kSettingsChanged,
                             feature8127_detail::kSettingsBytes, feature8127_detail::kSettingsChangedJob,
                             [](const std::vector<Byte>& event) {
                                 const bool flag0 = feature8127_detail::flag_at(event, 0);
                                 const int value1 = feature8127_detail::value_at(event, 1);
                                 const int value2 = feature8127_detail::value_at(event, 2);
                                 const bool flag3 = feature8127_detail::flag_at(event, 3);
                                 // Byte 4 is cast unchecked; since the enum lists no values, any
                                 // byte is carried through as it is.
                                 const auto state =
                                     static_cast<DualClutchState>(feature8127_detail::value_at(event, 4));
                                 const bool flag5 = feature8127_detail::flag_at(event, 5);
                                 // Captures the decoded values by copy, so the callable does not
                                 // depend on the payload outliving this call.
                                 return [=](Report* subscriber) {
                                     subscriber->OnSettingsChanged(flag0, value1, value2, flag3, state,
                                                                   flag5);
                                 };
                             });
}

} // namespace devio
