/*
 * Wraps one macOS HID node, a bound classic Bluetooth device or an LE peripheral as a hardware
 * device. It reads HID properties into an immutable snapshot and opens the node on a dedicated
 * run-loop thread whose input callback feeds onInputReport. Writes are padded to a collection's
 * output report and sent to the node, or handed to the LE part. checkConnection derives the
 * announced state from connected_hw and the access-denied mode and announces each change through
 * the Connect and FastDisconnect producers. A write that fails with exclusive access starts a
 * recovery timer that reopens or pings the node until a write succeeds, while Bluetooth pairing
 * notices and an audio-chip dongle's feature-report channel feed the same check. create must be
 * used so that init can set the weak self and executor once the shared_ptr exists.
 */
#include "devio/Source/MacOS/MacOSDevice.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <strings.h>
#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/Hex.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/HidTransport.h"
#include "devio/Source/MacOS/TraceLevels.h"
#include "devio/Source/MacOS/HidWriteError.h"
#include "devio/Source/MacOS/InputDiversionObserver.h"
#include "devio/Source/MacOS/MacOSBlepp.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/MacOS/OperatingSystemVersion.h"
#include "devio/Source/ReceiverTable.h"
#include "platform/iokit/MacOSAbstractionLayerImpl.h"

namespace devio {

using namespace trace_level;

namespace macos_device_detail {

constexpr const char* kTag = "MacOSDevice";

// Two layouts of HID++ collection are recognised. On the legacy page a usage equals exactly 1, 2
// or 4, one report size each. On the modern page the usage is a bit mask, so one pair can announce
// several sizes.
constexpr long kLegacyHidppPage = 0xFF00;
constexpr long kModernHidppPage = 0xFF43;
constexpr long kLegacyShortUsage = 1;
constexpr long kLegacyLongUsage = 2;
constexpr long kLegacyVeryLongUsage = 4;
constexpr long kShortBit = 1;
constexpr long kLongBit = 2;
constexpr long kVeryLongBit = 4;

using hidpp::kLongReportId;
using hidpp::kShortReportId;
using hidpp::kVeryLongReportId;
// Report id that replaces the very-long id when an audio-chip Verpp device writes; see
// padded_for_collection.
constexpr Byte kAudioChipReportId = 0xF2;
constexpr std::size_t kShortSize = hidpp::kShortReportSize;
constexpr std::size_t kLongSize = hidpp::kLongReportSize;
// Padded size of a very-long write, unless a matched Verrin entry lowers it to
// kVerrinVeryLongSize.
constexpr std::size_t kVeryLongSize = 64;
constexpr std::size_t kVerrinVeryLongSize = 47;
// Value of VerrinDevice::chipset that marks the audio-chip dongle handled by the avnera_* methods.
constexpr int kAudioChipset = 1;

// The audio chip's command report and the commands the device sends.
constexpr Byte kChipReportId = 0xF0;
// A command report is kChipReportSize bytes: the id at 0, the done flag the chip sets at
// kChipDoneByte, then mark, command, operation and flags at 2 to 5, a little-endian address at 6
// to 9 and a little-endian value at 10 to 13.
constexpr std::size_t kChipReportSize = 14;
constexpr Byte kChipCommandMark = 0x08;
constexpr Byte kChipCommandFlags = 0x40;
constexpr std::size_t kChipDoneByte = 1;
constexpr std::size_t kChipAddressByte = 6;
constexpr std::size_t kChipValueByte = 10;
// How many times avnera_send_command reads the feature report back, waiting for the done flag,
// before it gives up.
constexpr int kChipReads = 10;
constexpr std::uint8_t kChipMemoryCommand = 0x40;
constexpr std::uint8_t kChipLinkCommand = 0x1A;
constexpr std::uint8_t kChipStore = 3;
constexpr std::uint8_t kChipRead = 4;
constexpr std::uint32_t kChipNotificationSwitch = 0x30000000;
constexpr std::uint32_t kChipResetAddress = 0x20000000;
constexpr std::uint32_t kChipResetValue = 20;
constexpr std::uint32_t kChipLinkAddress = 0x2D;
// Input report id of the chip's unsolicited event; byte 1 carries the link value, so at least two
// bytes are needed.
constexpr Byte kChipEventReportId = 0x64;
constexpr std::size_t kChipEventMinSize = 2;

// Input report ids whose traces shown_input cuts (keyboard) or drops entirely (mouse).
constexpr Byte kKeyboardReportId = 1;
constexpr Byte kMouseReportId = 2;
constexpr std::size_t kShownKeyboardDigits = 3;
// Byte at index 2 that marks a receiver's pass-key report for shown_size.
constexpr Byte kPassKeyDisplay = 0x4D;
constexpr std::size_t kShownOfPassKey = 4;

constexpr const char* kBluetoothPathPrefix = "/Bluetooth/";
// Text that isDriverSupportedBTDevice searches for in a node's service path.
constexpr const char* kMakersBluetoothDriver = "Kestrane Bluetooth HID Driver";

// The HID++ ping to the receiver-less device index: what recovery sends to learn that access is back.
const std::vector<Byte> kRecoveryProbe{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};

// Request types handed to IOHIDCheckAccess in checkHidPermission, for listening and for posting;
// the answers index kAccessAnswers.
constexpr int kListenEvent = 1;
constexpr int kPostEvent = 0;
constexpr const char* kAccessAnswers[] = {"granted", "denied", "unknown"};

// Maps an IOHIDCheckAccess answer to text: 0 gives "granted" and 2 gives "unknown", while anything
// outside 0..2, such as -1 or 3, gives "unexpected value".
const char* access_answer(int answer) {
    return answer >= 0 && answer < 3 ? kAccessAnswers[answer] : "unexpected value";
}

// Six pairs of lower-case hex digits, as the layer gives a Bluetooth address.
bool is_device_address(const std::string& text) {
    // Example: "a1-b2-c3-d4-e5-f6" has 17 characters, with dashes at 2, 5, 8, 11 and 14 (where i %
    // 3 == 2) and hex digits elsewhere, so it passes. A location-built "XX-XX-..." fails on its
    // first character.
    constexpr std::size_t kLength = 17;
    if (text.size() != kLength) {
        return false;
    }
    for (std::size_t i = 0; i < kLength; ++i) {
        const bool separator = i % 3 == 2;
        if (separator ? text[i] != '-' : hexValue(static_cast<unsigned char>(text[i])) < 0) {
            return false;
        }
    }
    return true;
}

// A property of another type, or no property, gives an empty string.
std::string string_of(const HidProperty& property) {
    const auto* text = std::get_if<std::string>(&property);
    return text ? *text : std::string();
}

// Keeps only the low 32 bits, read as signed, so a property of 0xFFFFFFFF comes back as -1; a
// non-number property gives fallback.
long long_of(const HidProperty& property, long fallback) {
    const auto* number = std::get_if<long>(&property);
    return number ? static_cast<long>(static_cast<std::int32_t>(*number)) : fallback;
}

} // namespace macos_device_detail

// Immutable snapshot of what the HID node, or a bound Bluetooth device, says about itself. A
// change builds a new one and swaps the pointer under m_handleMutex, so a reader keeps a
// consistent copy for as long as it holds it.
struct MacOSDevice::HidProps {
    std::string transport;
    std::string product;
    std::string serialNumber;
    std::uint32_t pid = 0;
    std::size_t inputReportSize = 0;
    bool isBleTransport = false;
    bool isBluetooth = false;
    bool hasShortCollection = false;
    bool hasLongCollection = false;
    bool hasVeryLongCollection = false;
    std::size_t veryLongSize = macos_device_detail::kVeryLongSize;
    // Set by getHidProperties for an LE node on macOS 12 or later that has a single usage pair;
    // write then leaves the id byte out of the data it sends.
    bool skipReportId = false;
    FeatureProtocol featureProtocol = FeatureProtocol::Hpp20;
    VerrinDevice verrinDevice;
};

// What the read thread shares with the device: the device may go (even from a callback on that
// thread) while the thread still unwinds, so the thread touches only this.
struct MacOSDevice::Reader {
    // Retained node the thread opens, kept here so the thread can close it even after the device
    // has dropped its own reference.
    IOHIDDeviceRef hid;
    std::vector<std::uint8_t> buffer; // sized at open, never resized while the thread runs
    // Device to call for each report. stopReadThread clears it when it detaches the thread, and
    // reports arriving after that are dropped.
    std::atomic<MacOSDevice*> owner{nullptr};

    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    // Handshake: readThread sets loop, openResult and ready together once the node is open and
    // scheduled, and startReadThread waits on changed until ready is true.
    bool ready = false;
    CFRunLoopRef loop;
    IOReturn openResult = kIOReturnSuccess;
};

// Two-step construction: weak_from_this is empty inside the constructor, so init, which needs it
// for m_self and the executor, runs once the shared_ptr exists.
std::shared_ptr<MacOSDevice> MacOSDevice::create(const std::shared_ptr<MacOSBus>& bus, IOHIDDeviceRef hid,
                                                 std::shared_ptr<MacOSBlepp> blepp) {
    auto device = std::make_shared<MacOSDevice>(Key(), bus, std::move(hid), std::move(blepp));
    device->init();
    return device;
}

// The node is retained before getHidProperties and storeServicePath run, because both read it
// through hidHandle. Without a node they leave the default snapshot and an empty path.
MacOSDevice::MacOSDevice(Key, const std::shared_ptr<MacOSBus>& bus, IOHIDDeviceRef hid,
                         std::shared_ptr<MacOSBlepp> blepp)
    : m_bus(bus), m_manager(bus ? bus->manager() : std::weak_ptr<IDeviceManager>()), m_clock(device_clock()),
      m_verrinDevices(bus ? bus->verrin_devices() : std::vector<VerrinDevice>()),
      m_props(std::make_shared<HidProps>()), m_blepp(std::move(blepp)) {
    if (bus) {
        share_internal_job_queue(bus->internal_job_queue());
    }
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::MacOSDevice(hid=%p)",
                static_cast<void*>(hid.get()));
    m_hidDeviceRef = hid ? std::static_pointer_cast<IOHIDDevice>(CFRetain(hid)) : nullptr;
    getHidProperties();
    storeServicePath();
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), static_cast<void*>(hid.get()));
    dump();
}

void MacOSDevice::init() {
    m_self = weak_from_this();
    m_executor = weak_executor_from_this<MacOSDevice>(internal_job_queue(), this);
}

