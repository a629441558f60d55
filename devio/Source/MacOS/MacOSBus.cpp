/*
 * Runs the macOS HID bus. A dedicated thread owns a run loop on which the HID manager, the power
 * notices and the Bluetooth preference-folder watch deliver, and each delivery is posted as a job
 * to the internal executor, where the device list m_devices is read and changed. lazyStart,
 * reached through subscription or devices(), creates the executor, the optional LE part, the power
 * registration and the HID manager, then wakes the thread so its loop can run. Devices enter the
 * list from HID arrivals, from enumeration, from paired Bluetooth devices without a node and from
 * LE peripherals handed over by MacOSBlepp, and each entry or exit is announced to subscribers as
 * a plug or unplug. The destructor stops the loop and joins the thread, which tears down the
 * watch, the manager and the power registration on its way out.
 */
#include "devio/Source/MacOS/MacOSBus.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/HidBus.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/HidTransport.h"
#include "devio/Source/MacOS/TraceLevels.h"
#include "devio/Source/MacOS/MacOSBlepp.h"
#include "devio/Source/MacOS/MacOSDevice.h"
#include "platform/iokit/IOKitTrace.h"
#include "platform/bluetooth/BluetoothStack.h"
#include "platform/defaults/PropertyList.h"
#include "platform/iokit/MacOSAbstractionLayerImpl.h"
#include "platform/utilkit/ThreadStart.h"
#include <strings.h>

namespace devio {

using namespace trace_level;

namespace macos_bus_detail {

constexpr const char* kTag = "MacOSBus";

// The vendor whose fixed usage pairs start every matching rule set.
constexpr long kMakerVendor = 0x046D;
// A pair whose usage is std::nullopt leaves only the usage page to match.
constexpr HidUsagePair kMakerPairs[] = {{0xFF00, 2}, {0xFF43, std::nullopt}};


// The HID layer's notes go to the device library's trace.
void trace_platform_note(int level, const std::string& text) {
    DEVIO_TRACE("MacOSBus", static_cast<unsigned>(level), "%s", text.c_str());
}

} // namespace macos_bus_detail

// The public construction path; an empty power maker is replaced with the default one in the
// constructor.
std::shared_ptr<MacOSBus> MacOSBus::create(std::shared_ptr<IDeviceManager> manager, PowerMaker power) {
    return std::make_shared<MacOSBus>(std::move(manager), std::move(power));
}

// Registers this bus as HidBus's maker only if none is set, so a maker installed earlier keeps its
// place.
void MacOSBus::install_platform_bus() {
    HidBus::set_maker_if_unset([](std::shared_ptr<IDeviceManager> manager) -> std::shared_ptr<IHardwareBus> {
        return MacOSBus::create(std::move(manager));
    });
}

// Builds one matching rule per vendor: the maker's fixed pairs first, then each USB entry of the
// configured list, with other bus types skipped. Example: entries {vendor 0x1234, page 0xFF00,
// usage 0} and {0x1234, 0xFF01, 5} give one rule for 0x1234 with pairs (0xFF00, any usage) and
// (0xFF01, 5), after the maker's rule because the map sorts by vendor.
std::vector<HidMatching> MacOSBus::createMatchingDictArray(const std::vector<VerrinDevice>& verrin) {
    std::map<long, HidUsagePairs> byVendor; // ascending vendor ids, each once
    byVendor[macos_bus_detail::kMakerVendor].assign(std::begin(macos_bus_detail::kMakerPairs),
                                                    std::end(macos_bus_detail::kMakerPairs));
    for (const auto& entry : verrin) {
        if (entry.bus_type != BusType::Usb) {
            continue;
        }
        HidUsagePair pair{entry.usage_page, std::nullopt};
        // Usage 0 in the configuration means any usage on the page.
        if (entry.usage != 0) {
            pair.usage = entry.usage;
        }
        byVendor[entry.vendor_id].push_back(pair);
    }
    std::vector<HidMatching> rules;
    for (auto& [vendor, pairs] : byVendor) {
        rules.push_back({vendor, std::move(pairs)});
    }
    return rules;
}

MacOSBus::MacOSBus(std::shared_ptr<IDeviceManager> manager, PowerMaker power)
    : m_manager(manager), m_powerMaker(power ? std::move(power) : PowerMaker(&platform::power::make_logind_system_power)) {
    platform::iokit::set_trace_sink(&macos_bus_detail::trace_platform_note);
    m_thread = std::thread([this] { threadProc(); });
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "MacOSBus::MacOSBus");
    if (manager) {
        share_internal_job_queue(manager->internal_job_queue());
        m_verrinDevices = manager->config_get_verrin_devices();
    }
    // Blocks until the thread has published its run loop, so lazyStart can schedule on m_runLoop
    // as soon as this returns.
    std::unique_lock lock(m_startMutex);
    m_startCondition.wait(lock, [this] { return m_ready; });
}

