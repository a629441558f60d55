/*
 * Drives one device's lifecycle and the queries around it. The constructor copies fixed facts out
 * of the hardware device and manager. initDevice then wires timers and the manager's activity
 * event to the job queue, and uninitDevice unhooks the hardware events and closes the handle. The
 * destructor stops or detaches the write thread and fails every request still queued or cancelled.
 * Receiver and hub questions are answered by casting the Device itself or its accessory bus to
 * IReceiver, and the accessory bus comes from the manager's factory. Pairing records are read on
 * the job queue through the hardware device's slot face.
 */
#include "devio/Source/Device.h"

#include <chrono>
#include <cstdlib>
#include <typeinfo>
#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/DeviceInternal.h"
#include "devio/Source/DeviceManager.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/EnumNames.h"
#include "devio/Source/HardwareResetLimit.h"
#include "devio/Source/Feature.h"
// The features a Device makes by itself stay linked wherever a Device is.
#include "devio/Source/Features/Feature0000Root.h"
#include "devio/Source/Features/Feature0000VerrinRoot.h"
#include "devio/Source/Features/Feature0001FeatureSet.h"
#include "devio/Source/Features/Feature0001VerrinFeatureSet.h"
#include "devio/Source/Features/Feature0003FirmwareInfo.h"
#include "devio/Source/Features/Feature0020ConfigChange.h"
#include "devio/Source/Features/Feature1D4BWirelessStatus.h"
#include "devio/Source/Features/Feature2121HiResWheel.h"
#include "devio/Source/IAccessoryBus.h"
#include "devio/Source/IReceiver.h"
#include "devio/Source/IReceiverSlot.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

using namespace device_internal;

namespace device_detail {

// Verpp devices get these two values in the constructor in place of the header defaults of 2
// unresponsive retries and a reset threshold of 0.
constexpr unsigned int kVerrinUnresponsiveRetries = 7;
constexpr unsigned int kVerrinHardwareResetThreshold = 5;

// Set on a write thread when the Device it serves was destroyed on it.
thread_local bool tl_write_thread_detached = false;

} // namespace device_detail

// A function-local static, so every Device's write thread registers in the same object, whichever
// Device made it.
RunningThreads& Device::write_threads() {
    static UndestroyedRunningThreads held;
    return held.threads;
}

// Reads the thread-local flag that the destructor sets when it runs on the write thread it is
// stopping. Only that thread sees true; every other thread reads its own copy, which stays false.
bool device_internal::write_thread_was_detached() {
    return device_detail::tl_write_thread_detached;
}

void log_idevice_feature_cast_failure(std::shared_ptr<IFeature> feature, const char* type_name) {
    if (!feature) {
        DEVIO_TRACE(kTag, kInfo, "cannot cast null feature to %s", type_name);
        return;
    }
    // typeid on a reference to a polymorphic object names the dynamic type, so the trace shows the
    // concrete feature class rather than IFeature. The text of name() is implementation-defined.
    const IFeature& found = *feature;
    DEVIO_TRACE(kTag, kInfo, "cannot cast feature type %s to %s", typeid(found).name(), type_name);
}

std::shared_ptr<Device> Device::CreateDevice(std::shared_ptr<IDeviceManager> manager,
                                             std::shared_ptr<IHardwareDevice> hwdev,
                                             std::shared_ptr<Configuration> config) {
    // Built through make_shared, so shared_from_this works later in is_receiver,
    // enable_accessory_bus and the other methods that call it.
    return std::make_shared<Device>(std::move(manager), std::move(hwdev), std::move(config));
}

