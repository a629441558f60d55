/*
 * Drives a hub's sub-devices over HID++ 2.0 feature 0x0009. enable_hub turns on the owning
 * device's accessory bus, sets m_hub_enabled, subscribes to the bus's reenumeration requests and
 * then asks the hub to announce its accessories. disable_hub turns the bus off and clears the
 * flag. Announcements arrive through onFeatureReport, which forwards each one to the accessory bus
 * while hub mode is on and always publishes it as a SubDeviceChanged event. getInfo,
 * getSubdeviceInfo and discover are plain blocking requests that sit beside this flow.
 */
#include "devio/Source/Features/Feature0009Subdevices.h"

#include <string>
#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/Features/FeatureWire.h"
#include "devio/Source/IDevice.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

DEVIO_FEATURE_FILE(IFeatureForceInclusion0009, regHIDPP200x0009, IFeature0009Subdevices, 0x0009,
                   Feature0009Subdevices, FeatureProtocol::Hpp20)

namespace feature0009_detail {

constexpr const char* kTag = "Feature0009Subdevices";
constexpr unsigned kInfo = 2;

constexpr int kGetInfo = 0;
constexpr int kGetSubdeviceInfo = 1;
constexpr int kDiscover = 2;
// In incoming reports, function 0 is the sub-device announcement: byte 0 is the index, byte 1 the
// flags and byte 2 the maximum packet size.
constexpr int kSubdeviceNotification = 0;
constexpr std::size_t kInfoSize = 2;
constexpr std::size_t kNotificationMinimum = 2;
constexpr std::size_t kIndexByte = 0;
constexpr std::size_t kFlagsByte = 1;
constexpr std::size_t kMaxPacketByte = 2;
constexpr unsigned int kBit4 = 4;
constexpr unsigned int kBit5 = 5;
constexpr unsigned int kKnownBit = 6;
constexpr unsigned int kOnBit = 7;
// Indices 0 and 0xFF address the hub itself: its engine would take an accessory's replies as its own.
constexpr unsigned int kFirstAccessoryIndex = 1;
constexpr unsigned int kLastAccessoryIndex = 0xFE;
constexpr const char* kAccessoryNamePrefix = "Accessory #";
constexpr const char* kChangedJob = "Feature0009Subdevices::Event::SubDeviceChanged";

// Maps bits 4 to 7 of the byte in order. Example: 0xC0 sets only known and on.
IIFeature0009Subdevices::SubdeviceFlags subdevice_flags(Byte flags) {
    return {wire::bit(flags, kBit4), wire::bit(flags, kBit5), wire::bit(flags, kKnownBit), wire::bit(flags, kOnBit)};
}

} // namespace feature0009_detail

Feature0009Subdevices::Feature0009Subdevices(int id, Byte index, std::weak_ptr<IDevice> device,
                                             FeatureProtocol protocol)
    : Feature(id, index, std::move(device), protocol), m_inline(immediate(), this) {}

future<void> Feature0009Subdevices::enable_hub() {
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "convert device to a hub");
    const auto owner = device();
    if (!owner) {
        // If the owning device is gone, the returned future fails at once with a device-removed
        // exception.
        return make_exceptional_future<void>(DevioExceptionDeviceRemoved(nullptr, 0));
    }
    const auto bus = owner->enable_accessory_bus();
    if (!bus) {
        return failed_future(DevioException::capture().status());
    }
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo,
                "start forwarding device state events to accessory_bus");
    // The flag is set before the subscription and the discover request, so announcements that
    // answer that request already reach the bus.
    m_hub_enabled = true;
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo,
                "subscribe to reenumeration request events");
    subscribe(bus, m_inline);
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "initial device enumeration");
    // The returned future is that of the discover request, not of the accessories' arrival.
    return discover_async();
}

void Feature0009Subdevices::disable_hub() {
    if (const auto owner = device()) {
        owner->disable_accessory_bus();
    }
    m_hub_enabled = false;
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "Remove attachment hub from the device");
}

void Feature0009Subdevices::onReenumerate() {
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "%s", "");
    // The future is dropped, so a failed reenumeration is reported to no caller.
    discover_async().ignore();
}