MacOSBus::~MacOSBus() {
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "MacOSBus::~MacOSBus enter");
    try {
        // Stopping the loop ends CFRunLoopRun if it is running. Setting m_sourceAdded releases a
        // thread still waiting for its first source, so the join below cannot wait forever. Errors
        // are traced and never leave the destructor.
        CFRunLoopStop(m_runLoop);
        {
            std::lock_guard lock(m_startMutex);
            m_sourceAdded = true;
        }
        m_startCondition.notify_all();
        platform::join_in_destructor(m_thread, "The HID bus's thread");
    } catch (const std::system_error& error) {
        DEVIO_TRACE(macos_bus_detail::kTag, kError, "exception system_error %d: %s (%s)",
                    error.code().value(), error.code().message().c_str(), error.what());
    } catch (const std::exception& error) {
        DEVIO_TRACE(macos_bus_detail::kTag, kError, "exception: %s", error.what());
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "MacOSBus::~MacOSBus exit");
}

void MacOSBus::threadProc() {
    {
        std::lock_guard lock(m_startMutex);
        // The loop is published under the lock, before the constructor's wait can see m_ready.
        m_runLoop = CFRunLoopGetCurrent();
        m_ready = true;
    }
    m_startCondition.notify_all();
    {
        // A loop without sources would return at once: wait for the HID manager (or destruction).
        std::unique_lock lock(m_startMutex);
        m_startCondition.wait(lock, [this] { return m_sourceAdded; });
    }
    // Returns when the destructor stops the loop, or when the loop has no sources left.
    CFRunLoopRun();
    // Teardown runs on this thread after the loop ends: the watch first, then the HID manager,
    // then the power registration.
    stopBluetoothMonitor();
    std::lock_guard lock(m_startMutex);
    if (m_hidManager) {
        // Callbacks are cleared before unscheduling and closing, so none of them can reach a bus
        // being destroyed.
        IOHIDManagerRegisterDeviceMatchingCallback(m_hidManager, nullptr, this);
        IOHIDManagerRegisterDeviceRemovalCallback(m_hidManager, nullptr, this);
        IOHIDManagerUnscheduleFromRunLoop(m_hidManager, m_runLoop, kCFRunLoopDefaultMode);
        DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "-hid- IOHIDManagerClose returned %d",
                    static_cast<int>(IOHIDManagerClose(m_hidManager, kIOHIDOptionsTypeNone)));
        m_hidManager.reset();
    }
    if (m_power) {
        unRegisterForSystemPower();
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "MacOSBus::thread_proc stop");
}

void MacOSBus::on_subscribe(IIHardwareBus::PlugUnplug*) {
    // Subscribing starts the bus; later calls find the manager already made.
    lazyStart();
}

void MacOSBus::lazyStart() {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "start");
    std::unique_lock lock(m_startMutex);
    if (!m_executor) {
        // The executor is made only once, and it needs the bus to be owned by a shared_ptr.
        auto self = shared_from_this(); // an unowned bus throws std::bad_weak_ptr here
        m_executor = weak_executor(internal_job_queue(), self);
    }
    // The LE part and a failed power registration are tried again on every start, both under the
    // start lock.
    startBlepp();
    if (!m_power) {
        registerForSystemPower();
    }
    // Only the first successful start sets up the HID manager and wakes the thread; if the manager
    // cannot be created, the next start tries again.
    if (m_hidManager) {
        DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "already started");
        return;
    }
    auto manager = IOHIDManagerCreate(nullptr, kIOHIDOptionsTypeNone);
    if (!manager) {
        DEVIO_TRACE(macos_bus_detail::kTag, kError, "could not create HID manager");
        return;
    }
    // Rules come from the configured list read in the constructor.
    const auto rules = createMatchingDictArray(m_verrinDevices);
    IOHIDManagerSetDeviceMatchingMultiple(manager, &rules);
    IOHIDManagerRegisterDeviceMatchingCallback(manager, &MacOSBus::deviceMatchingCallback, this);
    IOHIDManagerRegisterDeviceRemovalCallback(manager, &MacOSBus::deviceRemovalCallback, this);
    // Scheduled on the bus thread's loop; the callbacks arrive there and are posted to the
    // executor.
    IOHIDManagerScheduleWithRunLoop(manager, m_runLoop, kCFRunLoopDefaultMode);
    m_hidManager = manager;
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "informing run loop that a source is added");
    // Set under the lock and announced after unlocking; the thread waits for this before it runs
    // its loop.
    m_sourceAdded = true;
    lock.unlock();
    m_startCondition.notify_all();
}

