/*
 * Presents one pairing slot of a wireless receiver as a hardware device. Writes get the slot's
 * number stamped into their second byte and go out through the receiver. The receiver's reports
 * for the slot come back through the process* calls and are produced again to this device's own
 * subscribers. The receiver is held weakly, so each operation locks it first and fails with
 * DeviceRemoved once it is gone. Connect and disconnect events set the flags that write() and
 * verify_connection_following_timeout() read, and each pairing record is asked of the receiver
 * until one is stored, then kept.
 */
#include "devio/Source/OmbrixDevice.h"

#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/SyncWait.h"

namespace devio {

namespace ombrix_device_detail {

constexpr const char* kTag = "OmbrixDevice";
constexpr unsigned kInfo = 2;
constexpr unsigned kDebug = 3;
// Offset of the device-index byte in a report. Writes put the slot's number there, and reads get
// kOwnIndex in its place.
constexpr std::size_t kIndexByte = 1;
constexpr Byte kOwnIndex = 0xFF;
// Below this a write has no device index to put the slot's into.
constexpr std::size_t kShortestWrite = 2;

// Builds an already failed future for an error code: the code goes through ErrorStatus::extract
// before DevioException::capture is called, and the captured exception is what the future carries.
template <typename T>
future<T> failed(ErrorCode code) {
    ErrorStatus(code).extract();
    return make_exceptional_future<T>(DevioException::capture());
}

} // namespace ombrix_device_detail

// Shared by every slot object and used only for the counts in the construction and destruction
// traces.
std::atomic<int> OmbrixDevice::g_instanceCount{0};

// The path joins the bus path and the slot index, so bus path "R" with index 2 gives "R:2". After
// construction the bus is held only through the weak m_bus, and m_executor runs continuations on
// the bus's job queue.
OmbrixDevice::OmbrixDevice(std::shared_ptr<OmbrixBus> bus, int index, int pid, DeviceType device_type,
                           ProtocolType protocol_type, bool connected)
    : m_path(bus->path() + ":" + std::to_string(index)), m_bus(bus), m_index(index), m_pid(pid),
      m_device_type(device_type), m_protocol_type(protocol_type), m_connected(connected),
      m_executor(bus->internal_job_queue(), this) {
    // The device uses the same job queue as its receiver, and name() waits on that queue.
    share_internal_job_queue(bus->internal_job_queue());
    const int count = ++g_instanceCount;
    DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo,
                "OmbrixDevice::OmbrixDevice(pid = %04x). Number of instances now: %d", m_pid, count);
}

OmbrixDevice::~OmbrixDevice() {
    const int count = --g_instanceCount;
    DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo,
                "OmbrixDevice::~OmbrixDevice(pid = %04x). Number of instances now: %d", m_pid, count);
}

bool OmbrixDevice::connected() {
    return m_connected;
}

bool OmbrixDevice::open() {
    return true;
}

void OmbrixDevice::close() {}

future<void> OmbrixDevice::write(std::vector<Byte> report, bool need_read) {
    // The size check comes first, so a report of zero or one byte fails with WriteTooShort even
    // when the receiver is already gone.
    if (report.size() < ombrix_device_detail::kShortestWrite) {
        DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo, "write too short");
        return ombrix_device_detail::failed<void>(ErrorCode::WriteTooShort);
    }
    // The wire carries index + 1, so slot 0 is sent as 1, which is the number bus_port() reports.
    // The report was taken by value, so the caller's vector is left as it was.
    report[ombrix_device_detail::kIndexByte] = static_cast<Byte>(m_index + 1);
    auto receiver = m_bus.lock();
    if (!receiver) {
        DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo, "device removed");
        return ombrix_device_detail::failed<void>(ErrorCode::DeviceRemoved);
    }
    // Removal is checked before the link, so a removed receiver reports DeviceRemoved even if the
    // slot was also disconnected.
    if (!m_connected) {
        DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo, "device not connected");
        return ombrix_device_detail::failed<void>(ErrorCode::NotConnected);
    }
    // From here on, verify_connection_following_timeout() reports false only if
    // processDisconnect() runs after this write.
    m_disconnected_since_last_write = false;
    return receiver->unsequenced_write(report, need_read);
}