bool Feature0009Subdevices::getInfo(unsigned char* byte0, DeviceFlags* flags) {
    std::vector<Byte> reply;
    // A reply shorter than 2 bytes counts as a failure, just like a failed command.
    if (!sendFeatureCommand(feature0009_detail::kGetInfo, {}, reply, Cached::No) ||
        reply.size() < feature0009_detail::kInfoSize) {
        return false;
    }
    write_out(byte0, reply[0]);
    // Only bits 6 and 7 of byte 1 are kept; byte 0 is passed on as read.
    write_out(flags, DeviceFlags{wire::bit(reply[1], feature0009_detail::kKnownBit),
                                 wire::bit(reply[1], feature0009_detail::kOnBit)});
    return true;
}

bool Feature0009Subdevices::getSubdeviceInfo(unsigned char index, SubdeviceFlags* flags, unsigned char* byte1) {
    std::vector<Byte> reply;
    if (!sendFeatureCommand(feature0009_detail::kGetSubdeviceInfo, {index}, reply, Cached::No) ||
        reply.size() < feature0009_detail::kInfoSize) {
        return false;
    }
    // Byte 0 of the reply is the sub-device's flags byte, and byte 1 is passed on raw.
    write_out(flags, feature0009_detail::subdevice_flags(reply[0]));
    write_out(byte1, reply[1]);
    return true;
}

bool Feature0009Subdevices::discover() {
    std::vector<Byte> reply;
    // The reply is discarded; only whether the request went through is returned.
    return sendFeatureCommand(feature0009_detail::kDiscover, {}, reply, Cached::No);
}

future<void> Feature0009Subdevices::discover_async() {
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "sending request");
    auto reply = send(feature0009_detail::kDiscover, {}, Cached::No, {}, {}, 0, RequestOptions::None);
    // The continuation runs on the immediate executor, on whichever thread completes the request,
    // and drops the reply bytes.
    reply.on(immediate());
    return reply.then(
        [](future<std::vector<Byte>> answered) {
            DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "completed");
            answered.get();
            DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "success");
        },
        "");
}

void Feature0009Subdevices::onFeatureReport(int function, const std::vector<Byte>& payload) {
    if (function != feature0009_detail::kSubdeviceNotification) {
        DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "unexpected id");
        return;
    }
    // An announcement needs at least an index and flags. Byte 2 is read through wire::byte_at,
    // since a 2-byte payload lacks it.
    if (payload.size() < feature0009_detail::kNotificationMinimum) {
        DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "too small");
        return;
    }
    const unsigned int index = payload[feature0009_detail::kIndexByte];
    const Byte flags = payload[feature0009_detail::kFlagsByte];
    const unsigned int maxPacketSize = wire::byte_at(payload, feature0009_detail::kMaxPacketByte);
    if (m_hub_enabled) {
        update_accessory_bus(index, flags, maxPacketSize);
    } else {
        DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "hub not enabled");
    }
    const SubdeviceFlags changed = feature0009_detail::subdevice_flags(flags);
    const int at = static_cast<int>(index);
    // Subscribers hear of every announcement, whether or not hub mode is on.
    Producer<Event>::produce([at, changed](Event* subscriber) { subscriber->SubDeviceChanged(at, changed); },
                             feature0009_detail::kChangedJob);
}

void Feature0009Subdevices::update_accessory_bus(unsigned int index, Byte flags, unsigned int maxPacketSize) {
    const auto owner = device();
    // Nothing happens unless the owning device still exists and reports an accessory bus.
    const auto bus = owner ? owner->is_accessory_bus() : nullptr;
    if (!bus) {
        DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "not an accessory bus");
        return;
    }
    const bool on = wire::bit(flags, feature0009_detail::kOnBit);
    DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo,
                "index %u, known=%d, on=%d, maxpacket=%u", index,
                wire::bit(flags, feature0009_detail::kKnownBit) ? 1 : 0, on ? 1 : 0, maxPacketSize);
    // Only indices 1 to 0xFE reach the bus.
    if (index < feature0009_detail::kFirstAccessoryIndex || index > feature0009_detail::kLastAccessoryIndex) {
        DEVIO_TRACE(feature0009_detail::kTag, feature0009_detail::kInfo, "index out of range");
        return;
    }
    const std::string name = feature0009_detail::kAccessoryNamePrefix + std::to_string(index);
    // The on bit fills both state arguments, and the hub's pid is given for every accessory. For
    // index 3 the name is Accessory #3.
    bus->set_index_state(index, on, on, static_cast<int>(owner->pid()), name, maxPacketSize);
}

} // namespace devio