// Teardown order: leave the LE part, stop Bluetooth notices and cut the forwarder's link to this
// object, then drop the poll timer and the recovery timer. Last, close stops the read thread,
// joining it unless the destructor runs on that thread.
MacOSDevice::~MacOSDevice() {
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::~MacOSDevice(hid=%p)", handle());
    if (m_blepp) {
        m_blepp->removeDevice(m_self);
    }
    {
        std::lock_guard lock(m_bluetoothMutex);
        if (m_connectNotification) {
            m_connectNotification->unregister();
        }
        if (m_disconnectNotification) {
            m_disconnectNotification->unregister();
        }
        if (m_forwarder) {
            // With an empty sink, a notice that already holds the forwarder no longer reaches this
            // object.
            m_forwarder->setNotificationSink({});
        }
        m_forwarder.reset();
        m_blueToothDevice.reset();
        m_bleDevice.reset();
    }
    closePollTimer();
    {
        std::lock_guard lock(m_stateMutex);
        if (m_recoveryTimer) {
            m_recoveryTimer->stop();
        }
    }
    close();
}

// --- properties -------------------------------------------------------------------------------

std::shared_ptr<const MacOSDevice::HidProps> MacOSDevice::props() {
    // Returns the current snapshot; copying the shared_ptr under the lock lets callers read its
    // fields without holding the lock.
    std::lock_guard lock(m_handleMutex);
    return m_props;
}

IOHIDDeviceRef MacOSDevice::hidHandle() {
    std::lock_guard lock(m_handleMutex);
    return m_hidDeviceRef;
}

std::string MacOSDevice::getStringProperty(const char* key) {
    const auto hid = hidHandle();
    if (!hid) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "MacOSDevice::getStringProperty(): cannot retrieve %s property because device handle has "
                    "not been set.",
                    key);
        return {};
    }
    return macos_device_detail::string_of(IOHIDDeviceGetProperty(hid, key));
}

// Without a node the result is 0, not fallback.
long MacOSDevice::getLongProperty(const char* key, long fallback) {
    const auto hid = hidHandle();
    return hid ? macos_device_detail::long_of(IOHIDDeviceGetProperty(hid, key), fallback) : 0;
}

void MacOSDevice::getHidProperties() {
    const auto hid = hidHandle();
    if (!hid) {
        return;
    }
    // Built aside and published only at the end, so readers never see a half-filled snapshot.
    auto props = std::make_shared<HidProps>();
    props->transport = getStringProperty(kIOHIDTransportKey);
    props->product = getStringProperty(kIOHIDProductKey);
    props->isBleTransport = is_ble_transport(props->transport);
    // A negative size is clamped to 0; the value sizes the read buffer at the next open.
    props->inputReportSize = static_cast<std::size_t>(std::max(0L, getLongProperty(kIOHIDMaxInputReportSizeKey, 0)));
    props->serialNumber = getStringProperty(kIOHIDSerialNumberKey);
    props->pid = static_cast<std::uint32_t>(getLongProperty(kIOHIDProductIDKey, 0));
    // The transport text decides whether the node is Bluetooth when it is present; a node without
    // it is judged by its product id.
    if (!props->transport.empty()) {
        props->isBluetooth = is_bluetooth_transport(props->transport);
    } else {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "null transport, so using PID value to detect bluetooth.");
        props->isBluetooth = is_bluetooth_pid(static_cast<long>(props->pid));
    }

    const auto pairs = IOHIDDeviceGetProperty(hid, kIOHIDDeviceUsagePairsKey);
    const auto* usagePairs = std::get_if<HidUsagePairs>(&pairs);
    if (usagePairs != nullptr) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug, "nb_usage_pairs = %d",
                    static_cast<int>(usagePairs->size()));
        // skipReportId needs all three: macOS 12 or later, a BLE transport, and exactly one usage
        // pair.
        const bool monterey = operating_system_at_least(12, 0, 0);
        DEVIO_TRACE(macos_device_detail::kTag, kDebug, "is_monterey_or_above = %s", true_false(monterey));
        props->skipReportId = usagePairs->size() == 1 && monterey && props->isBleTransport;
        if (props->skipReportId) {
            DEVIO_TRACE(macos_device_detail::kTag, kWarning,
                        "Skipping report ID (Monterey issue mitigation)");
        }
        bool legacyShort = false;
        bool legacyLong = false;
        bool legacyVeryLong = false;
        // Example: a modern-page pair with usage 3 sets both short and long. A legacy pair with
        // usage 2 only marks legacyLong, which counts only if no modern or Verrin collection is
        // found.
        for (const auto& pair : *usagePairs) {
            const long usage = pair.usage.value_or(0);
            DEVIO_TRACE(macos_device_detail::kTag, kDebug, "    UsagePage=0x%04x, Usage=0x%04x",
                        static_cast<unsigned>(pair.page), static_cast<unsigned>(usage));
            if (pair.page == macos_device_detail::kLegacyHidppPage) {
                legacyShort |= usage == macos_device_detail::kLegacyShortUsage;
                legacyLong |= usage == macos_device_detail::kLegacyLongUsage;
                legacyVeryLong |= usage == macos_device_detail::kLegacyVeryLongUsage;
            } else if (pair.page == macos_device_detail::kModernHidppPage) {
                props->hasShortCollection |= (usage & macos_device_detail::kShortBit) != 0;
                props->hasLongCollection |= (usage & macos_device_detail::kLongBit) != 0;
                props->hasVeryLongCollection |= (usage & macos_device_detail::kVeryLongBit) != 0;
            } else {
                // A non-HID++ pair matches a configured Verrin entry only if the entry is USB, its
                // pid is 0 (any product) or equals this node's pid, and its page and usage equal
                // the pair's. A match makes the device Verpp with a 47-byte very-long collection,
                // and a later matching entry overwrites an earlier one.
                for (const auto& verrin : m_verrinDevices) {
                    const bool candidate = verrin.bus_type == BusType::Usb &&
                                           (verrin.pid == 0 || static_cast<std::uint32_t>(verrin.pid) == props->pid);
                    if (!candidate || verrin.usage_page != pair.page || verrin.usage != usage) {
                        continue;
                    }
                    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "is a verrin device");
                    props->hasVeryLongCollection = true;
                    props->veryLongSize = macos_device_detail::kVerrinVeryLongSize;
                    props->featureProtocol = FeatureProtocol::Verpp;
                    props->verrinDevice = verrin;
                }
            }
        }
        // Legacy collections are a fallback: they apply only when no modern bit was set and no
        // Verrin entry matched.
        if (!props->hasShortCollection && !props->hasLongCollection && !props->hasVeryLongCollection) {
            DEVIO_TRACE(macos_device_detail::kTag, kDebug, "using legacy HID++ collections");
            props->hasShortCollection = legacyShort;
            props->hasLongCollection = legacyLong;
            props->hasVeryLongCollection = legacyVeryLong;
        }
    }
    std::lock_guard lock(m_handleMutex);
    m_props = std::move(props);
}

// The path is the IORegistry service-plane path. For Bluetooth it becomes "/Bluetooth/<address>"
// instead, or the physical unique id under the same prefix when no address is known.
void MacOSDevice::storeServicePath() {
    const auto hid = hidHandle();
    if (!hid) {
        return;
    }
    std::string path;
    if (const io_service_t service = IOHIDDeviceGetService(hid); service != 0) {
        char buffer[kIORegistryPathSize] = {};
        if (IORegistryEntryGetPath(service, kIOServicePlane, buffer) == KERN_SUCCESS) {
            path = buffer;
        }
    }
    std::string address;
    if (isBluetoothDevice()) {
        // The HID node comes and goes with the link; the address keeps the device's identity.
        address = staticGetDeviceAddressProperty(hid);
        if (!address.empty()) {
            path = macos_device_detail::kBluetoothPathPrefix + address;
        } else if (const auto key = getStringProperty(kIOHIDPhysicalDeviceUniqueIDKey); !key.empty()) {
            path = macos_device_detail::kBluetoothPathPrefix + key;
        }
    }
    std::lock_guard lock(m_handleMutex);
    if (!address.empty()) {
        m_btAddress = address;
    }
    // The first stored path sticks: a later handle from setHandle refreshes the address but not
    // the path.
    if (!m_path.empty()) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "  -- MacOSDevice::storeServicePath... path already set for device: %p",
                    static_cast<void*>(hid.get()));
        return;
    }
    m_path = path;
}

// Traces the node's main properties, and does nothing unless logging is enabled.
void MacOSDevice::dump() {
    if (!GetLoggingEnabled()) {
        return;
    }
    const auto hid = hidHandle();
    if (!hid) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "MacOSDevice::dump() handle is invalid. Cannot dump device information.");
        return;
    }
    const auto p = props();
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "-- MacOSDevice (ptr=%p) hidDeviceRef = %p --",
                static_cast<void*>(this), static_cast<void*>(hid.get()));
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "kIOHIDProductKey: %s", p->product.c_str());
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "kIOHIDVendorIDKey: 0x%02x",
                static_cast<unsigned>(getLongProperty(kIOHIDVendorIDKey, 0)));
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "kIOHIDProductIDKey: 0x%02x", p->pid);
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "kIOHIDTransportKey: %s", p->transport.c_str());
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "kIOHIDMaxInputReportSizeKey: %d bytes",
                static_cast<int>(p->inputReportSize));
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "IORegistryEntryGetPath (service): %s", path().c_str());
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "%s", "");
}

bool MacOSDevice::hasDevioInterface() const {
    // const_cast because props takes a lock and is not const; the snapshot itself is not modified.
    auto* self = const_cast<MacOSDevice*>(this);
    const auto p = self->props();
    return p->hasShortCollection || p->hasLongCollection || p->hasVeryLongCollection;
}

// Returns the full address when the property has the 17-character form; otherwise it builds one
// from the location id, or returns empty when both are missing.
std::string MacOSDevice::staticGetDeviceAddressProperty(const IOHIDDeviceRef& hid) {
    if (!hid) {
        return {};
    }
    // Read directly, as the bus asks before any device object exists.
    const auto address = macos_device_detail::string_of(
        MacOSAbstractionLayer::impl()->IOHIDDeviceGetProperty(hid, kIOHIDDeviceAddressKey));
    if (macos_device_detail::is_device_address(address)) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "MacOSDevice::getDeviceAddressString(hidref = %p) exit, DeviceAddress is %s",
                    static_cast<void*>(hid.get()), address.c_str());
        return address;
    }
    // Only the last four bytes are known from the location.
    const auto location = static_cast<std::uint32_t>(macos_device_detail::long_of(
        MacOSAbstractionLayer::impl()->IOHIDDeviceGetProperty(hid, kIOHIDLocationIDKey), 0));
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "LocationID is 0x%08x", location);
    if (location == 0) {
        return {};
    }
    // Example: location 0x12345678 gives "XX-XX-12-34-56-78"; the buffer holds that many
    // characters plus the terminator.
    char text[sizeof "XX-XX-00-00-00-00"];
    std::snprintf(text, sizeof text, "XX-XX-%02x-%02x-%02x-%02x", (location >> 24) & 0xFF, (location >> 16) & 0xFF,
                  (location >> 8) & 0xFF, location & 0xFF);
    return text;
}