std::shared_ptr<IHardwareBus> OmbrixDevice::bus() {
    return m_bus.lock();
}

std::string OmbrixDevice::path() {
    return m_path;
}

int OmbrixDevice::pid() {
    return m_pid;
}

// Blocks the calling thread until name_async() has an answer on the internal job queue, and
// rethrows its failure.
std::string OmbrixDevice::name() {
    return wait_synchronously(name_async(), internal_job_queue());
}

future<std::string> OmbrixDevice::name_async() {
    auto receiver = m_bus.lock();
    if (!receiver) {
        return make_exceptional_future<std::string>(DevioExceptionDeviceRemoved(nullptr, 0));
    }
    auto named = receiver->get_devname(m_index);
    named.on(m_executor);
    // The continuation runs on this object's executor. It only unwraps the receiver's answer, so a
    // failed lookup rethrows into the returned future.
    return named.then([](future<std::string> answer) { return answer.get(); }, "OmbrixDevice::name_async");
}

unsigned int OmbrixDevice::activity() {
    return static_cast<unsigned int>(m_activity.load());
}

BusType OmbrixDevice::bus_type() {
    return BusType::Ombrix;
}

// Uses the same one-based numbering that write() puts on the wire.
int OmbrixDevice::bus_port() {
    return m_index + 1;
}

// The receiver's native handle, read on the calling thread: the receiver's handle() would wait on
// the job queue the caller may be running on.
void* OmbrixDevice::handle() {
    auto receiver = m_bus.lock();
    return receiver ? receiver->hardware_handle() : nullptr;
}

// Does not ask the receiver. It answers only from the flag that processDisconnect() sets and
// write() clears.
bool OmbrixDevice::verify_connection_following_timeout() {
    DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo,
                "OmbrixDevice::verify_connection_following_timeout() enter");
    const bool still_connected = !m_disconnected_since_last_write;
    if (still_connected) {
        DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo,
                    "OmbrixDevice::verify_connection_following_timeout() exit, returning true");
    } else {
        DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo,
                    "OmbrixDevice::verify_connection_following_timeout() exit, returning false (disconnected "
                    "since last write)");
    }
    return still_connected;
}

// The subscriber is not used: any new Write subscriber asks the receiver to pass on writes, and
// nothing happens if the receiver is gone.
void OmbrixDevice::on_subscribe(IIHardwareDevice::Write* /*subscriber*/) {
    if (auto receiver = m_bus.lock()) {
        receiver->want_writes();
    }
}

future<void> OmbrixDevice::set_configured_async() {
    auto receiver = m_bus.lock();
    return receiver ? receiver->set_software_present()
                    : ombrix_device_detail::failed<void>(ErrorCode::DeviceRemoved);
}

future<void> OmbrixDevice::shutdown_async() {
    auto receiver = m_bus.lock();
    return receiver ? receiver->shutdown_async()
                    : ombrix_device_detail::failed<void>(ErrorCode::DeviceRemoved);
}

// Returns the stored record if there is one. Otherwise it queries the receiver through the given
// callable and stores the answer.
template <typename Record, typename Query>
future<Record> OmbrixDevice::stored_or_read(Stored<Record>& stored, Query query) {
    {
        // The lock is released before the query, so it is never held across a call into the
        // receiver. Two early callers may both query, and the first answer stored wins for both.
        std::lock_guard lock(stored.mutex);
        if (stored.valid) {
            return make_ready_future(stored.record);
        }
    }
    auto receiver = m_bus.lock();
    if (!receiver) {
        return make_exceptional_future<Record>(DevioExceptionDeviceRemoved(nullptr, 0));
    }
    // A query that fails leaves the record unset, so the next call asks the receiver again.
    auto read = query(*receiver);
    read.on(m_executor);
    // The continuation runs only while this object exists, so the member it captures is alive.
    return read.then(
        [&stored](future<Record> answer) {
            Record record = answer.get();
            std::lock_guard lock(stored.mutex);
            if (!stored.valid) {
                stored.record = record;
                stored.valid = true;
            }
            return stored.record;
        },
        "OmbrixDevice::stored_or_read");
}

