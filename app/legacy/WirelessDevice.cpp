/*
 * Implements a device paired behind a receiver. Each register read or write and each feature call
 * is passed to the receiver's transport, addressed to this device's index with a fixed timeout; if
 * the link is down or there is no receiver, a link-loss status is returned locally instead. Init
 * fills in the model id, radio type, name and pairing serial from a connection record. Refresh
 * then turns the record's link bit into the linked and lost events and the battery and
 * wireless-status signals. The protocol is probed only when needed, through the root feature, and
 * cached in m_protocol; it then chooses between register access (HID++ 1.0) and feature access
 * (HID++ 2.0) for firmware, battery and update-mode entry.
 */
#include "app/legacy/WirelessDevice.h"

#include <algorithm>
#include <cstdio>

#include "app/legacy/BootloaderCodes.h"
#include "app/legacy/DFU.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/Receiver.h"

namespace legacy {

namespace wireless_device_detail {

constexpr std::uint8_t kRegIdentity = 0xB5;
constexpr std::uint8_t kNamePage = 0x3F;    // + device index
constexpr std::uint8_t kPairingPage = 0x2F; // + device index
// Init reads name and pairing pages only for indexes 1 to 14.
constexpr std::uint8_t kLastPagedIndex = 14;
constexpr std::uint8_t kRegBattery = 0x0D;
constexpr std::uint8_t kRegBatteryOld = 0x07;
constexpr std::size_t kLongAnswer = 16;
// The room a name may take in an ML_TEXT_FIELD buffer, leaving one byte for the terminator.
constexpr std::size_t kNameRoom = ML_TEXT_FIELD - 1;

constexpr std::uint16_t kFeatureFirmware = 0x0003;
constexpr std::uint16_t kFeatureBattery = 0x1000;
constexpr std::uint16_t kFeatureUpdateControl = 0x00C0;
constexpr std::uint8_t kRootIndex = 0;
constexpr std::uint8_t kRootGetFeature = 0;
constexpr std::uint8_t kRootGetProtocol = 1;
constexpr HPP_STATUS kInvalidSubId = 1;
// The value a feature-index cache holds until a lookup succeeds; a real answer of 0 is refused, so
// 0 is never stored.
constexpr std::uint8_t kNoIndex = 0xFF;

constexpr std::uint8_t kLinkNotEstablished = 0x40; // record byte 1
// After more than ten failed reads in a row, with both battery registers failing each time, the
// battery is reported as unreadable instead of unknown.
constexpr int kBatteryFailureLimit = 10;
constexpr std::uint8_t kLowBatteryLimit = 30;
constexpr std::uint8_t kFullLevel = 100;
constexpr std::uint16_t kUnknownWord = 0xFFFF;

CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

std::uint16_t big_endian(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The product id is little-endian in record bytes 2 and 3; bytes 0x34 and 0x12 give 0x1234.
std::uint16_t product_id(const std::uint8_t* record) {
    return static_cast<std::uint16_t>(record[2] | record[3] << 8);
}

// Register 0x0D: byte 0 level, byte 2 state.
std::uint32_t battery_from_0d(const std::uint8_t* data) {
    const std::uint8_t level = data[0];
    const std::uint8_t state = data[2];
    // When the state is below 0x40 the level decides: 1 to 30 is low, 31 to 100 is good, and 0 or
    // anything above 100 is unknown. For example, level 50 with state 0x10 gives kBatteryGood.
    if (state < 0x40) {
        if (level >= 1 && level <= kLowBatteryLimit) {
            return CWirelessDevice::kBatteryLow;
        }
        return level > kLowBatteryLimit && level <= kFullLevel ? CWirelessDevice::kBatteryGood
                                                              : CWirelessDevice::kBatteryUnknown;
    }
    // States 0x40 to 0x7F give kBatteryCharging, 0x80 to 0xBF give kBatteryCharging3, and 0xC0 and
    // above give kBatteryCharging2.
    if (state < 0x80) {
        return CWirelessDevice::kBatteryCharging;
    }
    return state < 0xC0 ? CWirelessDevice::kBatteryCharging3 : CWirelessDevice::kBatteryCharging2;
}

// Register 0x07: byte 0 level, byte 1 state.
std::uint32_t battery_from_07(const std::uint8_t* data) {
    const std::uint8_t level = data[0];
    // With state 0x00, level 0 is unknown, level 1 is low and any other level is good. States 0x22
    // and 0x23 give the two extra charging values, and every other state gives kBatteryCharging.
    switch (data[1]) {
    case 0x00:
        return level == 0 ? CWirelessDevice::kBatteryUnknown
                          : (level == 1 ? CWirelessDevice::kBatteryLow : CWirelessDevice::kBatteryGood);
    case 0x22:
        return CWirelessDevice::kBatteryCharging3;
    case 0x23:
        return CWirelessDevice::kBatteryCharging2;
    default:
        return CWirelessDevice::kBatteryCharging;
    }
}

} // namespace wireless_device_detail

CWirelessDevice::CWirelessDevice(CReceiver* receiver, ML_DEVICETYPE deviceType) : m_receiver(receiver) {
    // A device with no receiver gets parent handle 0; the same value is kept as the arrival
    // parameter.
    const ML_HANDLE parent = receiver != nullptr ? receiver->Handle() : 0;
    m_arrivalParameter = parent;
    Update([&](ML_DEVICEINFO& info) {
        info.DevType = deviceType;
        info.Parent = parent;
    });
}

CWirelessDevice::~CWirelessDevice() = default;

// Byte 0 of the record selects the id family in bits 16 and up. Family 2 takes only byte 3; the
// others take the 16-bit product id. For example, a record starting 3, x, 0x34, 0x12 gives
// 0x31234, and an unlisted byte 0 gives 0.
std::uint32_t CWirelessDevice::GetModelId(const std::uint8_t* record) {
    switch (record[0]) {
    case 1:
        return 0x10000u | wireless_device_detail::product_id(record);
    case 2:
        return 0x20000u | record[3];
    case 3:
    case 4:
    case 5:
    case 12:
        return 0x30000u | wireless_device_detail::product_id(record);
    default:
        return 0;
    }
}

bool CWirelessDevice::Init(std::uint8_t index, const std::uint8_t* record) {
    // The index has to be set before anything else here, because every transport call below is
    // addressed to m_index.
    m_index = index;
    if (m_receiver != nullptr) {
        // The receiver is given this device's link-lost event for this index before any traffic is
        // sent.
        m_receiver->SetLinkLossEvent(index, m_linkLost);
    }
    const std::uint32_t modelId = GetModelId(record);
    Update([&](ML_DEVICEINFO& info) { info.ModelID = modelId; });

    // Without a link state of its own the device is only read for its battery.
    const auto no_link_state = [this](ML_WIRELESSTYPE type) {
        Update([&](ML_DEVICEINFO& info) {
            info.RadioType = type;
            info.RadioStatus = kStatusNoLinkState;
        });
        RefreshBatteryStatus(nullptr, 0);
        return true;
    };
    ML_WIRELESSTYPE type = 0;
    // Byte 0 chooses the radio type. Values 1 and 5 are used as the type directly. Value 2 has no
    // link state. The listed group takes the receiver's radio type, and falls back to no link
    // state if that type is 0. Any other value makes Init fail.
    switch (record[0]) {
    case 1:
    case 5:
        type = record[0];
        break;
    case 2:
        return no_link_state(0);
    case 3:
    case 4:
    case 6:
    case 7:
    case 10:
    case 12:
    case 13:
        type = m_receiver != nullptr ? m_receiver->Info().RadioType : 0;
        if (type == 0) {
            return no_link_state(0);
        }
        break;
    default:
        return false;
    }
    Update([&](ML_DEVICEINFO& info) { info.RadioType = type; });
    // Name and pairing pages exist only for indexes 1 to 14, so the receiver index and higher
    // indexes skip them.
    if (index >= 1 && index <= wireless_device_detail::kLastPagedIndex) {
        FetchDeviceName();
        FetchDevicePairingInfo(record);
    }
    // Refresh runs before the firmware read so the link state comes from the record first. If the
    // record's link bit says the link is lost, the feature calls that follow answer link loss
    // without sending anything.
    Refresh(record);
    GetFirmwareVersion();
    return true;
}

bool CWirelessDevice::Refresh(const std::uint8_t* record) {
    // If bit 0x40 of record byte 1 is set the link counts as lost; if it is clear the link counts
    // as up.
    const int now = (record[1] & wireless_device_detail::kLinkNotEstablished) != 0 ? kLinkLost : kLinked;
    // exchange lets only a real change do this work. A repeated record with the same state changes
    // nothing and sends no signals.
    if (m_activation.exchange(now) != now) {
        // The battery value from before the change is kept so that a battery event is sent only if
        // the value ends up different.
        const std::uint32_t batteryBefore = GetBatteryStatus();
        const std::uint32_t wireless = now == kLinkLost ? kStatusLinkLost : kStatusLinked;
        Update([&](ML_DEVICEINFO& info) { info.RadioStatus = wireless; });
        if (now == kLinkLost) {
            neosmart::ResetEvent(m_linked);
            neosmart::SetEvent(m_linkLost);
        } else {
            neosmart::ResetEvent(m_linkLost);
            neosmart::SetEvent(m_linked);
            const ML_DFUSTATUS state = GetDFUStatus();
            // When the link comes up, and the device is not being switched into update mode, a
            // repository refresh is started if the update status is unknown or failed, or if the
            // firmware major version is 0.
            if (!m_activating && (state == ML_DFU_UNKNOWN || state == ML_DFU_FAILED ||
                                  FirmwareVersion(Info().FW).major == 0)) {
                Singleton<CDFU>::Instance().DoRepositoryRefresh();
            }
            // A battery already marked unreadable is not read again when the link comes back, and
            // neither is one being switched into update mode.
            if (batteryBefore != kBatteryUnreadable && !m_activating) {
                RefreshBatteryStatus(nullptr, 0);
            }
        }
        if (const std::uint32_t battery = GetBatteryStatus(); battery != batteryBefore) {
            wireless_device_detail::enumerator().Signal(ML_EVENT_BATTERY_STATUS, Handle(), battery);
        }
        // The wireless-status event is sent only once the device has been started; the battery
        // event above does not wait for that.
        if (Started()) {
            wireless_device_detail::enumerator().Signal(ML_EVENT_WIRELESS_STATUS, Handle(), wireless);
        }
    }
    // The record still names this device when its model id matches; while update-mode entry is
    // under way, it is accepted whatever its model id.
    return GetModelId(record) == Info().ModelID || m_activating;
}

// Copies the transport status out when a pointer is given, and converts it to an ML status.
ML_STATUS CWirelessDevice::Report(HPP_STATUS status, HPP_STATUS* out) {
    if (out != nullptr) {
        *out = status;
    }
    return HPPStatusToMLStatus(status);
}

ML_STATUS CWirelessDevice::LinkDown(HPP_STATUS* out) {
    if (out != nullptr) {
        *out = HPP_ERR_LINK_LOSS;
    }
    return ML_LINK_LOSS;
}

ML_STATUS CWirelessDevice::GetRegister(std::uint8_t reg, std::uint8_t length, std::uint8_t* data, HPP_STATUS* out) {
    // Reads and feature calls go ahead while the link state is unknown or linked; only a link
    // known to be lost stops them.
    if (!LinkUp() || m_receiver == nullptr) {
        return LinkDown(out);
    }
    CHPPDevice& transport = *m_receiver;
    return Report(transport.GetRegister(m_index, reg, length, data, kRequestTimeoutMs), out);
}

ML_STATUS CWirelessDevice::SetRegister(std::uint8_t reg, std::uint8_t length, const std::uint8_t* data,
                                       HPP_STATUS* out) {
    // Writes need the link to be known as linked, so unlike reads they are refused in the initial
    // unknown state.
    if (m_activation != kLinked || m_receiver == nullptr) {
        return LinkDown(out);
    }
    CHPPDevice& transport = *m_receiver;
    return Report(transport.SetRegister(m_index, reg, length, data, kRequestTimeoutMs), out);
}

ML_STATUS CWirelessDevice::SetRegisterCommand(std::uint8_t reg, std::uint8_t length, const std::uint8_t* data,
                                              std::uint8_t responseLength, std::uint8_t* response,
                                              HPP_STATUS* out) {
    // There is no link check here, so this write reaches the transport even while the link is
    // lost.
    if (m_receiver == nullptr) {
        return LinkDown(out);
    }
    CHPPDevice& transport = *m_receiver;
    return Report(transport.SetRegisterAndWaitForResponse(m_index, reg, length, data, responseLength, response,
                                                          kRequestTimeoutMs),
                  out);
}

ML_STATUS CWirelessDevice::Function(std::uint8_t featureIndex, std::uint8_t functionId, std::uint8_t length,
                                    std::uint8_t* data, HPP_STATUS* out) {
    if (!LinkUp() || m_receiver == nullptr) {
        return LinkDown(out);
    }
    CHPPDevice& transport = *m_receiver;
    return Report(transport.Function(m_index, featureIndex, functionId, length, data, kRequestTimeoutMs), out);
}

bool CWirelessDevice::IsTag(long kind, std::uint64_t value) {
    // kind is compared with the receiver's handle and value with the index, so a tag matches only
    // this device on this receiver.
    return m_receiver != nullptr && static_cast<ML_HANDLE>(kind) == m_receiver->Handle() && value == m_index;
}

ML_STATUS CWirelessDevice::Unpair() {
    return m_receiver != nullptr ? m_receiver->UnpairDeviceAtIndex(m_index) : ML_INVALID_HANDLE;
}

void CWirelessDevice::ResetActivationStatus() {
    // Only the linked event is cleared here; the link-lost event keeps whatever state it had.
    m_activation = kLinkLost;
    neosmart::ResetEvent(m_linked);
}

int CWirelessDevice::GetProtocolVersion() {
    // The buffer starts zeroed, so an answer that sets nothing leaves byte 0 at 0, which matches
    // no version.
    std::uint8_t answer[wireless_device_detail::kLongAnswer] = {};
    HPP_STATUS status = HPP_SUCCESS;
    Function(wireless_device_detail::kRootIndex, wireless_device_detail::kRootGetProtocol,
             wireless_device_detail::kLongAnswer, answer, &status);
    // Status 1 from the root call marks HID++ 1.0. An answer byte 0 of 4 gives the major-4
    // variant, and bytes 2 then 0 give HID++ 2.0. Any other result, including link loss, leaves
    // m_protocol as it was, so an unknown device is probed again next time.
    if (status == wireless_device_detail::kInvalidSubId) {
        m_protocol = kHidpp10;
    } else if (status == HPP_SUCCESS && answer[0] == 4) {
        m_protocol = kHidpp20Major4;
    } else if (status == HPP_SUCCESS && answer[0] == 2 && answer[1] == 0) {
        m_protocol = kHidpp20;
    }
    return m_protocol;
}

bool CWirelessDevice::SpeaksHidpp20() {
    // Queries the device only while the protocol is unknown; otherwise it uses the cached value.
    const int protocol = m_protocol == kProtocolUnknown ? GetProtocolVersion() : m_protocol.load();
    return protocol == kHidpp20 || protocol == kHidpp20Major4;
}

ML_STATUS CWirelessDevice::CachedFeatureIndex(std::atomic<std::uint8_t>& cache, std::uint16_t featureId,
                                              std::uint8_t& index) {
    // An index already cached is returned without any traffic.
    if (cache != wireless_device_detail::kNoIndex) {
        index = cache;
        return ML_SUCCESS;
    }
    // The feature id is sent big-endian in bytes 0 and 1, so 0x1000 goes out as 0x10, 0x00. The
    // answer overwrites the buffer and puts the index in byte 0.
    std::uint8_t answer[wireless_device_detail::kLongAnswer] = {static_cast<std::uint8_t>(featureId >> 8),
                                                                static_cast<std::uint8_t>(featureId & 0xFF)};
    if (const ML_STATUS status =
            Function(wireless_device_detail::kRootIndex, wireless_device_detail::kRootGetFeature,
                     wireless_device_detail::kLongAnswer, answer, nullptr);
        status != ML_SUCCESS) {
        return status;
    }
    // An answer of 0 is treated as "feature absent" and is not cached, so the next call asks the
    // device again.
    if (answer[0] == 0) {
        return ML_DEVICE_ERROR;
    }
    index = answer[0];
    cache = index;
    return ML_SUCCESS;
}

ML_STATUS CWirelessDevice::GetFeatureIndex(std::uint16_t featureId, std::uint8_t& index) {
    switch (featureId) {
    case wireless_device_detail::kFeatureFirmware:
        return CachedFeatureIndex(m_firmwareFeature, featureId, index);
    case wireless_device_detail::kFeatureBattery:
        return CachedFeatureIndex(m_batteryFeature, featureId, index);
    case wireless_device_detail::kFeatureUpdateControl:
        return CachedFeatureIndex(m_dfuFeature, featureId, index);
    case kWirelessStatusFeature:
        return CachedFeatureIndex(m_wirelessStatusFeature, featureId, index);
    default: {
        // Features without a cache of their own are looked up again on every call.
        std::atomic<std::uint8_t> uncached{wireless_device_detail::kNoIndex};
        return CachedFeatureIndex(uncached, featureId, index);
    }
    }
}

ML_STATUS CWirelessDevice::GetHPP2FirmwareVersion(FirmwareVersion& version) {
    std::uint8_t feature = 0;
    if (GetFeatureIndex(wireless_device_detail::kFeatureFirmware, feature) != ML_SUCCESS) {
        return ML_DEVICE_ERROR;
    }
    std::uint8_t identity[wireless_device_detail::kLongAnswer] = {};
    // Function 0 answers with the number of entities in byte 0; a device reporting none gives an
    // error.
    if (Function(feature, 0, wireless_device_detail::kLongAnswer, identity, nullptr) != ML_SUCCESS ||
        identity[0] == 0) {
        return ML_DEVICE_ERROR;
    }
    const std::uint8_t entities = identity[0];
    version.variant = 0;
    bool application = false;
    // Function 1 is asked about each entity by its number in byte 0; an entity whose call fails is
    // skipped.
    for (std::uint8_t i = 0; i < entities; ++i) {
        std::uint8_t entity[wireless_device_detail::kLongAnswer] = {i};
        if (Function(feature, 1, wireless_device_detail::kLongAnswer, entity, nullptr) != ML_SUCCESS) {
            continue;
        }
        // The low four bits of byte 0 give the entity type. Type 0 fills the name, version and
        // build; type 1 fills the bootloader version; other types are ignored. If several type-0
        // entities answer, the last one wins.
        switch (entity[0] & 0x0F) {
        case 0: {
            application = true;
            // Bytes 1 to 3 are the name, copied with a terminator added.
            const char name[4] = {static_cast<char>(entity[1]), static_cast<char>(entity[2]),
                                  static_cast<char>(entity[3]), '\0'};
            CopyField(version.name, name);
            version.major = entity[4];
            version.minor = entity[5];
            const std::uint16_t build = wireless_device_detail::big_endian(entity + 6);
            // A build number of 0xFFFF is stored as 0.
            version.build = build == wireless_device_detail::kUnknownWord ? 0 : build;
            break;
        }
        case 1:
            version.blMajor = wireless_device_detail::big_endian(entity + 4);
            version.blMinor = wireless_device_detail::big_endian(entity + 6);
            break;
        default:
            break;
        }
    }
    // Success needs at least one type-0 entity; bootloader data alone still gets written into
    // version but the result is an error.
    return application ? ML_SUCCESS : ML_DEVICE_ERROR;
}

FirmwareVersion CWirelessDevice::GetFirmwareVersion() {
    // During update-mode entry, or for a device already known to be HID++ 1.0, the version is read
    // from registers without probing.
    if (m_activating || m_protocol == kHidpp10) {
        return ReadRegisterFirmwareVersion();
    }
    FirmwareVersion version;
    if (!SpeaksHidpp20()) {
        // Probed just now: a HID++ 1.0 device is read at once, an unknown one keeps "UNK".
        return m_protocol == kHidpp10 ? ReadRegisterFirmwareVersion() : version;
    }
    // Only a complete read is stored on the device; after a failure the returned version may still
    // carry some fields filled in.
    if (GetHPP2FirmwareVersion(version) == ML_SUCCESS) {
        SetFirmwareVersion(version);
    }
    return version;
}

std::uint32_t CWirelessDevice::RefreshBatteryStatus(const std::uint8_t* data, int kind) {
    // The protocol is probed once if unknown. If the probe fails the protocol stays unknown, and
    // kBatteryUnknown is returned without changing the stored battery.
    if (m_protocol == kProtocolUnknown) {
        GetProtocolVersion();
    }
    switch (m_protocol) {
    case kHidpp10:
        return RefreshHPP1BatteryStatus(data, kind);
    case kHidpp20:
    case kHidpp20Major4:
        return RefreshHPP2BatteryStatus();
    default:
        return kBatteryUnknown;
    }
}

std::uint32_t CWirelessDevice::RefreshHPP1BatteryStatus(const std::uint8_t* data, int kind) {
    std::uint32_t status = kBatteryUnknown;
    // Notification bytes are decoded as given: kind 1 uses the register 0x0D layout and any other
    // kind uses the 0x07 layout.
    if (data != nullptr) {
        status = kind == 1 ? wireless_device_detail::battery_from_0d(data)
                           : wireless_device_detail::battery_from_07(data);
    } else {
        std::uint8_t reading[3] = {};
        std::uint8_t older[3] = {};
        // Without data, the newer register is read first and the older one only if that read
        // fails.
        if (GetRegister(wireless_device_detail::kRegBattery, 3, reading, nullptr) == ML_SUCCESS) {
            status = wireless_device_detail::battery_from_0d(reading);
        } else if (GetRegister(wireless_device_detail::kRegBatteryOld, 3, older, nullptr) == ML_SUCCESS) {
            status = wireless_device_detail::battery_from_07(older);
        } else {
            // A failure leaves the stored battery unchanged. The eleventh failure in a row, and
            // every one after it, returns unreadable.
            return ++m_batteryFailures > wireless_device_detail::kBatteryFailureLimit ? kBatteryUnreadable
                                                                                      : kBatteryUnknown;
        }
    }
    // Any reading that decodes resets the failure count.
    m_batteryFailures = 0;
    Update([&](ML_DEVICEINFO& info) { info.Battery = status; });
    return status;
}

std::uint32_t CWirelessDevice::RefreshHPP2BatteryStatus() {
    std::uint32_t status = kBatteryUnknown;
    std::uint8_t feature = 0;
    std::uint8_t answer[wireless_device_detail::kLongAnswer] = {};
    if (GetFeatureIndex(wireless_device_detail::kFeatureBattery, feature) == ML_SUCCESS &&
        Function(feature, 0, wireless_device_detail::kLongAnswer, answer, nullptr) == ML_SUCCESS) {
        // A nonzero byte 2 reports charging whatever the level. Otherwise a level above 30 is good
        // and 30 or less is low, so 31 is good and 30 is low.
        if (answer[2] != 0) {
            status = kBatteryCharging;
        } else {
            status = answer[0] > wireless_device_detail::kLowBatteryLimit ? kBatteryGood : kBatteryLow;
        }
    }
    // Unlike the HID++ 1.0 path, a failed read here stores kBatteryUnknown.
    Update([&](ML_DEVICEINFO& info) { info.Battery = status; });
    return status;
}

std::uint32_t CWirelessDevice::GetBatteryStatus() const {
    return Info().Battery;
}

std::uint32_t CWirelessDevice::GetWirelessStatus() const {
    return Info().RadioStatus;
}

void CWirelessDevice::FetchDeviceName() {
    if (m_receiver == nullptr) {
        return;
    }
    std::uint8_t page[wireless_device_detail::kLongAnswer] = {
        static_cast<std::uint8_t>(wireless_device_detail::kNamePage + m_index)};
    if (m_receiver->GetRegister(wireless_device_detail::kRegIdentity, wireless_device_detail::kLongAnswer,
                                page, nullptr) != ML_SUCCESS) {
        return;
    }
    // The name ends where the reply ends, whatever length it claims.
    const std::size_t length =
        std::min({static_cast<std::size_t>(page[1]), wireless_device_detail::kLongAnswer - 2,
                  wireless_device_detail::kNameRoom});
    // Byte 1 gives the claimed length and the name starts at byte 2. The length is capped at 14
    // and at kNameRoom, so a claimed 20 yields at most 14 characters.
    const std::string name(reinterpret_cast<const char*>(page + 2), length);
    SetName(name.c_str());
}

void CWirelessDevice::FetchDevicePairingInfo(const std::uint8_t* record) {
    if (m_receiver == nullptr) {
        return;
    }
    // The page is kPairingPage plus the index, so device 1 asks for page 0x30.
    std::uint8_t page[wireless_device_detail::kLongAnswer] = {
        static_cast<std::uint8_t>(wireless_device_detail::kPairingPage + m_index)};
    if (m_receiver->GetRegister(wireless_device_detail::kRegIdentity, wireless_device_detail::kLongAnswer,
                                page, nullptr) != ML_SUCCESS) {
        return;
    }
    char serial[32];
    // The serial is the product id as four hex digits followed by reply bytes 1 to 4 as two digits
    // each, in the form 1234-AB-CD-EF-01, which fits in 32 bytes.
    std::snprintf(serial, sizeof serial, "%04X-%02X-%02X-%02X-%02X",
                  wireless_device_detail::product_id(record), page[1], page[2], page[3], page[4]);
    Update([&](ML_DEVICEINFO& info) {
        CopyField(info.SN, serial);
        // Only the low four bits of reply byte 9 are kept as the slider value.
        info.Slider = page[9] & 0x0Fu;
    });
}

ML_STATUS CWirelessDevice::ActivateDFUModeOnDevice(CWirelessDevice* target) {
    if (target == nullptr) {
        return ML_INVALID_HANDLE;
    }
    // The target's protocol is probed first if it is unknown, because the entry step depends on
    // the protocol.
    if (target->m_protocol == kProtocolUnknown) {
        target->GetProtocolVersion();
    }
    switch (target->m_protocol) {
    case kHidpp20:
    case kHidpp20Major4: {
        std::uint8_t feature = 0;
        // A HID++ 2.0 target without the update-control feature cannot be switched, and this is
        // reported as an invalid handle.
        if (target->GetFeatureIndex(wireless_device_detail::kFeatureUpdateControl, feature) != ML_SUCCESS) {
            return ML_INVALID_HANDLE;
        }
        std::uint8_t entry[wireless_device_detail::kLongAnswer] = {};
        std::copy(kDeviceUpdateFeatureCode.begin(), kDeviceUpdateFeatureCode.end(), entry);
        // The entry code is sent padded with zeros to 16 bytes. The call's status is not checked,
        // and success is returned once it has been sent.
        target->Function(feature, 0, wireless_device_detail::kLongAnswer, entry, nullptr);
        return ML_SUCCESS;
    }
    case kHidpp10:
        // HID++ 1.0 targets get the register code at its own length. An unknown protocol sends
        // nothing and still returns success.
        target->SetRegister(kBootloaderEntryRegister, static_cast<std::uint8_t>(kDeviceUpdateRegisterCode.size()),
                            kDeviceUpdateRegisterCode.data(), nullptr);
        return ML_SUCCESS;
    default:
        return ML_SUCCESS;
    }
}

} // namespace legacy