// The LE part is made once, when the switches ask for it; scanning follows BleScan at every start.
// Runs under the start lock.
void MacOSBus::startBlepp() {
    const auto manager = m_manager.lock();
    if (!manager) {
        return;
    }
    bool ble = false;
    bool blepp = false;
    bool monitor = false;
    manager->config_get(ConfigItem::Ble, &ble);
    manager->config_get(ConfigItem::Blepp, &blepp);
    manager->config_get(ConfigItem::BleMonitor, &monitor);
    // Example: Ble and BleMonitor on with Blepp off make a monitoring-only part that never writes,
    // and Ble off makes none at all.
    if (!m_blepp && ble && (blepp || monitor)) {
        m_blepp = MacOSBlepp::create(shared_from_this(), blepp, monitor, m_executor);
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "MacOSBus::MacOSBus %susing blepp", m_blepp ? "" : "NOT ");
    bool scan = false;
    // Scanning changes only when config_get reports BleScan as present; otherwise the earlier scan
    // state stays.
    if (m_blepp && manager->config_get(ConfigItem::BleScan, &scan)) {
        if (scan) {
            m_blepp->startScan();
        } else {
            m_blepp->stopScan();
        }
    }
}

std::shared_ptr<MacOSBlepp> MacOSBus::blepp() {
    // Read under the start lock because startBlepp may set it from another thread.
    std::lock_guard lock(m_startMutex);
    return m_blepp;
}

void MacOSBus::registerForSystemPower() {
    auto power = m_powerMaker();
    // The notices come on the bus's own thread, which the destructor joins before anything of the
    // bus ends: the bus is alive here without a strong reference. Taking one could make this thread
    // the one that releases the bus last, whose destructor cannot join the thread it runs on.
    if (!power || !power->register_for_system_power(m_runLoop, [this](std::uint32_t message) {
            // The message is handled in an executor job, not on the loop thread.
            post([message](MacOSBus& bus) { bus.onPowerMessage(message); });
        })) {
        // Tried again at the next start.
        DEVIO_TRACE(macos_bus_detail::kTag, kError, "-power- IORegisterForSystemPower failed");
        return;
    }
    // Kept only when registration succeeded; its presence tells threadProc to unregister and
    // lazyStart not to register again.
    m_power = std::move(power);
}

void MacOSBus::unRegisterForSystemPower() {
    // Called only when m_power is set, from threadProc after the loop has ended.
    m_power->unregister_for_system_power();
    m_power.reset();
}

void MacOSBus::post(std::function<void(MacOSBus&)> work) {
    // The executor is copied under the lock and used outside it. Before lazyStart has made one,
    // work is silently dropped.
    executor target;
    {
        std::lock_guard lock(m_startMutex);
        target = m_executor;
    }
    if (!target) {
        return;
    }
    // The job holds the bus weakly, so work for a bus already gone is skipped.
    std::weak_ptr<MacOSBus> weak = weak_from_this();
    target.run_impl([weak, work = std::move(work)] {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    }).ignore();
}

void MacOSBus::deviceMatchingCallback(void* context, IOReturn, void*, IOHIDDeviceRef device) {
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "%s", "");
    // Called on the bus loop; the node is handed to the executor, where the list may change.
    if (context != nullptr) {
        static_cast<MacOSBus*>(context)->post([device](MacOSBus& bus) { bus.onDeviceAdded(device); });
    }
}

void MacOSBus::deviceRemovalCallback(void* context, IOReturn, void*, IOHIDDeviceRef device) {
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "%s", "");
    if (context != nullptr) {
        static_cast<MacOSBus*>(context)->post([device](MacOSBus& bus) { bus.onDeviceRemoved(device); });
    }
}

bool MacOSBus::bluetoothSupport() {
    const auto manager = m_manager.lock();
    // With the manager gone, the answer is false and the ShuttingDown status is passed to extract.
    if (!manager) {
        ErrorStatus(ErrorCode::ShuttingDown).extract();
        return false;
    }
    bool bluetooth = false;
    bool ble = false;
    manager->config_get(ConfigItem::Bluetooth, &bluetooth);
    manager->config_get(ConfigItem::Ble, &ble);
    return bluetooth || ble;
}

bool MacOSBus::ignoredBluetoothDevice(const IOHIDDeviceRef& ref) {
    // Nodes are filtered out only when both Bluetooth and BLE are off. A non-empty transport
    // property decides first, and only without one is the product id checked.
    if (bluetoothSupport()) {
        return false;
    }
    const auto transportProperty = IOHIDDeviceGetProperty(ref, kIOHIDTransportKey);
    const auto* transport = std::get_if<std::string>(&transportProperty);
    if (transport && !transport->empty()) {
        return is_bluetooth_transport(*transport);
    }
    const auto pidProperty = IOHIDDeviceGetProperty(ref, kIOHIDProductIDKey);
    const auto* pid = std::get_if<long>(&pidProperty);
    return pid && is_bluetooth_pid(*pid);
}

