/*
 * Owns the hardware bus set, the device list and the registered buses, the configuration and the
 * software id, and runs its work as jobs on one internal nonblocking queue. The constructor stores
 * the switch defaults in a default configuration, builds the current configuration from it, copies
 * the switches into a flat mirror, seeds rand and picks a random swid. Each async method posts a
 * job and returns its future, and the synchronous wrappers block on that future with
 * wait_synchronously. A set that flips a value is announced to ConfigChanged subscribers, and it
 * also rebuilds the bus stack when the item is in the reenumerating mask. The makers and factories
 * can be swapped to change how bus layers are built.
 */
#include "devio/Source/DeviceManager.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include "devio/Source/AccessoryBus.h"
#include "devio/Source/CombinerBus.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/Device.h"
#include "devio/Source/DeviceManagerTrace.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/MacOS/MacOSBus.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/PairingBus.h"
#include "devio/Source/SyncWait.h"

namespace devio {

using namespace manager_trace;

namespace device_manager_detail {

// Name of the internal queue that every manager job is posted to.
constexpr const char* kInternalQueueName = "devio internal jobs";

// swid(value) accepts 1 to 15; random picks use only 10 to 14.
constexpr unsigned int kMinSwid = 1;
constexpr unsigned int kMaxSwid = 15;
constexpr unsigned int kFirstRandomSwid = 10;
constexpr unsigned int kRandomSwidCount = 5; // 10 to 14

// The items whose change rebuilds the bus stack, as bits over the item values 0 to 13.
constexpr unsigned kReenumeratingItems = 0x30EF;
constexpr int kHighestItem = 13;

// One switch and the value the default configuration gets for it.
struct SwitchDefault {
    ConfigItem item;
    bool value;
};

// What the constructor stores in the default configuration; BleScan, IgnoreHpp20Busy and
// SystemCommandMutex stay unset.
constexpr SwitchDefault kSwitchDefaults[] = {
    {ConfigItem::Bluetooth, false},
    {ConfigItem::Ble, false},
    {ConfigItem::BleMonitor, true},
    {ConfigItem::Blepp, false},
    {ConfigItem::BleDisableCccd, false},
    {ConfigItem::Ombrix, false},
    {ConfigItem::Usb, false},
    {ConfigItem::OmbrixBrb, true},
    {ConfigItem::GenericCache, false},
    {ConfigItem::ResetPolicy2, true},
    {ConfigItem::Reserved13, false},
};

// The mirrored items, in the order of the mirror's slots.
constexpr ConfigItem kMirroredItems[] = {
    ConfigItem::Bluetooth,      ConfigItem::Ble,          ConfigItem::BleMonitor,
    ConfigItem::Blepp,          ConfigItem::Ombrix,       ConfigItem::Usb,
    ConfigItem::OmbrixBrb,      ConfigItem::GenericCache, ConfigItem::ResetPolicy2,
    ConfigItem::BleDisableCccd, ConfigItem::Reserved13,
};

// Items missing from kMirroredItems (BleScan, IgnoreHpp20Busy, SystemCommandMutex) give nullopt,
// so set_mirror ignores them and mirror reads false.
std::optional<std::size_t> mirror_slot(ConfigItem item) {
    for (std::size_t slot = 0; slot < std::size(kMirroredItems); ++slot) {
        if (kMirroredItems[slot] == item) {
            return slot;
        }
    }
    return std::nullopt;
}

// Shifts the mask right by the item's value and tests the lowest bit; a value that is negative or
// above 13 never reenumerates, whatever the mask.
bool reenumerates(ConfigItem item) {
    const int value = static_cast<int>(item);
    return value >= 0 && value <= kHighestItem && ((kReenumeratingItems >> value) & 1u) != 0;
}

// The result is 10 plus rand() modulo 5, so it is always 10 to 14, and the sequence follows the
// seed set in the constructor.
unsigned int random_swid() {
    return kFirstRandomSwid + static_cast<unsigned int>(std::rand()) % kRandomSwidCount;
}

// The receiver maker: a receiver bus over the receiver's hardware device.
std::shared_ptr<IDevice> make_receiver(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev,
                                       int slots, std::shared_ptr<Configuration> config) {
    return OmbrixBus::CreateOmbrixBus(std::move(manager), std::move(hwdev), slots, std::move(config));
}

} // namespace device_manager_detail

// Orders by path only, so a container using this comparator treats two hardware devices with the
// same path as one.
bool DeviceManager::DevListCompare::operator()(const std::shared_ptr<IHardwareDevice>& a,
                                               const std::shared_ptr<IHardwareDevice>& b) const {
    return a->path() < b->path();
}

std::shared_ptr<DeviceManager> DeviceManager::create() {
    return std::make_shared<DeviceManager>(CreateKey{});
}

DeviceManager::DeviceManager(CreateKey)
    : m_internal_queue(device_manager_detail::kInternalQueueName, job_queue_type::nonblocking, 1),
      m_executor(m_internal_queue, this), m_immediate_executor(immediate(), this),
      m_combiner_maker(CombinerBus::make), m_pairing_filter_maker(PairingBus::make),
      m_receiver_maker(device_manager_detail::make_receiver), m_verrin_framer(stack_verrin_framings),
      m_accessory_bus_factory(AccessoryBus::Create) {
    DEVIO_TRACE(kTag, kInfo, "-api- %p", static_cast<void*>(this));
    // The seed is the steady-clock time in microseconds, cut to unsigned int; e.g. 5,000,000,000
    // ns gives 5,000,000.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto seed =
        static_cast<unsigned int>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1000);