namespace macos_device_detail {

// Letter case aside; an address that knows only its last four bytes ("XX-XX-") compares from index 6,
// and then both texts need at least 7 characters.
bool same_bluetooth_address(const std::string& hidAddress, const std::string& paired) {
    // Example: "XX-XX-12-34-56-78" matches "AA-BB-12-34-56-78" because both are compared from
    // "12-34-56-78" onward, ignoring case.
    constexpr std::size_t kKnownFrom = 6;
    if (!hidAddress.empty() && hidAddress[0] == 'X') {
        if (hidAddress.size() <= kKnownFrom || paired.size() <= kKnownFrom) {
            return false;
        }
        return strcasecmp(hidAddress.c_str() + kKnownFrom, paired.c_str() + kKnownFrom) == 0;
    }
    return strcasecmp(hidAddress.c_str(), paired.c_str()) == 0;
}

} // namespace macos_device_detail

// Finds the paired system device whose address matches the node's, using the partial match for
// location-built addresses. Returns nullptr if there is no address or no match.
platform::bluetooth::DeviceRef MacOSDevice::staticBluetoothDeviceFromHidRef(const IOHIDDeviceRef& hid) {
    const std::string address = staticGetDeviceAddressProperty(hid);
    if (!address.empty()) {
        for (const auto& device : platform::bluetooth::BluetoothStack::currentPairedDevices()) {
            if (macos_device_detail::same_bluetooth_address(address, device->addressString())) {
                DEVIO_TRACE(macos_device_detail::kTag, kInfo,
                            "MacOSDevice::staticBluetoothDeviceFromHidRef(hidref = %p) succeeded: found "
                            "IOBluetoothDevice",
                            static_cast<void*>(hid.get()));
                return device;
            }
        }
    }
    DEVIO_TRACE(macos_device_detail::kTag, kWarning,
                "MacOSDevice::staticBluetoothDeviceFromHidRef(hidref = %p) failed! No device address",
                static_cast<void*>(hid.get()));
    return nullptr;
}

// A missing device counts as paired. Otherwise the device's own flag and the presence of its exact
// address in the paired list are both checked; either one is enough, and a disagreement is traced.
bool MacOSDevice::isPaired(const platform::bluetooth::DeviceRef& device) {
    if (!device) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "null btdev, treating as paired");
        return true;
    }
    const bool flag = device->isPaired();
    const std::string address = device->addressString();
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "IOBluetoothDevice dev %p isPaired=%d, addressString=%s",
                static_cast<void*>(device.get()), flag, address.c_str());
    if (address.empty()) {
        return flag;
    }
    bool listed = false;
    // Unlike same_bluetooth_address, this compares exactly, letter case included.
    for (const auto& paired : platform::bluetooth::BluetoothStack::currentPairedDevices()) {
        if (paired->addressString() == address) {
            DEVIO_TRACE(macos_device_detail::kTag, kInfo,
                        "IOBluetoothDevice found dev %p addr in paired list as dev %p",
                        static_cast<void*>(device.get()), static_cast<void*>(paired.get()));
            listed = true;
            break;
        }
    }
    if (flag != listed) {
        DEVIO_TRACE(macos_device_detail::kTag, kWarning,
                    "IOBluetoothDevice isPaired=%d disagrees with pairedDevices=%d, treating as paired", flag,
                    listed);
    } else {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "results from isPaired and pairedDevices agree");
    }
    return flag || listed;
}

// Binds a classic Bluetooth device that the bus found before any node exists. The address becomes
// the path, the given pid and the device's name replace the node's, and connect and disconnect
// notices are registered. The assert allows this once per device.
void MacOSDevice::setBluetoothDeviceObject(const platform::bluetooth::DeviceRef& device, int pid, bool isBle) {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p (pid was %04x)", pid, handle(),
                this->pid());
    {
        std::lock_guard lock(m_bluetoothMutex);
        xAssert(m_blueToothDevice == nullptr, "m_blueToothDevice == nil", __FILE__, __LINE__);
        m_blueToothDevice = device;
    }
    const std::string address = device ? device->addressString() : std::string();
    DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                "MacOSDevice::setBluetoothDeviceObject() - BT address = %s, pid = 0x%04x", address.c_str(),
                pid);
    const std::string name = device ? device->name() : std::string();
    if (name.empty()) {
        DEVIO_TRACE(
            macos_device_detail::kTag, kInfo,
            "MacOSDevice::setBluetoothDeviceObject() - Empty device name (address = %s, pid = 0x%04x)",
            address.c_str(), pid);
    }
    {
        std::lock_guard lock(m_handleMutex);
        m_btAddress = address;
        m_path = macos_device_detail::kBluetoothPathPrefix + address;
    }
    bindingDone(name, pid, isBle);
    setupBTNotifications();
    DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                "MacOSDevice::setBluetoothDeviceObject() - service path = %s", path().c_str());
}

// The bound device's identity stands in for the properties of a HID node it does not have yet.
void MacOSDevice::bindingDone(const std::string& name, int pid, bool isBle) {
    {
        std::lock_guard lock(m_bluetoothMutex);
        if (!name.empty()) {
            m_name = name;
        }
    }
    std::lock_guard lock(m_handleMutex);
    // Copy, modify and swap under m_handleMutex keeps the other fields of the current snapshot;
    // isBleTransport can only be raised here, never cleared.
    auto props = std::make_shared<HidProps>(*m_props);
    props->pid = static_cast<std::uint32_t>(pid);
    props->isBluetooth = true;
    props->isBleTransport = props->isBleTransport || isBle;
    m_props = std::move(props);
}

// Binds an LE peripheral: open then starts no read thread, connected_hw follows the peripheral's
// state, and the path becomes the peripheral identifier. The assert allows this once per device.
void MacOSDevice::setBleDeviceObject(const std::shared_ptr<platform::bluetooth::CBPeripheral>& peripheral, int pid,
                                     std::string serial) {
    {
        std::lock_guard lock(m_bluetoothMutex);
        xAssert(m_bleDevice == nullptr, "m_bleDevice == nil", __FILE__, __LINE__);
        m_bleDevice = peripheral;
        if (peripheral && !peripheral->name().empty()) {
            m_name = peripheral->name();
        }
    }
    std::lock_guard lock(m_handleMutex);
    auto props = std::make_shared<HidProps>(*m_props);
    props->pid = static_cast<std::uint32_t>(pid);
    props->serialNumber = std::move(serial);
    // The only collection an LE device has: its writes use the long report.
    props->hasLongCollection = true;
    props->isBleTransport = true;
    m_props = std::move(props);
    m_path = peripheral ? peripheral->identifier() : std::string();
}

std::shared_ptr<platform::bluetooth::CBPeripheral> MacOSDevice::bleDevice() {
    std::lock_guard lock(m_bluetoothMutex);
    return m_bleDevice;
}

std::string MacOSDevice::serialNumber() {
    return props()->serialNumber;
}

// Creates the forwarder and registers the stack's notices once per bound classic device. The
// callbacks capture the forwarder weakly, so notices arriving after destruction do nothing. The
// forwarder is made even without a stack, which still lets setupPollTimer arm.
void MacOSDevice::setupBTNotifications() {
    std::lock_guard lock(m_bluetoothMutex);
    if (!m_blueToothDevice || m_connectNotification) {
        return;
    }
    m_forwarder = std::make_shared<BluetoothNotificationForwarder>();
    m_forwarder->setNotificationSink(std::weak_ptr<MacOSDevice>(weak_from_this()));
    const auto stack = platform::bluetooth::BluetoothStack::current();
    if (!stack) {
        return; // the program is ending: no notices come any more
    }
    std::weak_ptr<BluetoothNotificationForwarder> forwarder = m_forwarder;
    m_connectNotification = stack->registerForConnectNotifications([forwarder](const auto& device) {
        if (const auto target = forwarder.lock()) {
            target->onBTConnected(device);
        }
    });
    // Disconnects are followed only for this device, while connect notices arrive for every device
    // (see onBTConnected).
    m_disconnectNotification = stack->registerForDisconnectNotification(m_blueToothDevice, [forwarder](const auto& device) {
        if (const auto target = forwarder.lock()) {
            target->onBTDisconnected(device);
        }
    });
}

// Any connection makes every bound device check its own state; only real changes are announced.
void MacOSDevice::onBTConnected(const platform::bluetooth::DeviceRef&) {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), handle());
    // Hands the check to the device's executor, so checkConnection and its announcements run on
    // the internal job queue rather than in the Bluetooth callback.
    m_executor.run_impl([this] { checkConnection(); }, "MacOSDevice::onBTConnected").ignore();
}

void MacOSDevice::onBTDisconnected(const platform::bluetooth::DeviceRef&) {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), handle());
    m_executor.run_impl([this] { checkConnection(); }, "MacOSDevice::onBTDisconnected").ignore();
}

void MacOSDevice::refreshBTState() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid=%04x name=%s", pid(), name().c_str());
    // Schedules a pairing check through the poll timer rather than checking at once.
    setupPollTimer();
}

// At most one check is pending: the next refresh arms a new timer once this one has run.
void MacOSDevice::setupPollTimer() {
    std::lock_guard lock(m_bluetoothMutex);
    if (!m_forwarder) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "no notification forwarder");
        return;
    }
    if (m_pollTimer) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "timer already exists");
        return;
    }
    // The timer goes on the caller's run loop, which is remembered weakly so closePollTimer can
    // cancel it on that same loop later.
    const CFRunLoopRef loop = CFRunLoopGetCurrent();
    if (!loop) {
        DEVIO_TRACE(macos_device_detail::kTag, kError, "could not create poll timer!");
        return;
    }
    std::weak_ptr<BluetoothNotificationForwarder> forwarder = m_forwarder;
    // Zero delay and zero interval are passed to the run loop's add_timer; the handler closes the
    // timer itself once its check has run.
    m_pollTimer = loop->add_timer(std::chrono::milliseconds(0), std::chrono::milliseconds(0), [forwarder] {
        if (const auto target = forwarder.lock()) {
            target->onPollTimer();
        }
    });
    m_pollTimerLoop = loop;
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "timer was set up");
}