// Members initialise in declaration order, not list order. m_hwdev comes before the bus fields in
// the header, so reading it for m_bus_type, m_path and m_pid is fine, but `manager` is only copied
// and never moved, because m_swid and the config values still read from it. m_swid_stamps gets one
// zeroed slot per swid.
Device::Device(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareDevice> hwdev,
               std::shared_ptr<Configuration> config)
    : m_clock(device_clock()), m_config(std::move(config)), m_manager(manager), m_hwdev(std::move(hwdev)),
      m_swid(manager->swid()), m_swid_stamps(kSwidCount, 0),
      m_generic_cache(manager->config_get(ConfigItem::GenericCache)),
      m_reset_policy2(manager->config_get(ConfigItem::ResetPolicy2)),
      m_executor(manager->internal_job_queue(), this), m_immediate_executor(immediate(), this),
      m_bus_type(m_hwdev->bus_type()), m_bus_port(m_hwdev->bus_port()), m_path(m_hwdev->path()),
      m_pid(m_hwdev->pid()) {
    DEVIO_TRACE(kTag, kInfo, "Device::Device() %p", static_cast<void*>(this));
    m_swid_conflict = false;
    m_active = true;
    m_need_ping = false;
    DEVIO_TRACE(kTag, kInfo, "initial m_need_fwcheck is false");
    m_need_fwcheck = false;
    share_internal_job_queue(manager->internal_job_queue());
    DEVIO_TRACE(kTag, kInfo, "ConfigItem GenericCache for pid 0x%x initialized to %d", m_pid,
                m_generic_cache);
    DEVIO_TRACE(kTag, kInfo, "ConfigItem ResetPolicy2 for pid 0x%x initialized to %d", m_pid,
                m_reset_policy2);
    // Only the Verpp protocol overrides the two retry knobs. Every other protocol keeps 2
    // unresponsive retries and a hardware-reset threshold of 0 until set_retries changes the
    // first.
    if (m_hwdev->feature_protocol() == FeatureProtocol::Verpp) {
        m_unresponsive_retries = device_detail::kVerrinUnresponsiveRetries;
        m_hardware_reset_threshold = device_detail::kVerrinHardwareResetThreshold;
    }
}

void Device::initDevice(std::shared_ptr<IDeviceManager> manager) {
    DEVIO_TRACE(kTag, kInfo, "enter %p, pid=0x%x", static_cast<void*>(this), m_pid);
    Subscriber<IIDeviceManager::ActiveChanged>::subscribe(manager, m_executor);
    // Read after subscribing, so a change between the two steps still arrives as an event rather
    // than being lost.
    m_active = manager->is_active();
    // The array order must match the timer ids 0 to 3, because the loop indexes it by id. Each
    // timer is made with its own id, and its events are delivered on the job queue through
    // m_executor.
    std::shared_ptr<ITimer>* timers[] = {&m_deactivate_timer, &m_cache_write_timer, &m_fwcheck_timer,
                                         &m_quarantine_timer};
    for (int id = kDeactivateTimer; id <= kQuarantineTimer; ++id) {
        *timers[id] = m_clock->make_timer(id);
        Subscriber<IITimer::TimerEvent>::subscribe(*timers[id], m_executor);
    }
    DEVIO_TRACE(kTag, kInfo, "exit");
}

void Device::uninitDevice() {
    DEVIO_TRACE(kTag, kInfo, "enter %p", static_cast<void*>(this));
    // Set before the unsubscriptions, so isRemoved already reports true to anything still running
    // while the Device comes down.
    m_removed = true;
    Subscriber<IIHardwareDevice::Connect>::unsubscribe(m_hwdev);
    Subscriber<IIHardwareDevice::FastDisconnect>::unsubscribe(m_hwdev);
    Subscriber<IIHardwareDevice::Read>::unsubscribe(m_hwdev);
    {
        // The header says these two flags change only under m_start_mutex, so they are cleared
        // under it here too.
        std::lock_guard lock(m_start_mutex);
        m_reading = false;
        m_connecting_started = false;
    }
    // The manager may already be gone. In that case there is nothing left to unsubscribe from.
    if (auto manager = m_manager.lock()) {
        Subscriber<IIDeviceManager::ActiveChanged>::unsubscribe(manager);
    }
    m_hwdev->close();
    DEVIO_TRACE(kTag, kInfo, "exit");
}