std::shared_ptr<MacOSDevice> MacOSBus::knownDevice(const IOHIDDeviceRef& ref) {
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "there are %u known devices",
                static_cast<unsigned>(m_devices.size()));
    // A linear search by node reference over the list.
    for (const auto& device : m_devices) {
        if (device->isRef(ref)) {
            return device;
        }
    }
    return nullptr;
}

std::shared_ptr<MacOSDevice> MacOSBus::makeDevice(const IOHIDDeviceRef& ref) {
    // Returns null when the bus is no longer owned or the node has no devio interface. The device
    // gets the current LE part, which may be null.
    const auto self = weak_from_this().lock();
    if (!self) {
        DEVIO_TRACE(macos_bus_detail::kTag, kWarning,
                    "    shared_from_this threw an exception... ignoring device");
        return nullptr;
    }
    auto device = MacOSDevice::create(self, ref, blepp());
    if (!device->hasDevioInterface()) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "Device does not have a devio interface, not adding");
        return nullptr;
    }
    return device;
}

void MacOSBus::onDeviceAdded(const IOHIDDeviceRef& ref) {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "-hid- IOHIDDeviceRef=%p", static_cast<void*>(ref.get()));
    // Checked in order: a filtered Bluetooth node, a known node, a listed Bluetooth device with
    // the same address, and only then a new device.
    if (ignoredBluetoothDevice(ref)) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                    "MacOSBus::onDeviceAdded(): Bluetooth device ignored because bluetooth support has been "
                    "disabled.");
        return;
    }
    if (const auto known = knownDevice(ref)) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "device already known");
        // Reported again: its node changed (its access, most likely).
        known->onNodeChanged();
        return;
    }
    if (reconnectBluetoothDevice(ref)) {
        return;
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "  attaching to new device");
    const auto device = makeDevice(ref);
    if (!device) {
        return;
    }
    // The new device checks its connection before it is listed and announced.
    device->checkConnection();
    m_devices.push_back(device);
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "added HID device, now there are %u known devices",
                static_cast<unsigned>(m_devices.size()));
    startBluetoothMonitor(device);
    producePlug(device);
}

bool MacOSBus::reconnectBluetoothDevice(const IOHIDDeviceRef& ref) {
    // A node with an address replaces the handle of the listed device with exactly that address
    // text, instead of a second device being added for it.
    const std::string address = MacOSDevice::staticGetDeviceAddressProperty(ref);
    if (address.empty()) {
        return false;
    }
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        const auto device = *it;
        if (device->getBTAddress() != address) {
            continue;
        }
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "  reconnecting existing BlueTooth device: %s",
                    address.c_str());
        giveHandle(device, ref);
        return true;
    }
    return false;
}

// A listed device takes its node's new handle and opens again; without a HID++ interface there it leaves.
void MacOSBus::giveHandle(const std::shared_ptr<MacOSDevice>& device, const IOHIDDeviceRef& ref) {
    device->setHandle(ref);
    if (device->hasDevioInterface()) {
        device->open();
        return;
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "device has no devio interface, removing");
    // find cannot fail here, because both callers pass a device taken from the list.
    m_devices.erase(std::find(m_devices.begin(), m_devices.end(), device));
    produceUnplug(device);
}

void MacOSBus::onDeviceRemoved(const IOHIDDeviceRef& ref) {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "-hid- IOHIDDeviceRef=%p", static_cast<void*>(ref.get()));
    // A paired Bluetooth device stays listed with its handle closed and invalidated, waiting for a
    // new node; any other device on this node is unplugged. The return after a paired match ends
    // the search.
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        const auto device = *it;
        if (!device->isRef(ref)) {
            ++it;
            continue;
        }
        if (device->isPairedBluetoothDevice()) {
            DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                        "  -- device: 0x%x is a BlueTooth device and is still paired. Not removing it.",
                        device->pid());
            device->close();
            device->invalidateHandle();
            return;
        }
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "  closing existing device");
        it = m_devices.erase(it);
        produceUnplug(device);
    }
}

void MacOSBus::deviceWasRemoved(const std::weak_ptr<MacOSDevice>& weak) {
    // Called from MacOSBlepp's job for an unpaired LE device that disconnected; a device already
    // gone or no longer listed changes nothing.
    const auto device = weak.lock();
    if (!device) {
        return;
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "pid=%04x", device->pid());
    const auto it = std::find(m_devices.begin(), m_devices.end(), device);
    if (it != m_devices.end()) {
        m_devices.erase(it);
        produceUnplug(device);
    }
}