// On the executor, a bound device that isPaired no longer finds paired is reported to the bus as
// removed. Whatever the outcome, the timer is closed afterwards so the next refresh can arm a new
// one.
void MacOSDevice::onPolltimer() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), handle());
    m_executor
        .run_impl(
            [this] {
                platform::bluetooth::DeviceRef device;
                {
                    std::lock_guard lock(m_bluetoothMutex);
                    device = m_blueToothDevice;
                }
                if (!device) {
                    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "not bluetooth device");
                } else if (isPaired(device)) {
                    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "still paired");
                } else if (const auto bus = m_bus.lock()) {
                    DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                                "  -- device has been unpaired... removing it!");
                    bus->deviceWasRemoved(weak_from_this());
                }
                closePollTimer();
            },
            "MacOSDevice::onPolltimer")
        .ignore();
}

void MacOSDevice::closePollTimer() {
    std::lock_guard lock(m_bluetoothMutex);
    if (!m_pollTimer) {
        return;
    }
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid=%04x", static_cast<int>(m_props ? m_props->pid : 0));
    if (const auto loop = m_pollTimerLoop.lock()) {
        loop->cancel_timer(*m_pollTimer);
    }
    m_pollTimer.reset();
    m_pollTimerLoop.reset();
}

// Rebuilds an LE payload into a long HID++ report by prefixing the long id and 0xFF, so it follows
// the same input path as node reports. Example: a 5-byte payload becomes 7 bytes {long id, 0xFF,
// p0..p4}. A negative length, a null payload with data, or more than kLongSize - 2 bytes is
// dropped.
void MacOSDevice::onBleppReport(const std::uint8_t* payload, int length) {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "MacOSDevice::onBleppReport length=%d", length);
    constexpr int kMaxPayload = static_cast<int>(macos_device_detail::kLongSize) - 2;
    if (length > kMaxPayload || length < 0 || (length > 0 && payload == nullptr)) {
        DEVIO_TRACE(macos_device_detail::kTag, kError, "blepp report too long");
        return;
    }
    std::vector<std::uint8_t> report{macos_device_detail::kLongReportId, 0xFF};
    report.insert(report.end(), payload, payload + length);
    // Sends at most one diagnostic event per device: the load skips the manager lookup once an
    // event was sent, and exchange(true) lets only one concurrent caller send it. payload[0] is
    // read only when length > 0.
    if (!m_bleppEventReported.load() && length > 0) {
        if (const auto manager = m_manager.lock(); manager && !m_bleppEventReported.exchange(true)) {
            constexpr int kSeverity = 3;
            constexpr int kCategory = 0;
            manager->sentry_event(static_cast<IDeviceManager::SentryEvent::Severity>(kSeverity),
                                  static_cast<IDeviceManager::SentryEvent::Category>(kCategory),
                                  "device pid 0x" + to_hex(static_cast<unsigned>(pid()), 4) +
                                      " received blepp event on feature index 0x" + to_hex(payload[0], 2),
                                  false);
        }
    }
    onInputReport(report.data(), static_cast<CFIndex>(report.size()));
}

bool MacOSDevice::isBluetoothDevice() {
    return props()->isBluetooth;
}

std::string MacOSDevice::getBTAddress() {
    std::lock_guard lock(m_handleMutex);
    return m_btAddress;
}

// False for a non-Bluetooth device; otherwise isPaired decides, which treats a device without a
// bound system object as paired.
bool MacOSDevice::isPairedBluetoothDevice() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "testing pid 0x%04x", pid());
    if (!isBluetoothDevice()) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "not a bluetooth device");
        return false;
    }
    platform::bluetooth::DeviceRef device;
    {
        std::lock_guard lock(m_bluetoothMutex);
        device = m_blueToothDevice;
    }
    return isPaired(device);
}

// True when the node's service path contains kMakersBluetoothDriver; connected_hw reports such a
// node as not connected.
bool MacOSDevice::isDriverSupportedBTDevice() {
    const auto hid = hidHandle();
    if (!hid) {
        return false;
    }
    const io_service_t service = IOHIDDeviceGetService(hid);
    if (service == 0) {
        return false;
    }
    char buffer[kIORegistryPathSize] = {};
    if (IORegistryEntryGetPath(service, kIOServicePlane, buffer) != KERN_SUCCESS ||
        std::string(buffer).find(macos_device_detail::kMakersBluetoothDriver) == std::string::npos) {
        return false;
    }
    DEVIO_TRACE(macos_device_detail::kTag, kInfo,
                "Device with service: %s is handled by our Bluetooth HID driver. If you want this device "
                "supported in devio, please unload the driver.",
                buffer);
    return true;
}

// --- handle management ------------------------------------------------------------------------

void MacOSDevice::setHandle(IOHIDDeviceRef hid) {
    // Attaches a node that (re)appeared. If it differs from the node held, the old node's read
    // thread is stopped first. Then the new node is retained, the snapshot rebuilt and the
    // connection rechecked, while an already set path is kept.
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), static_cast<void*>(hid.get()));
    const auto held = hidHandle();
    if (held && held != hid) {
        DEVIO_TRACE(macos_device_detail::kTag, kError,
                    "  -- stale handle (%p), meaning we are likely getting a mismatched arrival",
                    static_cast<void*>(held.get()));
        close();
    } else if (held) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug, "  -- existing device already has this handle (%p)",
                    static_cast<void*>(held.get()));
    }
    {
        std::lock_guard lock(m_handleMutex);
        m_hidDeviceRef = hid ? std::static_pointer_cast<IOHIDDevice>(CFRetain(hid)) : nullptr;
    }
    // A read thread keeps the buffer it was opened with; the new sizes serve the next open.
    getHidProperties();
    storeServicePath();
    checkConnection();
}

bool MacOSDevice::isRef(const IOHIDDeviceRef& hid) {
    // A null argument never matches, even when no node is held.
    return hid && hidHandle() == hid;
}

// Drops the node. The following check then sees no handle and, for a non-LE device, announces a
// disconnect if the device was connected.
void MacOSDevice::invalidateHandle() {
    {
        std::lock_guard lock(m_handleMutex);
        m_hidDeviceRef.reset();
    }
    checkConnection();
}

void* MacOSDevice::handle() {
    return hidHandle().get();
}

void MacOSDevice::onNodeChanged() {
    // Three cases. After a successful open, only the state is rechecked. During access recovery,
    // the reopen or ping is tried at once. Otherwise a reopen of a node whose last open failed is
    // queued on the executor, which checks again that it is still needed.
    if (m_lastOpenResult.load() == kIOReturnSuccess) {
        checkConnection();
        return;
    }
    if (m_accessDenied.load() != 0) {
        // Recovering: try now rather than at the next tick.
        reopenOrPing();
        return;
    }
    m_executor
        .run_impl(
            [this] {
                const auto hid = hidHandle();
                if (!hid || m_lastOpenResult.load() == kIOReturnSuccess) {
                    return;
                }
                DEVIO_TRACE(macos_device_detail::kTag, kInfo,
                            "last open result was 0x%x, trying to open again", m_lastOpenResult.load());
                // The new open result replaces the old one before the check, so a success lets
                // write and onNodeChanged treat the node as open again.
                m_lastOpenResult.exchange(IOHIDDeviceOpen(hid, kIOHIDOptionsTypeNone));
                checkConnection();
            },
            "MacOSDevice::onNodeChanged")
        .ignore();
}

void MacOSDevice::onPowerChange(bool standBy) {
    DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                "MacOSDevice::onPowerChange(standBy: %d) - hidDeviceRef = %p", standBy, handle());
}

// --- opening and reading ----------------------------------------------------------------------

bool MacOSDevice::open() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), handle());
    // LE devices have no read thread; their reports arrive through onBleppReport. For the rest,
    // m_openMutex keeps open and close apart, and an existing reader means the node is already
    // open.
    if (bleDevice()) {
        return true;
    }
    std::lock_guard lock(m_openMutex);
    const auto hid = hidHandle();
    if (hid && m_reader) {
        return true;
    }
    if (!hid) {
        // A bound Bluetooth device whose node is gone still opens successfully, so subscribers
        // stay attached until the node returns.
        if (!getBTAddress().empty()) {
            DEVIO_TRACE(macos_device_detail::kTag, kDebug, "disconnected bluetooth device open succeeding");
            return true;
        }
        DEVIO_TRACE(macos_device_detail::kTag, kError, "m_hidDeviceRef is NULL");
        ErrorStatus(ErrorCode::Failure).extract();
        return false;
    }
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::open(hidDeviceRef = %p) begin...",
                static_cast<void*>(hid.get()));
    bindBluetoothOfNode(hid);
    if (isDriverSupportedBTDevice()) {
        DEVIO_TRACE(
            macos_device_detail::kTag, kInfo,
            "  -- device is currently handled by the Kestrane Bluetooth HID driver. We cannot write to "
            "this device.");
    }
    // An open failure does not make open return false: startReadThread records it in
    // m_lastOpenResult for the recovery and onNodeChanged paths.
    startReadThread(hid);
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::open(hidDeviceRef = %p) ...end",
                static_cast<void*>(hid.get()));
    return true;
}

// A Bluetooth node learns its paired device (name, address) and teaches the bus's cache its product id.
void MacOSDevice::bindBluetoothOfNode(const IOHIDDeviceRef& hid) {
    if (!isBluetoothDevice()) {
        return;
    }
    platform::bluetooth::DeviceRef device;
    {
        std::lock_guard lock(m_bluetoothMutex);
        device = m_blueToothDevice;
    }
    if (!device) {
        device = staticBluetoothDeviceFromHidRef(hid);
        if (device) {
            const std::string address = device->addressString();
            DEVIO_TRACE(macos_device_detail::kTag, kDebug, "  -- setting BT device address to: %s",
                        address.c_str());
            // Both locks are taken together with deadlock avoidance, so the device and its address
            // are updated as one.
            std::scoped_lock lock(m_bluetoothMutex, m_handleMutex);
            m_blueToothDevice = device;
            m_btAddress = address;
        } else {
            DEVIO_TRACE(macos_device_detail::kTag, kWarning,
                        "Failed to retrieve IOBluetoothDevice, fetching device address");
            // Without a system device, only the address is kept, which may be the location-built
            // form.
            const std::string address = staticGetDeviceAddressProperty(hid);
            std::lock_guard lock(m_handleMutex);
            m_btAddress = address;
        }
    }
    if (!device) {
        return;
    }
    {
        std::lock_guard lock(m_bluetoothMutex);
        if (m_name.empty()) {
            m_name = device->name();
        }
    }
    // The bus's cache is keyed by the address stored just above.
    if (const auto bus = m_bus.lock()) {
        bus->cachePid(getBTAddress().c_str(), pid());
    }
    setupBTNotifications();
}