    m_default_configuration = std::make_shared<Configuration>();
    for (const auto& entry : device_manager_detail::kSwitchDefaults) {
        m_default_configuration->set(entry.item, entry.value);
    }
    m_current_configuration = std::make_shared<Configuration>(m_default_configuration);
    DEVIO_TRACE(kTag, kInfo, "using seed %d for random", static_cast<int>(seed));
    // The mirror gets the same defaults, so mirror() agrees with the configuration before any
    // config_set.
    for (const auto& entry : device_manager_detail::kSwitchDefaults) {
        set_mirror(entry.item, entry.value);
    }
    // rand is seeded before random_swid, so the first swid depends on this seed.
    std::srand(seed);
    share_internal_job_queue(m_internal_queue);
    m_swid.exchange(device_manager_detail::random_swid());
    MacOSBus::install_platform_bus();
}

DeviceManager::~DeviceManager() {
    try {
        DEVIO_TRACE(kTag, kInfo, "-api- %p", static_cast<void*>(this));
        DEVIO_TRACE(kTag, kInfo, "Removing busses");
        // removeBus leaves the hardware-bus set alone, so the walk is not disturbed.
        for (const auto& bus : m_hardware_busses) {
            // Buses are removed before the queue stops, while jobs can still run.
            removeBus(bus);
        }
        DEVIO_TRACE(kTag, kInfo, "Stopping internal job queue");
        // From one of its own jobs the queue detaches its thread instead of joining it.
        m_internal_queue.stop();
        DEVIO_TRACE(kTag, kInfo, "Exit");
    } catch (executor_error& error) {
        DevioException::extract(error);
    } catch (const DevioException& error) {
        // A device that failed to let go of its hardware must not end the process.
        error.extract();
    }
}

// The static_assert keeps the table and the mirror's slot count equal.
void DeviceManager::set_mirror(ConfigItem item, bool value) {
    static_assert(std::size(device_manager_detail::kMirroredItems) == kMirroredSwitches);
    if (const auto slot = device_manager_detail::mirror_slot(item)) {
        m_switch_mirror[*slot] = value;
    }
}

bool DeviceManager::mirror(ConfigItem item) const {
    const auto slot = device_manager_detail::mirror_slot(item);
    return slot && m_switch_mirror[*slot];
}

void DeviceManager::set_combiner_maker(BusFilterMaker maker) {
    m_combiner_maker = std::move(maker);
}