Device::~Device() {
    DEVIO_TRACE(kTag, kInfo, "Device::~Device() enter %p", static_cast<void*>(this));
    // Runs the fast-disconnect handling first. The cache is written out next, while the write
    // thread is still there to be stopped.
    onFastDisconnect();
    if (m_cache_dirty) {
        perform_cache_write();
    }
    std::unique_ptr<std::thread> write_thread;
    {
        std::lock_guard lock(m_queue_mutex);
        // The thread is taken out under m_queue_mutex, so the write thread and the destructor
        // cannot both act on m_write_thread.
        write_thread = std::move(m_write_thread);
    }
    if (write_thread) {
        DEVIO_TRACE(kTag, kInfo, "device %p asking write_thread_proc to stop", static_cast<void*>(this));
        {
            std::lock_guard lock(m_wait_mutex);
            // m_abort_waits wakes any waiter on the job-done and delay conditions.
            // m_stop_write_thread, set next under the queue mutex, ends the queue wait. Each flag
            // is set under its own mutex before the notify, so a wakeup cannot be missed.
            m_abort_waits = true;
        }
        m_job_done_cv.notify_all();
        m_delay_cv.notify_all();
        {
            std::lock_guard lock(m_queue_mutex);
            m_stop_write_thread = true;
        }
        m_queue_cv.notify_all();
        // join() on the current thread would throw std::system_error (resource deadlock), so the
        // thread detaches itself instead.
        if (write_thread->get_id() == std::this_thread::get_id()) {
            // The write thread dropped the last reference: it must not wait for itself, and it
            // touches nothing of this Device once the destructor returns.
            device_detail::tl_write_thread_detached = true;
            write_thread->detach();
        } else {
            write_thread->join();
        }
        write_thread.reset();
        DEVIO_TRACE(kTag, kInfo, "device %p write_thread_proc now stopped", static_cast<void*>(this));
    }
    std::list<std::shared_ptr<DeviceRequest>> queued;
    std::list<std::shared_ptr<DeviceRequest>> cancelled;
    {
        std::lock_guard lock(m_queue_mutex);
        // The lists are swapped out under the lock and completed outside it, so continuations that
        // touch the queue cannot deadlock on m_queue_mutex.
        queued.swap(m_request_queue);
        cancelled.swap(m_cancelled_requests);
    }
    // Requests never sent fail with DeviceRemoved, and those already cancelled with
    // RequestCancelled. Each request gets its error set, is marked complete and then starts its
    // continuation, in that order.
    const std::pair<std::list<std::shared_ptr<DeviceRequest>>*, ErrorCode> outcomes[] = {
        {&queued, ErrorCode::DeviceRemoved}, {&cancelled, ErrorCode::RequestCancelled}};
    for (const auto& [requests, code] : outcomes) {
        for (const auto& request : *requests) {
            request->set_error(code);
            request->complete();
            request->start_continuation(request);
        }
    }
    DEVIO_TRACE(kTag, kInfo, "Device::~Device() exit");
}

bool Device::quarantined() {
    // The atomic is read once, so the traced value and the returned value are the same even if
    // another thread changes it in between.
    const bool value = m_quarantined;
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x returning %s", m_pid, true_false(value));
    return value;
}

std::pair<int, int> Device::denied() {
    return m_hwdev->denied();
}

void Device::set_retries(unsigned int retries, unsigned int unresponsive_retries,
                         unsigned int quarantine_period) {
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x retries=%d, unresponsive_retries=%d, quarantine_period=%d",
                m_pid, retries, unresponsive_retries, quarantine_period);
    // Each value is stored on its own atomic, so a request already on the write thread may see a
    // mix of old and new values.
    m_retries = retries;
    m_unresponsive_retries = unresponsive_retries;
    m_quarantine_period = quarantine_period;
}

void Device::set_command_timeout(unsigned int ms) {
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x timeout=%d ms", m_pid, ms);
    m_command_timeout = ms;
}

bool Device::isRemoved() {
    const bool value = m_removed;
    DEVIO_TRACE(kTag, kInfo, "-api- pid=0x%x returning %s", m_pid, true_false(value));
    return value;
}

BusType Device::getBusType() {
    return m_bus_type;
}
BusType Device::bus_type() {
    return m_bus_type;
}
int Device::bus_port() {
    return m_bus_port;
}
std::string Device::path() {
    return m_path;
}
int Device::pid() {
    return m_pid;
}
unsigned int Device::swid() {
    return m_swid;
}
std::weak_ptr<IDeviceManager> Device::manager() {
    return m_manager;
}
FeatureProtocol Device::feature_protocol() {
    return m_feature_protocol;
}
void Device::set_feature_protocol(FeatureProtocol protocol) {
    m_feature_protocol = protocol;
}

bool Device::configured() {
    // Without ResetPolicy2 the Device never reports itself configured, whatever features were
    // registered.
    if (!m_reset_policy2) {
        return false;
    }
    std::lock_guard lock(m_configuration_mutex);
    return !m_configured_features.empty();
}

int Device::random(int low, int high) {
    // The range is inclusive at both ends. For example, random(1, 3) takes rand() % 3, which is 0
    // to 2, and returns 1, 2 or 3.
    return low + std::rand() % (high - low + 1);
}

