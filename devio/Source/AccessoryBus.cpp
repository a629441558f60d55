/*
 * Tracks the accessories behind one hub device in an index-to-AccessoryDevice map guarded by
 * m_mutex. set_index_state decides whether an index changes state, loses its accessory or gains a
 * new one. On arrival the bus announces onPlug and starts following the hub's reports. Each report
 * is routed by its device index byte, through addressee, to the accessory holding that index; a
 * report from an accessory marked disconnected also fires its connect. When the session becomes
 * active, a Reenumerate event is produced.
 */
#include "devio/Source/AccessoryBus.h"

#include <utility>

#include "devio/Source/AccessoryDevice.h"
#include "devio/Source/ErrorByteMap.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace accessory_bus_detail {

constexpr const char* kTag = "AccessoryBus";
// Trace levels for DEVIO_TRACE, from warnings (1) through general information (2) to fine detail
// (3).
constexpr unsigned kWarning = 1;
constexpr unsigned kInfo = 2;
constexpr unsigned kDetail = 3;

// Index 0 is the hub's own. addressee routes neither it nor hidpp::kDeviceIndexSelf to an
// accessory.
constexpr Byte kHubItself = 0;

} // namespace accessory_bus_detail

// arrive calls shared_from_this, so the bus must already be owned by a shared_ptr. Create makes
// sure of that before init subscribes.
std::shared_ptr<AccessoryBus> AccessoryBus::Create(std::shared_ptr<IDeviceManager> manager,
                                                   std::shared_ptr<IDevice> hub) {
    auto bus = std::make_shared<AccessoryBus>(std::move(manager), std::move(hub));
    bus->init();
    return bus;
}

// hub is dereferenced here, so it must not be null. The hub and the manager are kept weakly and
// locked on each use. m_executor runs on the manager's internal job queue, and
// m_immediate_executor runs on immediate().
AccessoryBus::AccessoryBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IDevice> hub)
    : m_pid(hub->pid()), m_hub_device(hub), m_device_manager(manager), m_executor(manager->internal_job_queue(), this),
      m_immediate_executor(immediate(), this) {
    share_internal_job_queue(manager->internal_job_queue());
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "pid 0x%x, this = %p", m_pid,
                static_cast<void*>(this));
}

AccessoryBus::~AccessoryBus() {
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "pid 0x%x, this = %p", m_pid,
                static_cast<void*>(this));
}

// The hub's reports are followed only once an accessory arrives, its traffic only once asked for.
void AccessoryBus::init() {
    // If the manager is already gone, nothing is subscribed and this bus never hears of session
    // changes.
    if (const auto manager = m_device_manager.lock()) {
        Subscriber<IIDeviceManager::ActiveChanged>::subscribe(manager, m_executor);
    }
}

// Four cases. A present accessory that matches the known pid, name and packet size only connects
// or disconnects. A mismatch at an occupied index is removed and then arrives anew. An absent
// index that is still known is removed. An absent index that is unknown is left alone.
void AccessoryBus::set_index_state(unsigned int index, bool present, bool connected, int pid,
                                   const std::string& name, unsigned int max_packet_size) {
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo,
                "index=%d, present=%d, connected=%d, pid=0x%04x, name=%s, max_packet_size=%d, this=%p", index,
                present ? 1 : 0, connected ? 1 : 0, pid, name.c_str(), max_packet_size,
                static_cast<void*>(this));
    // Example: index 2 holds pid 0x4082 and a present report with pid 0x405e arrives. is_same
    // fails, so the old accessory gets onUnplug and a new one gets onPlug.
    const auto known = get_device_at_index(static_cast<int>(index));
    if (known && present && known->is_same(pid, name, max_packet_size)) {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "device state change");
        if (connected) {
            known->processConnect();
        } else {
            known->processDisconnect();
        }
        return;
    }
    if (known) {
        remove(index, known);
    } else if (!present) {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "still removed");
    }
    if (present) {
        arrive(index, connected, pid, name, max_packet_size);
    }
}