std::vector<std::shared_ptr<IHardwareDevice>> MacOSBus::devices() {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "starting");
    ErrorStatus(ErrorCode::Success).extract();
    // Starting here means an early devices() call also creates the HID manager.
    lazyStart();
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "enumerating");
    // The list belongs to the job thread, where arrivals change it: list there, and wait for it
    // from any other thread.
    const executor queue = internal_job_queue();
    Listing listing;
    if (!queue || on_queue_thread(queue)) {
        listing = listDevices();
    } else {
        // The caller blocks until the job thread returns the listing.
        listing = queue.run_impl([this] { return listDevices(); }, "MacOSBus::devices").get();
    }
    listing.status.extract();
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "returning %d devices",
                static_cast<int>(listing.devices.size()));
    return listing.devices;
}

MacOSBus::Listing MacOSBus::listDevices() {
    Listing listing;
    IOHIDManagerRef manager;
    {
        std::lock_guard lock(m_startMutex);
        // Before lazyStart has a manager, only paired Bluetooth devices can be added.
        manager = m_hidManager;
    }
    if (manager) {
        const CFSetRef set = IOHIDManagerCopyDevices(manager);
        if (!set) {
            const std::string why = MacOSAbstractionLayerImpl::listing_error(manager);
            DEVIO_TRACE(macos_bus_detail::kTag, kError, "cannot list the HID devices: %s", why.c_str());
            listing.status = ErrorStatus(ErrorCode::Failure, "the HID device folder cannot be read");
        } else {
            std::vector<std::shared_ptr<MacOSDevice>> found;
            for (const auto& value : set->values) {
                const auto ref = std::dynamic_pointer_cast<IOHIDDevice>(value);
                // Values that are not HID devices are skipped.
                if (!ref || CFGetTypeID(value) != kIOHIDDeviceTypeID) {
                    continue;
                }
                if (knownDevice(ref)) {
                    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "device already known");
                    continue;
                }
                if (ignoredBluetoothDevice(ref)) {
                    DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                                "MacOSBus::onDeviceEnumerated(): Bluetooth device ignored because bluetooth "
                                "support has been disabled.");
                    continue;
                }
                // Devices are made first and listed after the loop; each is then listed, watched
                // for Bluetooth, announced, and checks its connection.
                if (auto device = makeDevice(ref)) {
                    found.push_back(std::move(device));
                }
            }
            for (const auto& device : found) {
                m_devices.push_back(device);
                DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "sending onPlug(pid = 0x%08x) to subscribers",
                            device->pid());
                startBluetoothMonitor(device);
                producePlug(device);
                device->checkConnection();
            }
        }
    }
    if (bluetoothSupport()) {
        listPairedDevices();
    }
    // The result is the whole list, not only the devices added by this call.
    listing.devices.assign(m_devices.begin(), m_devices.end());
    return listing;
}

namespace macos_bus_detail {

struct PairedIdentity {
    int pid = 0;
    bool isBle = false;
};

constexpr std::uint32_t kMakerBluetoothVendor = 0x046D;

// From the Device ID record, which also settles the vendor. None: no record; a foreign vendor: 0 in vendor.
std::optional<PairedIdentity> sdp_identity(const platform::bluetooth::DeviceRef& device, std::uint32_t& vendor) {
    const auto recordA = device->getServiceRecordForUUID(platform::bluetooth::kPnpInformationService);
    const auto recordB = device->getServiceRecordForUUID(platform::bluetooth::kPnpInformationService);
    if (!recordA || !recordB) {
        return std::nullopt;
    }
    // A record without a vendor gives 0, which the caller treats as a foreign vendor; a missing
    // product gives 0.
    vendor = recordA->number(platform::bluetooth::kVendorIdAttribute).value_or(0);
    return PairedIdentity{static_cast<int>(recordB->number(platform::bluetooth::kProductIdAttribute).value_or(0)),
                          false};
}

// From the system preference file's "DeviceCache" entry of the address.
std::optional<PairedIdentity> preference_identity(const std::optional<platform::PlistDictionary>& preferences,
                                                  const std::string& address, std::uint32_t& vendor) {
    if (!preferences) {
        return std::nullopt;
    }
    const auto* entry = platform::plist_lookup(*preferences, {"DeviceCache", address});
    const auto* fields = entry ? entry->dictionary() : nullptr;
    const auto* vendorId = fields ? platform::plist_lookup(*fields, {"VendorID"}) : nullptr;
    const auto* productId = fields ? platform::plist_lookup(*fields, {"ProductID"}) : nullptr;
    // Both ids must be integers; otherwise the entry counts as unknown.
    if (!vendorId || !productId || !vendorId->integer() || !productId->integer()) {
        return std::nullopt;
    }
    vendor = static_cast<std::uint32_t>(*vendorId->integer());
    // The device counts as LE when its entry has a LowEnergyPointer or LowEnergyKeyboard key.
    return PairedIdentity{static_cast<int>(*productId->integer()),
                          fields->count("LowEnergyPointer") != 0 || fields->count("LowEnergyKeyboard") != 0};
}

} // namespace macos_bus_detail