// Starts the thread and blocks until the thread has tried to open the node. The open result is
// only recorded, with permissions traced on failure, so the return value is always true and
// m_ready becomes true even after a failed open.
bool MacOSDevice::startReadThread(const IOHIDDeviceRef& hid) {
    auto reader = std::make_shared<Reader>();
    reader->hid = hid;
    // Buffer sized from the snapshot at this moment; IOKit writes reports into it for the thread's
    // whole life.
    reader->buffer.assign(props()->inputReportSize, 0);
    reader->owner = this;
    m_reader = reader;
    m_thread = std::thread(&MacOSDevice::readThread, reader);
    m_readThreadId = m_thread.get_id();
    IOReturn openResult = kIOReturnSuccess;
    {
        std::unique_lock lock(reader->mutex);
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "  -- waiting for MacOSDevice thread (hidDeviceRef = %p) to be ready...",
                    static_cast<void*>(hid.get()));
        reader->changed.wait(lock, [&] { return reader->ready; });
        openResult = reader->openResult;
    }
    m_lastOpenResult.exchange(openResult);
    m_ready = true;
    if (openResult != kIOReturnSuccess) {
        DEVIO_TRACE(macos_device_detail::kTag, kError,
                    " -- IOHIDDeviceOpen(hidDeviceRef = %p) failed! Return code: %0x",
                    static_cast<void*>(hid.get()), openResult);
        checkHidPermission();
    }
    return true;
}

// Runs on its own thread. It opens the node, schedules it on this thread's run loop, registers the
// callback with the Reader as context, and signals startReadThread. It then runs the loop until
// stopReadThread stops it; afterwards the callback is unregistered first, then the node is
// unscheduled and closed.
void MacOSDevice::readThread(std::shared_ptr<Reader> reader) {
    tl_must_not_block = true;
    MacOSAbstractionLayer layer;
    const CFRunLoopRef loop = layer.CFRunLoopGetCurrent();
    const IOReturn openResult = layer.IOHIDDeviceOpen(reader->hid, kIOHIDOptionsTypeNone);
    layer.IOHIDDeviceScheduleWithRunLoop(reader->hid, loop, kCFRunLoopDefaultMode);
    layer.IOHIDDeviceRegisterInputReportCallback(reader->hid, reader->buffer.data(),
                                                 static_cast<CFIndex>(reader->buffer.size()),
                                                 &MacOSDevice::deviceReportCallback, reader.get());
    {
        std::lock_guard lock(reader->mutex);
        reader->loop = loop;
        reader->openResult = openResult;
        reader->ready = true;
    }
    // Notified after the lock is released, so the waiting startReadThread can take it at once.
    reader->changed.notify_all();
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "device (IOHIDDeviceRef = %p) is ready",
                static_cast<void*>(reader->hid.get()));

    layer.CFRunLoopRun();

    layer.IOHIDDeviceRegisterInputReportCallback(reader->hid, reader->buffer.data(),
                                                 static_cast<CFIndex>(reader->buffer.size()), nullptr, nullptr);
    layer.IOHIDDeviceUnscheduleFromRunLoop(reader->hid, loop, kCFRunLoopDefaultMode);
    layer.IOHIDDeviceClose(reader->hid, kIOHIDOptionsTypeNone);
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::onDeviceThread (hidDeviceRef = %p) ending",
                static_cast<void*>(reader->hid.get()));
}

// IOKit input callback on the read thread. The context is the Reader rather than the device, so a
// detached thread whose owner was cleared drops reports, and only input reports are passed on.
void MacOSDevice::deviceReportCallback(void* context, IOReturn, void*, IOHIDReportType type, std::uint32_t,
                                       std::uint8_t* report, CFIndex length) {
    auto* reader = static_cast<Reader*>(context);
    if (reader == nullptr || type != kIOHIDReportTypeInput) {
        return;
    }
    MacOSDevice* owner = reader->owner.load();
    // Held for the call: a handler dropping the last reference destroys the device here, after it.
    const auto self = owner ? owner->weak_from_this().lock() : nullptr;
    if (self) {
        self->onInputReport(report, length);
    }
}

// Handles one input report. A possibly cut copy is traced and monitored, and non-HID++ report ids
// are dropped unless the device is Verpp. Audio-chip events are diverted, the arrival time is
// stamped for lastResponseTimeMs, and the whole report goes to Read subscribers.
void MacOSDevice::onInputReport(const std::uint8_t* report, CFIndex length) {
    const auto p = props();
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    // Called once per report, so a matching report spends the sensitive mark here.
    const bool sensitive = answers_sensitive_write(report, shown_size(report, size));
    const std::string shown = shown_input(report, length, sensitive);
    if (!shown.empty()) {
        DEVIO_TRACE(macos_device_detail::kTag, kVerbose, "-hid- 0x%x [R]: %s", p->pid, shown.c_str());
    }
    // Example: a keyboard report with id 1 is traced (cut) but not forwarded, while the short,
    // long and very-long HID++ ids pass.
    if (p->featureProtocol != FeatureProtocol::Verpp && size > 0 &&
        report[0] != macos_device_detail::kShortReportId && report[0] != macos_device_detail::kLongReportId &&
        report[0] != macos_device_detail::kVeryLongReportId) {
        return;
    }
    // The traffic monitor's copy is cut as the trace is; the readers get the whole report.
    std::vector<Byte> copy(report, report + size);
    const std::vector<Byte> monitored(report, report + shown_size(report, size));
    Producer<IIHardwareDevice::Write>::produce(
        [traffic = device_internal::shown_bytes(monitored, sensitive)](IIHardwareDevice::Write* target) {
            target->onTrafficRead(traffic, ErrorCode::Success, 0);
        },
        "MacOSDevice::Write::onTrafficRead");
    if (p->featureProtocol == FeatureProtocol::Verpp &&
        p->verrinDevice.chipset == macos_device_detail::kAudioChipset) {
        if (size >= macos_device_detail::kChipEventMinSize &&
            copy[0] == macos_device_detail::kChipEventReportId) {
            avnera_handle_mac_event(copy);
            return;
        }
    } else if (p->featureProtocol == FeatureProtocol::Verpp) {
        // Non-audio Verpp reports get a 0x00 in front, the byte position padded_for_collection
        // removes from their writes. onRead still receives size, the received length.
        copy.insert(copy.begin(), 0x00);
    }
    // Arrival time in m_clock nanoseconds, compared with m_commandTime in lastResponseTimeMs.
    m_lastInputTime = mach_absolute_time();
    Producer<IIHardwareDevice::Read>::produce(
        [copy = std::move(copy), size](IIHardwareDevice::Read* target) {
            target->onRead(copy, 0, static_cast<unsigned int>(size));
        },
        "MacOSDevice::Read::onRead");
}

// Keyboards show only their report id, mice nothing, and the answer to a sensitive request its header.
// A receiver's pass-key report carries the key a user types: traces and monitor copies see only
// its first four bytes.
std::size_t MacOSDevice::shown_size(const std::uint8_t* report, std::size_t size) {
    // report[2] is read only when more than four bytes exist. Example: an 11-byte report with 0x4D
    // at index 2 shows 4 bytes when it comes from a pid that ReceiverTable knows as a USB
    // receiver; from another device it shows all 11.
    if (size > macos_device_detail::kShownOfPassKey && report[2] == macos_device_detail::kPassKeyDisplay &&
        ReceiverTable::slots(BusType::Usb, pid())) {
        return macos_device_detail::kShownOfPassKey;
    }
    return size;
}

// The answer to the last sensitive write carries its header; once seen, the mark is spent.
bool MacOSDevice::answers_sensitive_write(const std::uint8_t* report, std::size_t size) {
    // Example: after a sensitive write {id, 0x01, 0x0A, 0x2B, ...}, the first report whose bytes 1
    // to 3 are 01 0A 2B counts as sensitive and clears the mark. Later identical replies are shown
    // in full.
    if (size < hidpp::kHeaderSize) {
        return false;
    }
    std::lock_guard lock(m_sensitiveMutex);
    if (m_sensitiveHeader && std::equal(m_sensitiveHeader->begin(), m_sensitiveHeader->end(), report + 1)) {
        m_sensitiveHeader.reset();
        return true;
    }
    return false;
}

std::string MacOSDevice::shown_input(const std::uint8_t* report, CFIndex length, bool sensitive) {
    const std::size_t size = shown_size(report, length > 0 ? static_cast<std::size_t>(length) : 0);
    // Returns empty when logging is off or for mouse reports, and the caller then traces nothing.
    // A sensitive answer shows its first hidpp::kHeaderSize bytes, and a keyboard report goes
    // through redact from kShownKeyboardDigits onward. An empty report becomes a single space so
    // it is still traced.
    if (!GetLoggingEnabled() || (size > 0 && report[0] == macos_device_detail::kMouseReportId)) {
        return {};
    }
    if (sensitive) {
        return hex_bytes_lowercase(report, hidpp::kHeaderSize);
    }
    const std::string text = hex_bytes_lowercase(report, size);
    if (size > 0 && report[0] == macos_device_detail::kKeyboardReportId) {
        return redact(text, macos_device_detail::kShownKeyboardDigits, text.size());
    }
    return text.empty() ? std::string(" ") : text;
}

void MacOSDevice::remember_sensitive_write(const std::vector<Byte>& buffer) {
    std::lock_guard lock(m_sensitiveMutex);
    // Keeps bytes 1 to 3 of the outgoing report. Only one write is remembered: a new sensitive
    // write replaces one whose answer has not come yet.
    m_sensitiveHeader = std::array<Byte, 3>{buffer[1], buffer[2], buffer[3]};
}

bool MacOSDevice::onReadThread() const {
    // Compares with the id stored at thread start and reset at stop, so the result is false when
    // no reader runs.
    return m_readThreadId.load() == std::this_thread::get_id();
}

void MacOSDevice::on_subscribe(IIHardwareDevice::Read*) {
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::on_subscribe(dev = 0x%x).", pid());
    // The first Read subscriber opens the node lazily when it is not ready; each Read unsubscribe
    // closes it.
    if (!m_ready) {
        open();
    }
}

void MacOSDevice::on_unsubscribe(IIHardwareDevice::Read*) {
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::on_unsubscribe(dev = 0x%x).", pid());
    close();
}

void MacOSDevice::on_subscribe(IIHardwareDevice::Connect*) {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "Connect enter");
    if (isAudioChipDongle()) {
        // Clearing the flag makes avnera_enable_notifications write the notification switch
        // without reading it first.
        m_avneraNotificationsEnabled = false;
        avnera_enable_notifications();
    }
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "Connect exit");
}

void MacOSDevice::close() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), handle());
    // Takes m_openMutex so close cannot interleave with open; stopReadThread does nothing when no
    // reader exists.
    std::lock_guard lock(m_openMutex);
    stopReadThread();
}

