/*
 * Implements one accessory's hardware device on top of its hub. The constructor fixes the
 * identity, and a write stamps the accessory's index into byte 1 and goes out as an unsequenced
 * write of the hub the bus returns from device(). Input arrives only through the process* calls
 * the bus makes: each hands a report or a state change to this device's subscribers as a Read,
 * Write, Connect or FastDisconnect event. The two atomic flags link the parts: processConnect and
 * processDisconnect set m_connected, processDisconnect sets m_disconnected_since_write, write
 * clears it, and verify_connection_following_timeout reads it.
 */
#include "devio/Source/AccessoryDevice.h"

#include <utility>

#include "devio/Source/AccessoryBus.h"
#include "devio/Source/Continuation.h"
#include "devio/Source/Device.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/HidppFrame.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace accessory_device_detail {

constexpr const char* kTag = "AccessoryDevice";
// Trace levels: kInfo for lifetime, refusals and connect, kDetail for the steps of producing
// disconnect events.
constexpr unsigned kInfo = 2;
constexpr unsigned kDetail = 3;

} // namespace accessory_device_detail

// The path is the hub's path with ":" and the index added, so a hub at path P with the accessory
// at index 3 gives "P:3".
AccessoryDevice::AccessoryDevice(std::shared_ptr<AccessoryBus> bus, std::shared_ptr<IDevice> hub, int index,
                                 bool connected, int pid, const std::string& name, unsigned int max_packet_size)
    : m_bus(bus), m_path(hub->path() + ":" + std::to_string(index)), m_index(index), m_pid(pid), m_name(name),
      m_max_packet_size(max_packet_size), m_connected(connected) {
    share_internal_job_queue(bus->internal_job_queue());
    DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kInfo, "pid = %04x", m_pid);
}

AccessoryDevice::~AccessoryDevice() {
    DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kInfo, "pid = %04x", m_pid);
}

bool AccessoryDevice::connected() {
    return m_connected;
}

bool AccessoryDevice::open() {
    return true;
}

void AccessoryDevice::close() {}

future<void> AccessoryDevice::write(std::vector<Byte> report, bool need_read) {
    // This check comes before the bus lookup, so a report that is too short fails with
    // WriteTooShort even after the bus is gone.
    if (report.size() <= hidpp::kDeviceIndexByte) {
        return record_and_fail(ErrorCode::WriteTooShort);
    }
    // Whatever the caller put in byte 1 is overwritten with the low 8 bits of the index: index 3
    // gives 0x03, and index 0x105 would give 0x05.
    report[hidpp::kDeviceIndexByte] = static_cast<Byte>(m_index & 0xFF);
    const auto bus = m_bus.lock();
    if (!bus) {
        DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kInfo, "device removed");
        return record_and_fail(ErrorCode::DeviceRemoved);
    }
    // Refusing here leaves m_disconnected_since_write as it was.
    if (!m_connected) {
        DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kInfo, "device not connected");
        return record_and_fail(ErrorCode::NotConnected);
    }
    // Cleared before the hub write is issued, so only a disconnect after this point makes
    // verify_connection_following_timeout answer false.
    m_disconnected_since_write = false;
    const auto hub = bus->device();
    // Unlike the refusals above, a hub that is gone fails through the future alone and does not go
    // through record_and_fail.
    if (!hub) {
        return make_exceptional_future<void>(DevioExceptionDeviceRemoved(nullptr, 0));
    }
    return hub->unsequenced_write(report, need_read);
}

std::shared_ptr<IHardwareBus> AccessoryDevice::bus() {
    return m_bus.lock();
}

std::string AccessoryDevice::path() {
    return m_path;
}

int AccessoryDevice::pid() {
    return m_pid;
}

std::string AccessoryDevice::name() {
    return m_name;
}

future<std::string> AccessoryDevice::name_async() {
    return make_ready_future(m_name);
}

BusType AccessoryDevice::bus_type() {
    return BusType::Accessory;
}

int AccessoryDevice::bus_port() {
    return m_index;
}

// The hub Device's handle() would wait on the job queue, which may be the caller's own thread.
void* AccessoryDevice::handle() {
    const auto bus = m_bus.lock();
    if (!bus) {
        return nullptr;
    }
    // Only a hub that is a Device has hardware_handle; a hub of any other IDevice type gives null.
    const auto hub = std::dynamic_pointer_cast<Device>(bus->device());
    return hub ? hub->hardware_handle() : nullptr;
}