void AccessoryBus::arrive(unsigned int index, bool connected, int pid, const std::string& name,
                          unsigned int max_packet_size) {
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "device arrival");
    // With the hub gone, the arrival is dropped and no entry is recorded for the index.
    const auto hub = device();
    if (!hub) {
        return;
    }
    auto accessory = std::make_shared<AccessoryDevice>(shared_from_this(), hub, static_cast<int>(index), connected,
                                                       pid, name, max_packet_size);
    // The accessory is stored before onPlug is announced, so reports that addressee routes reach
    // it from this point on.
    set_device_at_index(static_cast<int>(index), accessory);
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [accessory](IIHardwareBus::PlugUnplug* target) { target->onPlug(accessory); },
        "AccessoryBus::PlugUnplug::onPlug");
    Subscriber<IIDevice::Report>::subscribe(hub, m_immediate_executor);
}

void AccessoryBus::remove(unsigned int index, std::shared_ptr<AccessoryDevice> accessory) {
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "device removal");
    // The entry is cleared first so that no further reports reach the old accessory. The lambda
    // owns the accessory, which keeps it alive until subscribers have handled onUnplug.
    set_device_at_index(static_cast<int>(index), nullptr);
    Producer<IIHardwareBus::PlugUnplug>::produce(
        [accessory = std::move(accessory)](IIHardwareBus::PlugUnplug* target) { target->onUnplug(accessory); },
        "AccessoryBus::PlugUnplug::onUnplug");
}

// The lock covers only the lookup. The caller's copy of the shared_ptr keeps the accessory alive
// after the lock is released.
std::shared_ptr<AccessoryDevice> AccessoryBus::get_device_at_index(int index) {
    std::lock_guard lock(m_mutex);
    const auto found = m_devices.find(static_cast<unsigned int>(index));
    return found == m_devices.end() ? nullptr : found->second;
}

// A null device erases the entry instead of storing null. The map therefore never holds null, and
// get_indexed_device_count counts only live accessories.
void AccessoryBus::set_device_at_index(int index, std::shared_ptr<AccessoryDevice> device) {
    std::lock_guard lock(m_mutex);
    if (device) {
        m_devices[static_cast<unsigned int>(index)] = std::move(device);
    } else {
        m_devices.erase(static_cast<unsigned int>(index));
    }
}

int AccessoryBus::get_indexed_device_count() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_devices.size());
}

std::shared_ptr<IDevice> AccessoryBus::device() {
    return m_hub_device.lock();
}

// An empty answer keeps whatever error the manager's call left: on the manager's own job thread
// that call cannot wait and fails, which is no answer of "no paired devices".
std::vector<std::shared_ptr<IDevice>> AccessoryBus::paired_devices() {
    const auto manager = m_device_manager.lock();
    if (!manager) {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "device_manager is gone");
        // The empty result comes with ShuttingDown as its error status, which tells it apart from
        // a bus with no paired devices.
        ErrorStatus(ErrorCode::ShuttingDown).extract();
        return {};
    }
    const auto hub = device();
    if (!hub) {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "hub device is gone");
        ErrorStatus(ErrorCode::DeviceRemoved).extract();
        return {};
    }
    // The manager's list and this bus's own map can differ in size; the trace reports both counts.
    auto paired = manager->devices_on_bus(hub);
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo,
                "returning %zu paired devices, we know of %zu", paired.size(),
                static_cast<std::size_t>(get_indexed_device_count()));
    return paired;
}

void AccessoryBus::on_subscribe(IIHardwareBus::PlugUnplug* /*subscriber*/) {
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kDetail, "PlugUnplug, this=%p",
                static_cast<void*>(this));
}

void AccessoryBus::on_unsubscribe(IIHardwareBus::PlugUnplug* /*subscriber*/) {
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kDetail, "PlugUnplug, this=%p",
                static_cast<void*>(this));
}