// Stops the loop so readThread returns from CFRunLoopRun and closes the node; the caller holds
// m_openMutex. A thread cannot join itself, so when called on the read thread, that thread is
// detached and cut off from this object instead.
void MacOSDevice::stopReadThread() {
    if (!m_reader) {
        return;
    }
    CFRunLoopRef loop;
    {
        std::lock_guard lock(m_reader->mutex);
        loop = m_reader->loop;
    }
    if (loop) {
        CFRunLoopStop(loop);
    } else {
        DEVIO_TRACE(macos_device_detail::kTag, kError,
                    "MacOSDevice::close(hidDeviceRef = %p) - m_threadRunLoopRef is NULL!", handle());
    }
    if (onReadThread()) {
        // Closed from a report's handler, perhaps while being destroyed: the thread finishes alone
        // and no longer calls into this object.
        m_reader->owner = nullptr;
        m_thread.detach();
    } else if (m_thread.joinable()) {
        m_thread.join();
    }
    // After the reset the next open starts a fresh thread, and m_lastOpenResult returns to success
    // so a stale failure no longer drives onNodeChanged or recovery.
    m_reader.reset();
    m_readThreadId = std::thread::id();
    m_ready = false;
    m_lastOpenResult.exchange(kIOReturnSuccess);
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "MacOSDevice::close(hidDeviceRef = %p) thread deleted",
                handle());
}

// --- accessors --------------------------------------------------------------------------------

std::shared_ptr<IHardwareBus> MacOSDevice::bus() {
    return m_bus.lock();
}

std::string MacOSDevice::path() {
    std::lock_guard lock(m_handleMutex);
    return m_path;
}

int MacOSDevice::pid() {
    return static_cast<int>(props()->pid);
}

std::string MacOSDevice::name() {
    {
        std::lock_guard lock(m_bluetoothMutex);
        if (!m_name.empty()) {
            return m_name;
        }
    }
    return props()->product;
}

future<std::string> MacOSDevice::name_async() {
    return make_ready_future(name());
}

BusType MacOSDevice::bus_type() {
    const auto p = props();
    // LE is tested first because bindingDone marks an LE device as Bluetooth too, so the order
    // decides the answer.
    if (p->isBleTransport) {
        return BusType::Ble;
    }
    return p->isBluetooth ? BusType::Bluetooth : BusType::Usb;
}

int MacOSDevice::bus_port() {
    // Port 1 for classic Bluetooth, 0 for USB and LE.
    return bus_type() == BusType::Bluetooth ? 1 : 0;
}

FeatureProtocol MacOSDevice::feature_protocol() {
    return props()->featureProtocol;
}

// The reset's own outcome is traced only: the process-wide reset limit counts the attempt.
bool MacOSDevice::hardware_reset() {
    if (!isAudioChipDongle()) {
        return false;
    }
    const bool reset = avnera_send_command(
        macos_device_detail::kChipMemoryCommand, macos_device_detail::kChipStore,
        macos_device_detail::kChipResetAddress, macos_device_detail::kChipResetValue, nullptr);
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "result: %s", reset ? "success" : "failure");
    return true;
}

bool MacOSDevice::isAudioChipDongle() {
    return props()->verrinDevice.chipset == macos_device_detail::kAudioChipset;
}

bool MacOSDevice::connected() {
    // While exclusive-access recovery is active (m_accessDenied nonzero), the device reads as
    // disconnected whatever the hardware says.
    if (m_accessDenied.load() != 0) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "not connected due to exclude access recovery mode");
        return false;
    }
    return connected_hw();
}

// Hardware view. An LE peripheral counts by its state and a node by its existence. The audio
// dongle counts by asking the chip after opening it, and a node owned by the named Bluetooth
// driver counts as disconnected.
bool MacOSDevice::connected_hw() {
    if (const auto peripheral = bleDevice()) {
        return peripheral->state() == platform::bluetooth::kPeripheralConnected;
    }
    if (!hidHandle()) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x not connected due to nil hidDeviceRef",
                    pid());
        return false;
    }
    if (isAudioChipDongle()) {
        if (!open()) {
            DEVIO_TRACE(macos_device_detail::kTag, kInfo, "exit (false, open failed)");
            return false;
        }
        // m_avneraNotification is nonzero only inside avnera_handle_mac_event's job for a nonzero
        // link value, so any other check also makes sure notifications are on.
        if (m_avneraNotification.load() == 0) {
            avnera_enable_notifications();
        }
        return avnera_check_connected();
    }
    if (isDriverSupportedBTDevice()) {
        DEVIO_TRACE(
            macos_device_detail::kTag, kInfo,
            "Reporting device %04x as not connected since the Kestrane driver is currently loaded for "
            "this device",
            pid());
        return false;
    }
    return true;
}

std::pair<int, int> MacOSDevice::denied() {
    // The first value is the stored denial code (0 outside recovery), the second the last open
    // result.
    return {static_cast<int>(m_accessDenied.load()), static_cast<int>(m_lastOpenResult.load())};
}

// Diagnostics only: traces the input-monitoring and post-event access answers and which app holds
// secure input, and changes no state.
void MacOSDevice::checkHidPermission() {
    const auto hid = hidHandle();
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "Checking Input Monitoring State");
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "-- IOHIDCheckAccess(kIOHIDRequestTypeListenEvent) is %s",
                macos_device_detail::access_answer(
                    MacOSAbstractionLayerImpl::IOHIDCheckAccess(hid, macos_device_detail::kListenEvent)));
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "-- IOHIDCheckAccess(kIOHIDRequestTypePostEvent) is %s",
                macos_device_detail::access_answer(
                    MacOSAbstractionLayerImpl::IOHIDCheckAccess(hid, macos_device_detail::kPostEvent)));
    const std::string holder = secure_input_app();
    if (holder.empty()) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "Secure input not enabled");
    } else {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "Secure input enabled by: %s", holder.c_str());
    }
}

// --- writing ----------------------------------------------------------------------------------

std::optional<std::vector<Byte>> MacOSDevice::padded_for_collection(const HidProps& props, std::vector<Byte> report) {
    // Picks the smallest collection the device has that fits, writes its report id over byte 0 and
    // zero-pads to its size; write rejects an empty report before this. Example: a 5-byte report
    // on a device with short and long collections becomes kShortSize bytes with the short id. On a
    // non-audio Verpp device a 30-byte report loses byte 0 and its 29 bytes are padded to
    // veryLongSize. Returns nullopt when nothing fits.
    std::size_t size = 0;
    if (props.hasShortCollection && report.size() <= macos_device_detail::kShortSize) {
        report[0] = macos_device_detail::kShortReportId;
        size = macos_device_detail::kShortSize;
    } else if (props.hasLongCollection && report.size() <= macos_device_detail::kLongSize) {
        report[0] = macos_device_detail::kLongReportId;
        size = macos_device_detail::kLongSize;
    } else if (props.hasVeryLongCollection && report.size() <= props.veryLongSize) {
        report[0] = macos_device_detail::kVeryLongReportId;
        size = props.veryLongSize;
        if (props.featureProtocol == FeatureProtocol::Verpp) {
            if (props.verrinDevice.chipset == macos_device_detail::kAudioChipset) {
                report[0] = macos_device_detail::kAudioChipReportId;
            } else {
                report.erase(report.begin());
            }
        }
    } else {
        return std::nullopt;
    }
    report.resize(size, 0);
    return report;
}

future<void> MacOSDevice::write(std::vector<Byte> report, bool need_read) {
    // Checks in order: a usable path (an LE peripheral, or a node with a started read thread) and
    // non-empty data, then the last hardware state, then that a write awaiting a reply is not on
    // the read thread. It then registers with the LE part once, pads and announces the report, and
    // sends it through the LE part if that takes it, otherwise as an output report.
    const std::string devicePath = path();
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::write entry, dev=%s", devicePath.c_str());
    const auto hid = hidHandle();
    const bool lowEnergy = bleDevice() != nullptr;
    if (!(lowEnergy || (hid && m_ready)) || report.empty()) {
        // A bound Bluetooth device without a node reports NotConnected rather than a general
        // failure.
        if (!hid && !lowEnergy && !getBTAddress().empty()) {
            DEVIO_TRACE(macos_device_detail::kTag, kInfo, "bt device with no hidref, returning NotConnected");
            return record_and_fail(ErrorCode::NotConnected);
        }
        DEVIO_TRACE(macos_device_detail::kTag, kError, "MacOSDevice::write(hidDeviceRef = %p): ready = %d",
                    static_cast<void*>(hid.get()), m_ready.load());
        return record_and_fail(ErrorCode::Failure);
    }
    if (!m_lastHwConnected) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo,
                    "MacOSDevice::write(hidDeviceRef = %p): device is disconnected, returning NotConnected",
                    static_cast<void*>(hid.get()));
        return record_and_fail(ErrorCode::NotConnected);
    }
    // A write awaiting a reply would block the thread that delivers replies, so it is refused
    // there; LE writes are exempt from this check.
    if (need_read && !lowEnergy && onReadThread()) {
        DEVIO_TRACE(macos_device_detail::kTag, kError,
                    "MacOSDevice::write(hidDeviceRef = %p): cannot write on read thread!",
                    static_cast<void*>(hid.get()));
        return record_and_fail(ErrorCode::CannotPerformBlockingWriteOnReadThread);
    }
    if (!m_bleppChecked.exchange(true)) {
        registerWithBlepp();
    }
    const auto p = props();
    auto padded = padded_for_collection(*p, std::move(report));
    if (!padded) {
        DEVIO_TRACE(macos_device_detail::kTag, kError,
                    "MacOSDevice::write(hidDeviceRef = %p) data is bigger than largest output report size "
                    "(S%d/L%d/V%d))",
                    static_cast<void*>(hid.get()), p->hasShortCollection, p->hasLongCollection,
                    p->hasVeryLongCollection);
        return record_and_fail(ErrorCode::Failure);
    }
    std::vector<Byte> buffer = std::move(*padded);
    const bool sensitive = device_internal::sensitive_write_in_progress();
    // The copies of a sensitive write show only its header, as its trace does.
    const auto produceWritten = [this, written = device_internal::shown_bytes(buffer, sensitive)] {
        Producer<IIHardwareDevice::Write>::produce(
            [written](IIHardwareDevice::Write* target) { target->onWrite(written, ErrorCode::Success, 0); },
            "MacOSDevice::Write::onWrite");
    };
    produceWritten();
    // When dowrite returns true the LE part has taken the report; otherwise the write falls
    // through to the HID node.
    if (m_blepp && m_blepp->dowrite(shared_from_this(), buffer)) {
        produceWritten();
        return make_ready_future();
    }
    // Reached by an LE device the LE part did not take: without a node there is no other path.
    if (!hid) {
        Producer<IIHardwareDevice::Write>::produce(
            [](IIHardwareDevice::Write* target) { target->onWrite({}, ErrorCode::CannotOpenHandleToDevice, 0); },
            "MacOSDevice::Write::onWrite");
        DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::write exit, dev=%s", devicePath.c_str());
        return record_and_fail(ErrorCode::CannotOpenHandleToDevice);
    }

    if (sensitive) {
        remember_sensitive_write(buffer);
    }
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "-hid- 0x%x [W]: %s", p->pid,
                device_internal::shown_hex(buffer, sensitive).c_str());
    // Example: with skipReportId a 20-byte long report goes out as 19 bytes starting after the id,
    // while the id is still passed as the report-id argument.
    const std::size_t skip = p->skipReportId ? 1 : 0;
    const IOReturn result = IOHIDDeviceSetReport(hid, kIOHIDReportTypeOutput, buffer[0], buffer.data() + skip,
                                                 static_cast<CFIndex>(buffer.size() - skip));
    if (result != kIOReturnSuccess) {
        return write_failed(result);
    }
    // A successful write during recovery ends it. The flag is checked again under m_stateMutex so
    // that concurrent writers announce the restore only once.
    if (m_accessDenied.load() != 0) {
        std::lock_guard lock(m_stateMutex);
        if (m_accessDenied.load() != 0) {
            produceAccessRestored();
            stopBTExclusiveAccessRecoveryMode();
        }
    }
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::write exit, dev=%s", devicePath.c_str());
    return make_ready_future();
}