future<PairingInfo> OmbrixDevice::pairing_info() {
    return stored_or_read(m_pairing_info,
                          [index = m_index](OmbrixBus& receiver) { return receiver.get_pairing_info(index); });
}

future<BleProPairing::Info> OmbrixDevice::ble_pro_pairing_info() {
    return stored_or_read(m_ble_pro_info, [index = m_index](OmbrixBus& receiver) {
        return receiver.get_ble_pro_pairing_info(index);
    });
}

// The a and b values are passed to subscribers unchanged.
void OmbrixDevice::processRead(std::vector<Byte> report, unsigned int a, unsigned int b) {
    if (report.size() >= ombrix_device_detail::kShortestWrite) {
        // The device over the slot sees its own index, 0xFF, in place of the receiver's slot
        // number. A report of fewer than two bytes is passed on untouched.
        report[ombrix_device_detail::kIndexByte] = ombrix_device_detail::kOwnIndex;
    }
    Producer<IIHardwareDevice::Read>::produce(
        [report = std::move(report), a, b](IIHardwareDevice::Read* target) { target->onRead(report, a, b); },
        "OmbrixDevice::Read::onRead");
}

void OmbrixDevice::processWrite(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    Producer<IIHardwareDevice::Write>::produce(
        [report = std::move(report), code, value](IIHardwareDevice::Write* target) {
            target->onWrite(report, code, value);
        },
        "OmbrixDevice::Write::onWrite");
}

void OmbrixDevice::processTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int value) {
    Producer<IIHardwareDevice::Write>::produce(
        [report = std::move(report), code, value](IIHardwareDevice::Write* target) {
            target->onTrafficRead(report, code, value);
        },
        "OmbrixDevice::Write::onTrafficRead");
}

// The flag is set before the owner check, so connected() becomes true even when no event can be
// produced.
void OmbrixDevice::processConnect() {
    m_connected = true;
    // The lock yields null when no shared_ptr owns this object, for example while it is being
    // destroyed. No Connect event is produced then.
    std::shared_ptr<IHardwareDevice> self = weak_from_this().lock();
    if (!self) {
        DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kDebug,
                    "   -- not producing IHardwareDevice::Connect::onConnect(), no from_this");
        return;
    }
    DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kInfo,
                "-connect- pid %04x producing IHardwareDevice::onConnect()", m_pid);
    Producer<IIHardwareDevice::Connect>::produce(
        [self](IIHardwareDevice::Connect* target) { target->onConnect(self); }, "OmbrixDevice::Connect::onConnect");
}

void OmbrixDevice::processDisconnect() {
    // Both flags change before any event goes out, so subscribers that call back see the device as
    // disconnected.
    m_connected = false;
    m_disconnected_since_last_write = true;
    DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kDebug,
                "   -- producing IHardwareDevice::FastDisconnect::onFastDisconnect()");
    // FastDisconnect needs no pointer to the device, so it is produced even when the owner check
    // below fails.
    Producer<IIHardwareDevice::FastDisconnect>::produce(
        [](IIHardwareDevice::FastDisconnect* target) { target->onFastDisconnect(); },
        "OmbrixDevice::FastDisconnect::onFastDisconnect");
    std::shared_ptr<IHardwareDevice> self = weak_from_this().lock();
    if (!self) {
        DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kDebug,
                    "   -- not producing IHardwareDevice::Connect::onDisconnect(), no from_this");
        return;
    }
    DEVIO_TRACE(ombrix_device_detail::kTag, ombrix_device_detail::kDebug,
                "   -- producing IHardwareDevice::Connect::onDisconnect()");
    Producer<IIHardwareDevice::Connect>::produce(
        [self](IIHardwareDevice::Connect* target) { target->onDisconnect(self); },
        "OmbrixDevice::Connect::onDisconnect");
}

// Stored atomically because the receiver sets it while others read it through activity().
void OmbrixDevice::set_activity(int activity) {
    m_activity = activity;
}

} // namespace devio