std::vector<std::shared_ptr<IHardwareDevice>> AccessoryBus::devices() {
    std::vector<std::shared_ptr<IHardwareDevice>> listed;
    {
        std::lock_guard lock(m_mutex);
        // Accessories are copied out under the lock, and tracing happens after it is released.
        for (const auto& [index, accessory] : m_devices) {
            listed.push_back(accessory);
        }
    }
    if (listed.empty()) {
        // An empty list comes with Success, so callers see a real empty answer rather than a
        // leftover error.
        ErrorStatus(ErrorCode::Success).extract();
    }
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo,
                "exit (success, returning %d devices)", static_cast<int>(listed.size()));
    return listed;
}

void AccessoryBus::want_writes() {
    // Only after this call does the bus receive the hub's write traffic, which onWriteReport
    // routes to the addressed accessory.
    if (const auto hub = device()) {
        Subscriber<IIDevice::WriteReport>::subscribe(hub, m_immediate_executor);
    }
}

std::shared_ptr<AccessoryDevice> AccessoryBus::addressee(const std::vector<Byte>& report) {
    // A report too short to hold the device index byte is ignored.
    if (report.size() < hidpp::kShortReportSize) {
        return nullptr;
    }
    const Byte index = report[hidpp::kDeviceIndexByte];
    if (index == accessory_bus_detail::kHubItself || index == hidpp::kDeviceIndexSelf) {
        return nullptr;
    }
    return get_device_at_index(index);
}

void AccessoryBus::onReport(const std::vector<Byte>& report, unsigned int a, unsigned int b,
                            IIDevice::ReportType /*type*/) {
    const auto accessory = addressee(report);
    if (!accessory) {
        return;
    }
    accessory->processRead(report, a, b);
    // The accessory handles the report first; the connect is fired only after that.
    if (!accessory->connected()) {
        connect_after_report(report, accessory);
    }
}

// Any report but an error report shows that an accessory believed gone is back; its report has
// already been delivered, so the connect event follows it.
void AccessoryBus::connect_after_report(const std::vector<Byte>& report,
                                        const std::shared_ptr<AccessoryDevice>& accessory) {
    if (report[hidpp::kSubIdByte] == ErrorByteMap::kHpp10ErrorReport) {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo,
                    "Got error response from unconnected device... maybe some other SW tried to talk to it "
                    "and failed");
        return;
    }
    // The index is looked up again instead of reusing accessory. If the index was emptied in the
    // meantime, no connect fires.
    const int index = report[hidpp::kDeviceIndexByte];
    DEVIO_TRACE(
        accessory_bus_detail::kTag, accessory_bus_detail::kWarning,
        "AccessoryBus::onRead() device index: %d pid: 0x%x was in disconnected state but is sending reports. "
        "Firing connected event.",
        index, accessory->pid());
    if (const auto current = get_device_at_index(index)) {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kInfo, "index = %d", index);
        current->processConnect();
    } else {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kDetail,
                    "index = %d : no device at this index!", index);
    }
}

void AccessoryBus::onWriteReport(const std::vector<Byte>& report, ErrorCode code, unsigned int value) {
    if (const auto accessory = addressee(report)) {
        accessory->processWrite(report, code, value);
    }
}

void AccessoryBus::onReadReport(const std::vector<Byte>& report, ErrorCode code, unsigned int value) {
    if (const auto accessory = addressee(report)) {
        accessory->processTrafficRead(report, code, value);
    }
}

void AccessoryBus::onActiveChanged(bool active) {
    DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kDetail, "active = %d, wasActive = %d",
                active ? 1 : 0, m_active ? 1 : 0);
    // The first value is always recorded, and later repeats are ignored. Example: false, true,
    // true. false is recorded, the first true produces Reenumerate, and the second true does
    // nothing.
    if (m_active_known && active == m_active) {
        return;
    }
    m_active = active;
    m_active_known = true;
    if (active) {
        DEVIO_TRACE(accessory_bus_detail::kTag, accessory_bus_detail::kDetail,
                    "  -- session has become active. Enumerating receiver again.");
        Producer<IIAccessoryBus::Reenumerate>::produce(
            [](IIAccessoryBus::Reenumerate* target) { target->onReenumerate(); },
            "IAccessoryBus::Reenumerate::onReenumerate");
    }
}

} // namespace devio