// An LE device, by its node's transport (or, without one, its product id), asks the LE part for its
// peripheral on its first write, so that the later writes can go over GATT.
void MacOSDevice::registerWithBlepp() {
    if (m_blepp && isLowEnergyByNode()) {
        m_blepp->addDevice(m_self);
    }
}

bool MacOSDevice::isLowEnergyByNode() {
    const std::string transport = getStringProperty(kIOHIDTransportKey);
    if (!transport.empty()) {
        return is_ble_transport(transport);
    }
    DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                "MacOSDevice::write(hidDeviceRef = %p): null transport, so using PID to detect if device "
                "type is BT",
                handle());
    // Falls back to is_bluetooth_pid on the node's product id when the node has no transport;
    // without a node the result is false.
    return hidHandle() && is_bluetooth_pid(getLongProperty(kIOHIDProductIDKey, 0));
}

// Turns an IOReturn into the error code of the failed future and of the Write event, by the
// handling classify_write_error picks. The reported system code is the write's own, except for a
// not-open exclusive-access failure after a failed open, which reports the open's code.
future<void> MacOSDevice::write_failed(IOReturn result) {
    DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                "WARNING: MacOSDevice::write(hidDeviceRef = %p) failed (IOReturn = 0x%x)", handle(), result);
    checkHidPermission();
    const HidWriteError error = classify_write_error(result);
    unsigned long sys = result;
    switch (error.handling) {
    case HidWriteError::Handling::Spurious:
        DEVIO_TRACE(macos_device_detail::kTag, kWarning, "    (hidDeviceRef = %p) Spurious write error.",
                    handle());
        break;
    case HidWriteError::Handling::ExclusiveAccess: {
        if (result == kIOReturnNotOpen && m_lastOpenResult.load() != kIOReturnSuccess) {
            sys = m_lastOpenResult.load();
        }
        DEVIO_TRACE(macos_device_detail::kTag, kWarning,
                    "    (hidDeviceRef = %p) Exclusive Access write error.", handle());
        std::lock_guard lock(m_stateMutex);
        // Already in recovery: only the stored code changes, so denial is announced and the timer
        // started once per recovery episode.
        if (m_accessDenied.load() != 0) {
            m_accessDenied.exchange(result);
        } else {
            produceAccessDenied();
            startBTExclusiveAccessRecoveryMode(result);
        }
        break;
    }
    case HidWriteError::Handling::Unexpected:
        DEVIO_TRACE(macos_device_detail::kTag, kWarning,
                    "    (hidDeviceRef = %p, BT address = %s) unexpected write error 0x%x.", handle(),
                    getBTAddress().c_str(), result);
        report_unexpected_write_error(result);
        break;
    }
    const ErrorCode code = error.code;
    Producer<IIHardwareDevice::Write>::produce(
        [code, sys](IIHardwareDevice::Write* target) {
            target->onWrite({}, code, static_cast<unsigned int>(sys));
        },
        "MacOSDevice::Write::onWrite");
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::write exit, dev=%s", path().c_str());
    return record_and_fail({code, nullptr, sys});
}

void MacOSDevice::report_unexpected_write_error(IOReturn result) {
    const auto manager = m_manager.lock();
    if (!manager) {
        return;
    }
    {
        std::lock_guard lock(m_stateMutex);
        // Each distinct IOReturn is reported at most once per device: insert's second member is
        // false for a code already in the set.
        if (!m_reportedWriteErrors.insert(result).second) {
            return;
        }
    }
    constexpr int kSeverity = 3;
    constexpr int kCategory = 2;
    manager->sentry_event(static_cast<IDeviceManager::SentryEvent::Severity>(kSeverity),
                          static_cast<IDeviceManager::SentryEvent::Category>(kCategory),
                          "device pid 0x" + to_hex(static_cast<unsigned>(pid()), 4) + " write error 0x" +
                              to_hex(result, 8),
                          true);
}

// --- connection state and access recovery -----------------------------------------------------

void MacOSDevice::produceAccessDenied() {
    Producer<IIHardwareDevice::Connect>::produce([](IIHardwareDevice::Connect* target) { target->onAccessDenied(); },
                                                 "IHardwareDevice::Connect::onAccessDenied");
}

void MacOSDevice::produceAccessRestored() {
    Producer<IIHardwareDevice::Connect>::produce(
        [](IIHardwareDevice::Connect* target) { target->onAccessRestored(); },
        "IHardwareDevice::Connect::onAccessRestored");
}

// Decided and announced under one lock, so that concurrent callers announce edges in the order
// they decided them; the lock is recursive because a subscriber on the immediate executor may ask
// again from inside an announcement.
void MacOSDevice::checkConnection() {
    std::lock_guard lock(m_stateMutex);
    const bool hw = connected_hw();
    // Two states are tracked: m_lastHwConnected is the raw hardware view, and m_connected the
    // announced one, which also requires no access denial. Losing the hardware during recovery
    // ends recovery: restored access is announced, the code cleared and the timer dropped.
    if (hw != m_lastHwConnected.load()) {
        const bool lost = m_lastHwConnected.load();
        m_lastHwConnected = hw;
        if (lost && m_recoveryTimer) {
            DEVIO_TRACE(macos_device_detail::kTag, kDebug, "   -- recovery timer active. Killing it.");
            if (m_accessDenied.load() != 0) {
                produceAccessRestored();
                m_accessDenied.exchange(0);
            }
            m_recoveryTimer->stop();
            Subscriber<IITimer::TimerEvent>::unsubscribe(m_recoveryTimer);
            m_recoveryTimer.reset();
        }
    }
    // Example: with the hardware up but access denied, state is false, so a connected device
    // announces FastDisconnect, then Disconnect. When recovery ends, state turns true and Connect
    // follows.
    const bool state = hw && m_accessDenied.load() == 0;
    if (state == m_connected) {
        return;
    }
    m_connected = state;
    const auto self = weak_from_this().lock();
    // During destruction no owner remains: the new state is stored but not announced.
    if (!self) {
        return;
    }
    if (state) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x producing onConnect()", pid());
        Producer<IIHardwareDevice::Connect>::produce(
            [self](IIHardwareDevice::Connect* target) { target->onConnect(self); },
            "IHardwareDevice::Connect::onConnect");
        return;
    }
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x producing onFastDisconnect()", pid());
    Producer<IIHardwareDevice::FastDisconnect>::produce(
        [](IIHardwareDevice::FastDisconnect* target) { target->onFastDisconnect(); },
        "IHardwareDevice::FastDisconnect::onFastDisconnect");
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x producing onDisconnect()", pid());
    Producer<IIHardwareDevice::Connect>::produce(
        [self](IIHardwareDevice::Connect* target) { target->onDisconnect(self); },
        "IHardwareDevice::Connect::onDisconnect");
}

bool MacOSDevice::verify_connection_following_timeout() {
    // Refreshes the permission traces and the state before answering whether the device still
    // counts as connected.
    checkHidPermission();
    checkConnection();
    std::lock_guard lock(m_stateMutex);
    return m_connected;
}

// Stores the denial code, replaces any running recovery timer with a fresh one delivered on the
// executor, and rechecks. The check announces a disconnect because m_accessDenied is now nonzero.
void MacOSDevice::startBTExclusiveAccessRecoveryMode(IOReturn result) {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), handle());
    std::lock_guard lock(m_stateMutex);
    m_accessDenied.exchange(result);
    if (m_recoveryTimer) {
        m_recoveryTimer->stop();
        Subscriber<IITimer::TimerEvent>::unsubscribe(m_recoveryTimer);
    }
    m_recoveryTimer = m_clock->make_timer(kRecoveryTimerId);
    Subscriber<IITimer::TimerEvent>::subscribe(m_recoveryTimer, m_executor);
    m_recoveryTimer->start(kRecoveryPeriodMs);
    checkConnection();
}

void MacOSDevice::stopBTExclusiveAccessRecoveryMode() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "pid %04x hid=%p", pid(), handle());
    // Drops the timer and clears the denial before the check, so a device whose hardware is up is
    // announced connected again.
    std::lock_guard lock(m_stateMutex);
    if (m_recoveryTimer) {
        m_recoveryTimer->stop();
        Subscriber<IITimer::TimerEvent>::unsubscribe(m_recoveryTimer);
        m_recoveryTimer.reset();
    }
    m_accessDenied.exchange(0);
    checkConnection();
}

void MacOSDevice::onTimerEvent(int id) {
    DEVIO_TRACE(macos_device_detail::kTag, kDebug, "MacOSDevice::onTimerEvent(id = %d)", id);
    if (id == kRecoveryTimerId) {
        reopenOrPing();
    }
}