void DeviceManager::set_accessory_bus_factory(AccessoryBusFactory factory) {
    // The accessory factory is swapped and read under a mutex, unlike the other makers.
    std::lock_guard lock(m_accessory_bus_factory_mutex);
    m_accessory_bus_factory = std::move(factory);
}

DeviceManager::AccessoryBusFactory DeviceManager::accessory_bus_factory() {
    std::lock_guard lock(m_accessory_bus_factory_mutex);
    // Returns a copy taken under the lock, so the caller can use it after the lock is released.
    return m_accessory_bus_factory;
}

void DeviceManager::set_pairing_filter_maker(BusFilterMaker maker) {
    m_pairing_filter_maker = std::move(maker);
}

void DeviceManager::set_receiver_maker(ReceiverMaker maker) {
    m_receiver_maker = std::move(maker);
}

void DeviceManager::set_verrin_framer(VerrinFramer framer) {
    m_verrin_framer = std::move(framer);
}

future<void> DeviceManager::set_persistent_data_directory_async(std::string dir) {
    // The logging check comes first so the redacted copy is built only when tracing.
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(kTag, kInfo, "-api- persistent_data_directory %s", RedactUsername(dir).c_str());
    }
    return m_executor.run_impl(
        [this, dir = std::move(dir)]() {
            if (GetLoggingEnabled()) {
                DEVIO_TRACE(kTag, kInfo, "DeviceManager::set_persistent_data_directory_async processing %s",
                            RedactUsername(dir).c_str());
            }
            // The separator is added once here, so file names can be appended directly to the
            // stored folder.
            m_persistent_folder = folder_with_separator(dir);
            for (const auto& [hwdev, device] : m_deviceList) {
                // Only entries that are a plain Device get the directory; other IDevice kinds in
                // the list are skipped.
                if (const auto plain = std::dynamic_pointer_cast<Device>(device)) {
                    plain->persistent_data_directory(m_persistent_folder);
                }
            }
            for (const auto& bus : m_registered_busses) {
                bus->persistent_data_directory(m_persistent_folder);
            }
        },
        "DevMgr set_persist");
}

// For example, "data" becomes "data/", while "data/" and "data\\" are unchanged and an empty
// string stays empty.
std::string DeviceManager::folder_with_separator(std::string dir) {
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
        dir += '/';
    }
    return dir;
}

unsigned int DeviceManager::swid() {
    return m_swid.load();
}

// For example, 7 is kept, while 0 or 16 is replaced by a random 10 to 14.
void DeviceManager::swid(unsigned int value) {
    m_swid.exchange(value >= device_manager_detail::kMinSwid && value <= device_manager_detail::kMaxSwid
                        ? value
                        : device_manager_detail::random_swid());
}

bool DeviceManager::config_default(ConfigItem item) {
    const bool value = m_default_configuration->get(item);
    DEVIO_TRACE(kTag, kInfo, "ConfigItem::%s returning %s", config_item_name(item), true_false(value));
    return value;
}

bool DeviceManager::config_get(ConfigItem item) {
    const bool value = m_current_configuration->get(item);
    DEVIO_TRACE(kTag, kInfo, "ConfigItem::%s returning %s", config_item_name(item), true_false(value));
    return value;
}