bool Device::is_soft_error(ErrorCode code) {
    // The listed codes are the soft errors; any other ErrorCode, including success, returns false.
    constexpr ErrorCode kSoftErrors[] = {
        ErrorCode::NoResponse,         ErrorCode::CannotOpenHandleToDevice,
        ErrorCode::Hpp10ConnectFail,   ErrorCode::Hpp10Busy,
        ErrorCode::Hpp10ResourceError, ErrorCode::Hpp20Busy,
        ErrorCode::SpuriousWriteError, ErrorCode::SwidConflict,
        ErrorCode::VerppTimeout,       ErrorCode::VerppMalformed,
    };
    for (const ErrorCode soft : kSoftErrors) {
        if (soft == code) {
            return true;
        }
    }
    return false;
}

void Device::do_hardware_reset() {
    // The limit is shared by the whole process, not kept per Device, so resets on one device count
    // against all.
    auto& limit = HardwareResetLimit::process();
    const auto now = m_clock->now();
    if (!limit.allows(now)) {
        DEVIO_TRACE(
            kTag, kInfo, "skipping hardware reset, exceeded limit of %d every %d minutes",
            static_cast<int>(HardwareResetLimit::kLimit),
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::minutes>(HardwareResetLimit::kWindow).count()));
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "performing hardware reset");
    if (!m_hwdev->hardware_reset()) {
        DEVIO_TRACE(kTag, kInfo, "hardware reset was no-op");
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "performed hardware reset");
    // The reset is recorded only when it really happened. A no-op reset, or one skipped by the
    // limit, uses up none of the allowance.
    limit.record(now);
}

// Receiver and hub queries.

bool Device::is_receiver() {
    // This needs the Device to be owned by a shared_ptr; otherwise shared_from_this throws
    // std::bad_weak_ptr.
    auto self = shared_from_this();
    return std::dynamic_pointer_cast<IReceiver>(self) != nullptr;
}

bool Device::has_receiver() {
    return receiver() != nullptr;
}

bool Device::own_pairing_method_is(int method) {
    auto self = std::dynamic_pointer_cast<IReceiver>(shared_from_this());
    return self && self->pairing_method() == method;
}

bool Device::receiver_pairing_method_is(int method) {
    // Only devices on the Ombrix bus are treated as paired to a receiver. Any other bus answers
    // false before any lookup.
    if (m_bus_type != BusType::Ombrix || !has_receiver()) {
        return false;
    }
    auto paired_to = receiver(); // a second lookup: the receiver may have gone meanwhile
    return paired_to && paired_to->pairing_method() == method;
}

bool Device::is_ble_pro_receiver() {
    return own_pairing_method_is(IIReceiver::kPairingBlePro);
}
bool Device::is_ombrix_receiver() {
    return own_pairing_method_is(IIReceiver::kPairingOmbrix);
}
bool Device::is_ombrix_ready_receiver() {
    return own_pairing_method_is(IIReceiver::kPairingOmbrixReady);
}
bool Device::is_ble_pro_device() {
    return receiver_pairing_method_is(IIReceiver::kPairingBlePro);
}
bool Device::is_ombrix_device() {
    return receiver_pairing_method_is(IIReceiver::kPairingOmbrix);
}
bool Device::is_ombrix_ready_device() {
    return receiver_pairing_method_is(IIReceiver::kPairingOmbrixReady);
}

// A hub's accessory bus is its receiver face; a device that is itself a receiver answers for itself.
std::shared_ptr<IReceiver> Device::as_receiver() {
    if (auto hub = std::dynamic_pointer_cast<IReceiver>(is_accessory_bus())) {
        return hub;
    }
    // Used when there is no accessory bus or the bus is not an IReceiver. The result is null when
    // the Device is not an IReceiver either.
    return std::dynamic_pointer_cast<IReceiver>(shared_from_this());
}

std::shared_ptr<IAccessoryBus> Device::is_accessory_bus() {
    std::lock_guard lock(m_accessory_bus_mutex);
    return m_accessory_bus;
}

void* Device::hardware_handle() {
    return m_hwdev->handle();
}