// Paired devices of the maker that have no HID node are listed too, so that they can be updated as
// soon as they connect. Their product id comes from the Device ID record, the system preference
// file, or the product-id cache, in that order.
void MacOSBus::listPairedDevices() {
    const auto stack = platform::bluetooth::BluetoothStack::current();
    if (!stack) {
        return; // the program is ending
    }
    const std::optional<platform::PlistDictionary> preferences =
        stack->preferencePath().empty() ? std::nullopt : platform::read_plist_dictionary(stack->preferencePath());
    const auto paired = stack->pairedDevices();
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "-bt- [IOBluetoothDevice pairedDevices] returned %lu devices",
                static_cast<unsigned long>(paired.size()));
    for (const auto& bt : paired) {
        const std::string address = bt->addressString();
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "-bt- bluetooth device: %s %s (%s)", bt->name().c_str(),
                    address.c_str(), bt->isConnected() ? "connected" : "not connected");
        // The vendor starts as the maker's, so a device is rejected only when some source reports
        // another vendor.
        std::uint32_t vendor = macos_bus_detail::kMakerBluetoothVendor;
        const auto from_preferences = [&]() -> std::optional<macos_bus_detail::PairedIdentity> {
            const auto known = macos_bus_detail::preference_identity(preferences, address, vendor);
            // Example: an entry with the maker's vendor and product 0 falls through to the cache,
            // while an entry with a foreign vendor returns at once and is rejected below.
            if (known && (vendor != macos_bus_detail::kMakerBluetoothVendor || known->pid != 0)) {
                return known;
            }
            // Nothing known, or only the vendor settled: the cache may know the product id.
            int cached = 0;
            if (!lookupPid(address.c_str(), cached)) {
                return std::nullopt;
            }
            // A cached product id keeps the LE flag from the preference entry when there is one.
            return macos_bus_detail::PairedIdentity{cached, known && known->isBle};
        };
        auto identity = macos_bus_detail::sdp_identity(bt, vendor);
        if (!identity) {
            identity = from_preferences();
        }
        if (vendor != macos_bus_detail::kMakerBluetoothVendor) {
            DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                        "MacOSBus::devices() bluetooth device not a kestrane device, ignoring");
            continue;
        }
        if (!identity) {
            DEVIO_TRACE(
                macos_bus_detail::kTag, kDebug,
                "-bt- bluetooth device could not get SDP record and we don't know this device, ignoring");
            continue;
        }
        // Devices are compared by address without regard to case, so a device already listed is
        // not added twice.
        const bool listed = std::any_of(m_devices.begin(), m_devices.end(), [&](const auto& device) {
            return strcasecmp(device->getBTAddress().c_str(), address.c_str()) == 0;
        });
        if (listed) {
            continue;
        }
        // Made without a node; the Bluetooth object and the identity describe it until a node
        // arrives.
        const auto device = MacOSDevice::create(shared_from_this(), nullptr, blepp());
        device->setBluetoothDeviceObject(bt, identity->pid, identity->isBle);
        listBluetoothDevice(device, address);
    }
}

std::shared_ptr<MacOSDevice>
MacOSBus::onBLEDeviceInRange(const std::shared_ptr<platform::bluetooth::CBPeripheral>& peripheral, int pid,
                             std::string serial) {
    const auto device = MacOSDevice::create(shared_from_this(), nullptr, blepp());
    device->setBleDeviceObject(peripheral, pid, serial);
    listBluetoothDevice(device, serial);
    return device;
}

// A Bluetooth device without node enters the list, starts the preference watch and is announced.
void MacOSBus::listBluetoothDevice(const std::shared_ptr<MacOSDevice>& device, const std::string& shown) {
    device->checkConnection();
    // The connection is checked before the device is listed and announced.
    m_devices.push_back(device);
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "added BT device, now there are %u known devices",
                static_cast<unsigned>(m_devices.size()));
    startBluetoothMonitor(device);
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                "MacOSBus::devices() adding disconnected BlueTooth device: %s", shown.c_str());
    producePlug(device);
}

// --- re-enumeration after wake ----------------------------------------------------------------------