future<void> DeviceManager::config_set_async(ConfigItem item, bool value) {
    return m_executor.run_impl(
        [this, item, value]() -> future<void> {
            DEVIO_TRACE(kTag, kInfo, "-api- DeviceManager::config_set_async ConfigItem::%s = %s",
                        config_item_name(item), true_false(value));
            const bool previous = m_current_configuration->get(item);
            m_current_configuration->set(item, value);
            set_mirror(item, value);
            // Setting the same value still writes the configuration and the mirror, but it
            // produces no event and no rebuild.
            const bool changed = value != previous;
            if (changed) {
                Producer<IIDeviceManager::ConfigChanged>::produce(
                    [item, value](IIDeviceManager::ConfigChanged* subscriber) {
                        subscriber->onConfigChanged(item, value);
                    },
                    "DeviceManager::ConfigChanged::onConfigChanged");
            }
            const bool devlist_changed = changed && device_manager_detail::reenumerates(item);
            DEVIO_TRACE(
                kTag, kInfo,
                "DeviceManager::config_set_async prev_val=%s, changed=%s, devlist_changed=%s, m_connected=%s",
                true_false(previous), true_false(changed), true_false(devlist_changed),
                true_false(m_connected));
            if (devlist_changed) {
                // Returning the rebuild's future lets the caller's future wait for the
                // reenumeration.
                return reenumerate_busses();
            }
            DEVIO_TRACE(kTag, kInfo, "DeviceManager::config_set_async ConfigItem::%s = %s, exit",
                        config_item_name(item), true_false(value));
            return make_ready_future();
        },
        "DevMgr config_set");
}

future<void> DeviceManager::config_add_verrin_device(VerrinDevice record) {
    return m_executor.run_impl(
        [this, record = std::move(record)]() -> future<void> {
            m_current_configuration->add_verrin_device(record);
            // Every added record rebuilds the bus stack, with no check for a change.
            return reenumerate_busses();
        },
        "");
}

std::vector<VerrinDevice> DeviceManager::config_get_verrin_devices() {
    return m_current_configuration->get_verrin_devices();
}

bool DeviceManager::is_active() {
    return m_active.load();
}

void DeviceManager::report_unreported_error(const char* context) {
    // The error values are copied first; with Success nothing is traced or produced.
    const ErrorCode code = errcode;
    const char* text = errcode_str;
    const unsigned long sys = errcode_sys;
    if (code == ErrorCode::Success) {
        return;
    }
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(kTag, kWarning, "-api- Reporting unreported error: context=%s error=%s code=%d sys=0x%lx",
                    context ? context : "", errstring().c_str(), static_cast<int>(code), sys);
    }
    Producer<IIDeviceManager::UnreportedError>::produce(
        [context, code, text, sys](IIDeviceManager::UnreportedError* subscriber) {
            subscriber->onUnreportedError(context, code, text, sys);
        },
        "DeviceManager::UnreportedError::onUnreportedError");
}

void DeviceManager::sentry_event(SentryEvent::Severity severity, SentryEvent::Category category,
                                 std::string text, bool logfile) {
    DEVIO_TRACE(kTag, kInfo, "-api- Reporting sentry event: severity=%d category=%d logfile=%d",
                static_cast<int>(severity), static_cast<int>(category), logfile ? 1 : 0);
    Producer<IIDeviceManager::SentryEvent>::produce(
        [severity, category, text = std::move(text), logfile](IIDeviceManager::SentryEvent* subscriber) {
            subscriber->onSentryEvent(severity, category, text, logfile);
        },
        "DeviceManager::SentryEvent::onSentryEvent");
}

std::vector<std::shared_ptr<IDevice>> DeviceManager::devices() {
    return wait_synchronously(devices_async(), internal_job_queue());
}

std::vector<std::shared_ptr<IDevice>> DeviceManager::devices_on_bus(std::shared_ptr<IDevice> device) {
    return wait_synchronously(devices_on_bus_async(std::move(device)), internal_job_queue());
}

bool DeviceManager::persistent_data_directory(std::string dir) {
    return wait_synchronously(set_persistent_data_directory_async(std::move(dir)), internal_job_queue());
}

bool DeviceManager::set_active(bool active) {
    return wait_synchronously(set_active_async(active), internal_job_queue());
}

// The value pointer is written without a check and true is always returned.
bool DeviceManager::config_default(ConfigItem item, bool* value) {
    *value = config_default(item);
    return true;
}

bool DeviceManager::config_get(ConfigItem item, bool* value) {
    *value = config_get(item);
    return true;
}

bool DeviceManager::config_set(ConfigItem item, bool value) {
    return wait_synchronously(config_set_async(item, value), internal_job_queue());
}

} // namespace devio