void MacOSDevice::reopenOrPing() {
    // One recovery attempt. If the last open failed, the node is opened again, and a failure
    // rearms the timer (restart does nothing once the timer is gone). Once open, kRecoveryProbe is
    // written and awaited: a successful write ends recovery inside write, a failed one rearms the
    // timer.
    const auto restart = [this] {
        std::lock_guard lock(m_stateMutex);
        if (m_recoveryTimer) {
            m_recoveryTimer->start(kRecoveryPeriodMs);
        }
    };
    if (m_lastOpenResult.load() != kIOReturnSuccess) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "last open result was 0x%x, trying to open again",
                    m_lastOpenResult.load());
        const auto hid = hidHandle();
        const IOReturn result = hid ? IOHIDDeviceOpen(hid, kIOHIDOptionsTypeNone) : kIOReturnNotOpen;
        m_lastOpenResult.exchange(result);
        if (result != kIOReturnSuccess) {
            DEVIO_TRACE(macos_device_detail::kTag, kError,
                        " -- IOHIDDeviceOpen(hidDeviceRef = %p) failed! Return code: %0x",
                        static_cast<void*>(hid.get()), result);
            checkHidPermission();
            restart();
            return;
        }
    }
    try {
        write(macos_device_detail::kRecoveryProbe, true).get();
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "   -- successfully PINGed the device. Getting out of recovery mode.");
    } catch (const DevioException& error) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug, "   -- ping failed: %s", error.what());
        restart();
    }
}

// --- response times ---------------------------------------------------------------------------

std::uint64_t MacOSDevice::mach_absolute_time() const {
    // Nanoseconds of m_clock's time since its epoch, so command and input times come from the same
    // injected clock.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock->now().time_since_epoch()).count());
}

void MacOSDevice::storeCommandTime() {
    m_commandTime = mach_absolute_time();
}

int MacOSDevice::commandTimeoutInMs() {
    return m_commandTimeoutMs.load();
}

int MacOSDevice::lastResponseTimeMs() {
    // Example: input 12,500,000 ns after the command gives 12 ms, while an input older than the
    // last command gives 0.
    const std::uint64_t command = m_commandTime.load();
    const std::uint64_t input = m_lastInputTime.load();
    if (input < command) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                    "MacOSDevice::lastResponseTimeMs(): elapsed negative, setting to zero");
        return 0;
    }
    constexpr std::uint64_t kNanosecondsPerMs = 1000000;
    return static_cast<int>(static_cast<std::uint32_t>((input - command) / kNanosecondsPerMs));
}

void MacOSDevice::setActualResponseTimeMs(int ms) {
    // Example: a reply taking 5000 ms, above the default, sets the timeout to 7500 ms if it is
    // still the default. A later slow reply leaves it alone, because the compare-exchange succeeds
    // only against the default.
    m_lastResponseMs = ms;
    DEVIO_TRACE(macos_device_detail::kTag, kDebug,
                "MacOSDevice::setActualResponseTimeInMs() - last command took %d [ms]", ms);
    if (ms <= kDefaultCommandTimeoutMs) {
        return;
    }
    // Stretched once in the device's life, in 64 bits so that a huge reply time cannot wrap.
    const auto stretched = static_cast<int>(std::min<std::int64_t>(std::int64_t{ms} * 3 / 2, INT_MAX));
    int expected = kDefaultCommandTimeoutMs;
    if (m_commandTimeoutMs.compare_exchange_strong(expected, stretched)) {
        DEVIO_TRACE(macos_device_detail::kTag, kDebug, "  -- slow device... setting command timeout to %d ms",
                    stretched);
    }
}

// --- the audio chip -----------------------------------------------------------------------------

namespace macos_device_detail {

void put_le32(std::vector<Byte>& report, std::size_t at, std::uint32_t value) {
    // Little-endian: put_le32(report, 6, 0x12345678) writes 78 56 34 12 into bytes 6 to 9, and
    // le32 reads them back.
    for (std::size_t i = 0; i < 4; ++i) {
        report[at + i] = static_cast<Byte>(value >> (8 * i));
    }
}

std::uint32_t le32(const std::vector<Byte>& report, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(report[at + i]) << (8 * i);
    }
    return value;
}

} // namespace macos_device_detail

void MacOSDevice::produceChipTraffic(bool written, std::vector<Byte> report, ErrorCode code, IOReturn result) {
    // Mirrors chip traffic to the monitor: written reports as onWrite, replies as onTrafficRead.
    if (written) {
        Producer<IIHardwareDevice::Write>::produce(
            [report, code, result](IIHardwareDevice::Write* target) { target->onWrite(report, code, result); },
            "Win32Device::Write::onWrite");
        return;
    }
    Producer<IIHardwareDevice::Write>::produce(
        [report, code, result](IIHardwareDevice::Write* target) { target->onTrafficRead(report, code, result); },
        "Win32Device::Write::onTrafficRead");
}

// Sends one command as a feature report, then polls the same feature report until the chip sets
// the done byte, up to kChipReads times. It returns false on a failed set or get, or when no reply
// is done in time; on success an optional result receives the reply's value field. m_avneraMutex
// keeps one command and its polling together, so concurrent commands cannot read each other's
// replies.
bool MacOSDevice::avnera_send_command(std::uint8_t command, std::uint8_t operation, std::uint32_t address,
                                      std::uint32_t value, std::uint32_t* result) {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "%s", "");
    std::vector<Byte> report(macos_device_detail::kChipReportSize, 0);
    report[0] = macos_device_detail::kChipReportId;
    report[2] = macos_device_detail::kChipCommandMark;
    report[3] = command;
    report[4] = operation;
    report[5] = macos_device_detail::kChipCommandFlags;
    macos_device_detail::put_le32(report, macos_device_detail::kChipAddressByte, address);
    macos_device_detail::put_le32(report, macos_device_detail::kChipValueByte, value);
    const auto hid = hidHandle();
    std::lock_guard lock(m_avneraMutex);
    DEVIO_TRACE(macos_device_detail::kTag, kVerbose, "-hid- 0x%x [FSET]: %s", pid(),
                hex_bytes_lowercase(report.data(), report.size()).c_str());
    // Without a node the set counts as failed with kIOReturnNotOpen, so the reads below, which use
    // hid, run only with a node.
    const IOReturn set =
        hid ? IOHIDDeviceSetReport(hid, kIOHIDReportTypeFeature, macos_device_detail::kChipReportId,
                                   report.data(), static_cast<CFIndex>(report.size()))
            : kIOReturnNotOpen;
    if (set != kIOReturnSuccess) {
        produceChipTraffic(true, report, ErrorCode::WriteError, set);
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "exit (false, set_feature failed, err 0x%x)", set);
        return false;
    }
    produceChipTraffic(true, report, ErrorCode::Success, 0);
    for (int attempt = 0; attempt < macos_device_detail::kChipReads; ++attempt) {
        std::vector<Byte> reply(macos_device_detail::kChipReportSize, 0);
        reply[0] = macos_device_detail::kChipReportId;
        // length is in and out: IOKit writes back the byte count it received.
        CFIndex length = static_cast<CFIndex>(reply.size());
        const IOReturn got = IOHIDDeviceGetReport(hid, kIOHIDReportTypeFeature,
                                                  macos_device_detail::kChipReportId, reply.data(), &length);
        if (got != kIOReturnSuccess) {
            produceChipTraffic(false, {}, ErrorCode::Success, got);
            DEVIO_TRACE(macos_device_detail::kTag, kInfo, "exit (false, get_feature failed, err=0x%x)", got);
            return false;
        }
        produceChipTraffic(false, reply, ErrorCode::Success, 0);
        DEVIO_TRACE(macos_device_detail::kTag, kVerbose, "-hid- 0x%x [FGET]: %s", pid(),
                    hex_bytes_lowercase(reply.data(), reply.size()).c_str());
        if (reply[macos_device_detail::kChipDoneByte] != 0) {
            DEVIO_TRACE(macos_device_detail::kTag, kInfo, "success");
            if (result != nullptr) {
                *result = macos_device_detail::le32(reply, macos_device_detail::kChipValueByte);
                DEVIO_TRACE(macos_device_detail::kTag, kInfo, "returning %u", *result);
            }
            return true;
        }
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "Retry #%d", attempt);
    }
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "failing");
    return false;
}

// The first call after the flag was cleared writes the switch at once; later ones read it first and
// write only when the chip says it is off.
void MacOSDevice::avnera_enable_notifications() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "%s", "");
    if (m_avneraNotificationsEnabled.load()) {
        std::uint32_t enabled = 0;
        if (!avnera_send_command(macos_device_detail::kChipMemoryCommand, macos_device_detail::kChipRead,
                                 macos_device_detail::kChipNotificationSwitch, 0, &enabled)) {
            DEVIO_TRACE(macos_device_detail::kTag, kInfo,
                        "getting enabled state failed, so skipping re-enabling");
            return;
        }
        // Only exactly 1 counts as on; any other value leads to rewriting the switch.
        if (enabled == 1) {
            DEVIO_TRACE(macos_device_detail::kTag, kInfo,
                        "notifications still enabled, so skipping re-enabling them");
            return;
        }
    }
    // Set before the write, so the next call reads the switch first even if this write fails.
    m_avneraNotificationsEnabled = true;
    const bool on =
        avnera_send_command(macos_device_detail::kChipMemoryCommand, macos_device_detail::kChipStore,
                            macos_device_detail::kChipNotificationSwitch, 1, nullptr);
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "result: %s", on ? "success" : "failure");
}

bool MacOSDevice::avnera_check_connected() {
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "%s", "");
    // Prefers the value of a chip event being handled; otherwise reads the link value from the
    // chip. Only 1 counts as connected, and a failed read counts as not connected. An event
    // carrying 0 cannot be told from no event, so in that case the chip is asked.
    std::uint32_t linked = m_avneraNotification.load();
    if (linked != 0) {
        DEVIO_TRACE(macos_device_detail::kTag, kInfo, "using avnera notification value %d",
                    static_cast<int>(linked));
    } else if (!avnera_send_command(macos_device_detail::kChipLinkCommand, macos_device_detail::kChipRead,
                                    macos_device_detail::kChipLinkAddress, 0, &linked)) {
        linked = 0;
    }
    DEVIO_TRACE(macos_device_detail::kTag, kInfo, "returning %s", true_false(linked == 1));
    return linked == 1;
}

// The event's link state is announced by a connection check on the job thread that reads it
// instead of asking the chip.
void MacOSDevice::avnera_handle_mac_event(const std::vector<Byte>& report) {
    if (report.size() < macos_device_detail::kChipEventMinSize) {
        return;
    }
    // Example: event {0x64, 0x01} supplies link value 1 to the check, which announces Connect if
    // the state changed. The value is cleared afterwards so later checks ask the chip.
    const std::uint32_t linked = report[1];
    m_executor
        .run_impl(
            [this, linked] {
                // Set, checked and cleared within one executor job, so only the connected_hw call
                // of this check sees it.
                m_avneraNotification = linked;
                checkConnection();
                m_avneraNotification = 0;
            },
            "MacOSDevice::avnera_handle_mac_event")
        .ignore();
}

} // namespace devio