std::shared_ptr<IAccessoryBus> Device::enable_accessory_bus() {
    if (auto existing = is_accessory_bus()) {
        return existing;
    }
    DEVIO_TRACE(kTag, kInfo, "creating accessory bus");
    std::shared_ptr<IDevice> self = shared_from_this();
    // The factory runs outside m_accessory_bus_mutex, so it may take time or call back into this
    // Device without deadlocking.
    std::shared_ptr<IAccessoryBus> made = make_accessory_bus(self);
    if (made) {
        std::lock_guard lock(m_accessory_bus_mutex);
        // Check again under the lock: if another call stored a bus first, this one's `made` is
        // dropped and the stored bus is returned without a second announcement.
        if (m_accessory_bus) {
            return m_accessory_bus; // a concurrent call made the bus first and announces it
        }
        m_accessory_bus = made;
    }
    // Announced also without a bus: the manager then finds none and adds nothing.
    Producer<IIDevice::AttributeChange>::produce(
        [self](IIDevice::AttributeChange* target) { target->onBecomeAccessoryBus(self); },
        "Device::AttributeChange::onBecomeAccessoryBus");
    return made;
}

// The bus from the manager's factory; none, with the reason in the error record, when the manager
// is gone, has no factory or the factory fails.
std::shared_ptr<IAccessoryBus> Device::make_accessory_bus(const std::shared_ptr<IDevice>& self) {
    auto manager = m_manager.lock();
    if (!manager) {
        // A failure leaves its reason in the error record through extract(), and the caller gets a
        // null bus.
        ErrorStatus(ErrorCode::ShuttingDown).extract();
        return {};
    }
    auto owner = std::dynamic_pointer_cast<DeviceManager>(manager);
    // Only a DeviceManager has a factory. Any other IDeviceManager ends with an empty factory and
    // the "no accessory bus factory" failure.
    auto factory = owner ? owner->accessory_bus_factory() : DeviceManager::AccessoryBusFactory();
    if (!factory) {
        ErrorStatus(ErrorCode::Failure, "no accessory bus factory").extract();
        return {};
    }
    try {
        // Only a DevioException is turned into a null result. Any other exception from the factory
        // propagates to the caller of enable_accessory_bus.
        return factory(std::move(manager), self);
    } catch (const DevioException& failure) {
        failure.extract();
        return {};
    }
}

void Device::disable_accessory_bus() {
    // Nothing is announced when no bus was ever made.
    if (!is_accessory_bus()) {
        return;
    }
    DEVIO_TRACE(kTag, kInfo, "Deleting accessory bus");
    std::shared_ptr<IDevice> self = shared_from_this();
    // m_accessory_bus is left as it is. Only subscribers are told to drop the bus.
    Producer<IIDevice::AttributeChange>::produce(
        [self](IIDevice::AttributeChange* target) { target->onRemoveAccessoryBus(self); },
        "Device::AttributeChange::onRemoveAccessoryBus");
}

namespace device_detail {

// Only a receiver slot has pairing records: anything else fails at once, with no job. The job
// shares the slot, so the slot lives until it has been asked.
template <typename Record>
future<Record> read_slot_record(const std::shared_ptr<IHardwareDevice>& hwdev, const continuable& jobs,
                                future<Record> (IReceiverSlot::*read)(), const char* job_name) {
    auto slot = std::dynamic_pointer_cast<IReceiverSlot>(hwdev);
    if (!slot) {
        // This fails at once, with no job queued, when the hardware device is not a receiver slot.
        return make_exceptional_future<Record>(DevioExceptionWrongType(nullptr, 0));
    }
    // The member-function pointer is applied to the captured slot when the job runs, so both
    // pairing readers share this path.
    return jobs.run_impl([slot, read] { return (*slot.*read)(); }, job_name);
}

} // namespace device_detail

future<PairingInfo> Device::pairing_info() {
    return device_detail::read_slot_record(m_hwdev, m_executor, &IReceiverSlot::pairing_info,
                                           "pairing_info_async");
}

future<BleProPairing::Info> Device::ble_pro_pairing_info() {
    return device_detail::read_slot_record(m_hwdev, m_executor, &IReceiverSlot::ble_pro_pairing_info,
                                           "ble_pro_pairing_info_async");
}

future<void*> Device::handle_async() {
    // Captures the raw `this`; the read of the handle happens on the job queue rather than on the
    // calling thread.
    return m_executor.run_impl([this]() -> void* { return m_hwdev->handle(); });
}

void Device::confirm_configuration() {
    DEVIO_TRACE(kTag, kInfo, "Device::confirm_configuration(pid = 0x%x) begin...", m_pid);
    // Replays the connect handling on the caller's thread, with a null hardware device, only when
    // connecting has started and the hardware still reports a connection.
    if (m_connecting_started && m_hwdev->connected()) {
        onConnect(nullptr);
    }
    DEVIO_TRACE(kTag, kInfo, "Device::confirm_configuration(pid = 0x%x) ...end", m_pid);
}

} // namespace devio