bool AccessoryDevice::verify_connection_following_timeout() {
    DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kInfo,
                "AccessoryDevice::verify_connection_following_timeout() enter");
    // Set by processDisconnect and cleared only by write, so a reconnect in between does not clear
    // it.
    if (m_disconnected_since_write) {
        DEVIO_TRACE(
            accessory_device_detail::kTag, accessory_device_detail::kInfo,
            "AccessoryDevice::verify_connection_following_timeout() exit, returning false (disconnected "
            "since last write)");
        return false;
    }
    DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kInfo,
                "AccessoryDevice::verify_connection_following_timeout() exit, returning true");
    return true;
}

void AccessoryDevice::on_subscribe(IIHardwareDevice::Write* /*subscriber*/) {
    // With the bus gone, the subscription is accepted but no hub traffic is started.
    if (const auto bus = m_bus.lock()) {
        bus->want_writes();
    }
}

bool AccessoryDevice::is_same(int pid, const std::string& name, unsigned int max_packet_size) const {
    // All three values must match exactly; the same pid and name with a different packet size
    // counts as a different accessory.
    return pid == m_pid && name == m_name && max_packet_size == m_max_packet_size;
}

void AccessoryDevice::processRead(std::vector<Byte> report, unsigned int a, unsigned int b) {
    // A report too short to have byte 1 passes on unchanged; otherwise the hub's index for this
    // accessory, e.g. 3, is replaced by the self index.
    if (report.size() > hidpp::kDeviceIndexByte) {
        report[hidpp::kDeviceIndexByte] = hidpp::kDeviceIndexSelf;
    }
    Producer<IIHardwareDevice::Read>::produce(
        [report = std::move(report), a, b](IIHardwareDevice::Read* target) { target->onRead(report, a, b); },
        "AccessoryDevice::Read::onRead");
}

void AccessoryDevice::processWrite(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    Producer<IIHardwareDevice::Write>::produce(
        [report = std::move(report), code, value](IIHardwareDevice::Write* target) {
            target->onWrite(report, code, value);
        },
        "AccessoryDevice::Write::onWrite");
}

// Traffic reads reach the Write subscribers through onTrafficRead, not the Read subscribers.
void AccessoryDevice::processTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    Producer<IIHardwareDevice::Write>::produce(
        [report = std::move(report), code, value](IIHardwareDevice::Write* target) {
            target->onTrafficRead(report, code, value);
        },
        "AccessoryDevice::Write::onTrafficRead");
}

void AccessoryDevice::processConnect() {
    // The flag is set before any event is produced, so connected() already answers true when
    // onConnect is delivered.
    m_connected.exchange(true);
    // The lock fails when the device is not owned by a std::shared_ptr or is being destroyed; then
    // the flag still changes but no Connect event goes out.
    const std::shared_ptr<IHardwareDevice> self = weak_from_this().lock();
    if (!self) {
        DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kDetail,
                    "   -- not producing IHardwareDevice::Connect::onConnect(), no from_this");
        return;
    }
    DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kInfo,
                "-connect- pid %04x producing IHardwareDevice::onConnect()", m_pid);
    Producer<IIHardwareDevice::Connect>::produce([self](IIHardwareDevice::Connect* target) { target->onConnect(self); },
                                                 "AccessoryDevice::Connect::onConnect");
}

void AccessoryDevice::processDisconnect() {
    m_connected.exchange(false);
    // Both flags change before any event, so a subscriber reacting to either event sees the device
    // as disconnected.
    m_disconnected_since_write.exchange(true);
    DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kDetail,
                "   -- producing IHardwareDevice::FastDisconnect::onFastDisconnect()");
    // FastDisconnect is produced before the ownership check, so it goes out even when onDisconnect
    // cannot.
    Producer<IIHardwareDevice::FastDisconnect>::produce(
        [](IIHardwareDevice::FastDisconnect* target) { target->onFastDisconnect(); },
        "AccessoryDevice::FastDisconnect::onFastDisconnect");
    const std::shared_ptr<IHardwareDevice> self = weak_from_this().lock();
    if (!self) {
        DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kDetail,
                    "   -- not producing IHardwareDevice::Connect::onDisconnect(), no from_this");
        return;
    }
    DEVIO_TRACE(accessory_device_detail::kTag, accessory_device_detail::kDetail,
                "   -- producing IHardwareDevice::Connect::onDisconnect()");
    Producer<IIHardwareDevice::Connect>::produce(
        [self](IIHardwareDevice::Connect* target) { target->onDisconnect(self); },
        "AccessoryDevice::Connect::onDisconnect");
}

} // namespace devio