// One job per HID node, each after the wake handling's own job.
void MacOSBus::refreshBTDevices() {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "MacOSBus::refreshBTDevices() begin...");
    IOHIDManagerRef manager;
    {
        std::lock_guard lock(m_startMutex);
        manager = m_hidManager;
    }
    // Nothing happens before lazyStart has made a manager or when the set cannot be read.
    if (!manager) {
        return;
    }
    const CFSetRef set = IOHIDManagerCopyDevices(manager);
    if (!set) {
        return;
    }
    for (const auto& value : set->values) {
        if (auto ref = std::dynamic_pointer_cast<IOHIDDevice>(value)) {
            // Each node is handled in its own job, so one failing node does not hold up the
            // others.
            post([ref = std::move(ref)](MacOSBus& bus) { bus.onDeviceReEnumerated(ref); });
        }
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "MacOSBus::refreshBTDevices() ...end");
}

void MacOSBus::onDeviceReEnumerated(const IOHIDDeviceRef& ref) {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "-hid- hidDeviceRef = %p", static_cast<void*>(ref.get()));
    if (!bluetoothSupport()) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                    "  -- Bluetooth support has been disabled. Ignoring reenumeration.");
        return;
    }
    const auto transportProperty = IOHIDDeviceGetProperty(ref, kIOHIDTransportKey);
    const auto* transport = std::get_if<std::string>(&transportProperty);
    // Only Bluetooth-transport nodes with an address are re-attached, and only to a listed
    // Bluetooth device with the same address.
    if (!transport || !is_bluetooth_transport(*transport)) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "  -- This is not a Bluetooth device. Ignoring it.");
        return;
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "  -- This is a Bluetooth device.");
    const auto addressProperty = IOHIDDeviceGetProperty(ref, kIOHIDDeviceAddressKey);
    const auto* address = std::get_if<std::string>(&addressProperty);
    if (!address || address->empty()) {
        DEVIO_TRACE(macos_bus_detail::kTag, kError, "  -- Could not retrieve Bluetooth device address.");
        return;
    }
    const auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& device) {
        const std::string known = device->getBTAddress();
        return device->isBluetoothDevice() && !known.empty() && known == *address;
    });
    if (it == m_devices.end()) {
        DEVIO_TRACE(macos_bus_detail::kTag, kError,
                    "  -- Could not find a device with BT address: %s in our list!", address->c_str());
        return;
    }
    const auto device = *it;
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "  -- Reenumerating existing BlueTooth device: %s, name: %s",
                address->c_str(), device->name().c_str());
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "  -- Updating device handle with: %p",
                static_cast<void*>(ref.get()));
    giveHandle(device, ref);
}

// --- the preference-file watch ----------------------------------------------------------------------

void MacOSBus::startBluetoothMonitor(const std::shared_ptr<IHardwareDevice>& device) {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "startBluetoothMonitor enter");
    // Runs under the start lock. One watch serves all devices, made at the first Bluetooth or LE
    // device while Bluetooth support is on.
    std::lock_guard lock(m_startMutex);
    if (m_bluetoothMonitor) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "startBluetoothMonitor exit, already running");
        return;
    }
    if (!bluetoothSupport()) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                    "startBluetoothMonitor exit, no bluetooth support, so not starting monitor");
        return;
    }
    const BusType type = device->bus_type();
    if (type != BusType::Bluetooth && type != BusType::Ble) {
        DEVIO_TRACE(macos_bus_detail::kTag, kDebug,
                    "startBluetoothMonitor exit, onPlug device was not bluetooth, so not starting monitor");
        return;
    }
    const std::string preferences = platform::bluetooth::BluetoothStack::currentPreferencePath();
    if (preferences.empty()) {
        // This platform may have no such file: said once, not as a failure.
        if (!std::exchange(m_bluetoothMonitorUnavailableTraced, true)) {
            DEVIO_TRACE(macos_bus_detail::kTag, kInfo,
                        "startBluetoothMonitor exit, no Bluetooth preference file, so not starting monitor");
        }
        return;
    }
    std::string why;
    m_bluetoothMonitor = platform::bluetooth::FolderWatch::make(
        std::filesystem::path(preferences).parent_path().string(), m_runLoop,
        [this](const auto& events) { bluetoothMonitorCallback(this, events); }, why);
    if (!m_bluetoothMonitor) {
        // The next Bluetooth device tries again.
        DEVIO_TRACE(macos_bus_detail::kTag, kError,
                    "startBluetoothMonitor failed to create bluetoothMonitorStream (%s)", why.c_str());
        return;
    }
    DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "startBluetoothMonitor created bluetoothMonitorStream");
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "startBluetoothMonitor exit");
}

// On the bus thread, once its loop has ended.
void MacOSBus::stopBluetoothMonitor() {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "stopBluetoothMonitor enter");
    std::unique_ptr<platform::bluetooth::FolderWatch> watch;
    {
        std::lock_guard lock(m_startMutex);
        // Moved out under the lock and destroyed outside it.
        watch = std::move(m_bluetoothMonitor);
    }
    watch.reset();
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "stopBluetoothMonitor exit");
}

// Each event naming the preference file posts its own refresh job.
void MacOSBus::bluetoothMonitorCallback(void* info, const std::vector<platform::bluetooth::FolderWatch::Event>& events) {
    const std::filesystem::path preferences = platform::bluetooth::BluetoothStack::currentPreferencePath();
    const std::string watched = (preferences.parent_path() / preferences.filename()).string();
    for (const auto& event : events) {
        DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "FsMonitor: Change in %s, flags 0x%lx", event.path.c_str(),
                    static_cast<unsigned long>(event.flags));
        // With no preference path every event is skipped; each matching event posts its own
        // refresh.
        if (preferences.empty() || event.path != watched) {
            continue;
        }
        DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "Bluetooth preferences changed");
        if (info == nullptr) {
            continue;
        }
        DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "Refreshing BT device states");
        static_cast<MacOSBus*>(info)->post([](MacOSBus& bus) {
            DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "Refreshing BT device states, on jobqueue");
            bus.refresh();
        });
    }
}

// Each listed device checks its pairing from a one-shot timer on the bus loop.
void MacOSBus::refresh() {
    if (!bluetoothSupport()) {
        return;
    }
    for (const auto& device : m_devices) {
        DEVIO_TRACE(macos_bus_detail::kTag, kInfo, "posting refresh BT device state for pid=%04x to runloop",
                    device->pid());
        // Each device's refresh runs on the bus loop, not on the job thread that builds the list.
        m_runLoop->perform([device] {
            DEVIO_TRACE(macos_bus_detail::kTag, kInfo,
                        "Refreshing BT device state for pid=%04x, on bus runloop", device->pid());
            device->refreshBTState();
        });
    }
}

// Giving the folder also starts the bus: every device not listed yet is announced.
void MacOSBus::persistent_data_directory(std::string dir) {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "MacOSBus::persistent_data_directory %s",
                dir.empty() ? "" : "(set)");
    const bool listing = !dir.empty();
    // An empty folder only updates the cache and starts nothing.
    m_pidCache.setFolder(std::move(dir));
    if (listing) {
        devices();
    }
}

bool MacOSBus::lookupPid(const char* address, int& pid) {
    // A null address finds nothing and leaves pid unchanged.
    return address != nullptr && m_pidCache.lookup(address, pid);
}

void MacOSBus::cachePid(const char* address, int pid) {
    // A null address stores nothing.
    if (address != nullptr) {
        m_pidCache.store(address, pid);
    }
}

void MacOSBus::savePidCache() {
    m_pidCache.save();
}

void MacOSBus::onPowerMessage(std::uint32_t message) {
    DEVIO_TRACE(macos_bus_detail::kTag, kDebug, "-power- messageType %08lx",
                static_cast<unsigned long>(message));
    std::shared_ptr<platform::power::ISystemPower> power;
    {
        std::lock_guard lock(m_startMutex);
        power = m_power;
    }
    // Messages other than sleep and power-on do nothing except answer kCanSystemSleep by allowing
    // the change.
    if (message != platform::power::ISystemPower::kSystemWillSleep &&
        message != platform::power::ISystemPower::kSystemHasPoweredOn) {
        if (message == kCanSystemSleep && power) {
            power->allow_power_change();
        }
        return;
    }
    const bool standBy = message == platform::power::ISystemPower::kSystemWillSleep;
    // On power-on, every HID node is re-enumerated in jobs that run after this one.
    if (!standBy) {
        refreshBTDevices();
    }
    for (const auto& device : m_devices) {
        device->onPowerChange(standBy);
    }
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [standBy](IIHardwareBus::PlugUnplug* target) { target->onPowerChange(standBy); },
        "MacOSBus::PlugUnplug::onPowerChange");
    // Sleep is allowed only after every device and subscriber has been told.
    if (standBy && power) {
        power->allow_power_change();
    }
}

void MacOSBus::producePlug(const std::shared_ptr<MacOSDevice>& device) {
    // Subscribers receive the device as an IHardwareDevice.
    std::shared_ptr<IHardwareDevice> plugged = device;
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [plugged](IIHardwareBus::PlugUnplug* target) { target->onPlug(plugged); }, "MacOSBus::PlugUnplug::onPlug");
}

void MacOSBus::produceUnplug(const std::shared_ptr<MacOSDevice>& device) {
    std::shared_ptr<IHardwareDevice> unplugged = device;
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [unplugged](IIHardwareBus::PlugUnplug* target) { target->onUnplug(unplugged); },
        "MacOSBus::PlugUnplug::onUnplug");
}

} // namespace devio
