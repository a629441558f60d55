/*
 * Implements the wrapping device that the framings build on. Each query and operation calls the
 * same member of the inner device and returns its result unchanged. Subscriptions to the inner
 * device start only when a subscriber of that kind arrives, through m_executor, which is built
 * over immediate(). The inner device's events come back in the on* members and are produced again
 * through the hardware_event_relay helpers or with shared_from_this(), so subscribers see the
 * adapter and not the inner device. The protected produce_read and produce_fast_disconnect calls
 * give derived framings that same way out.
 */
#include "devio/Source/AdapterDevice.h"

#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/HardwareEventRelay.h"
#include "devio/Source/Hex.h"
#include "devio/Source/Logging/xLog.h"

namespace devio {

namespace adapter_device_detail {

constexpr const char* kTag = "AdapterDevice";
constexpr unsigned kInfo = 2;
constexpr unsigned kBytes = 4;

} // namespace adapter_device_detail

// The inner device must not be null: the constructor's trace already calls pid() on it.
AdapterDevice::AdapterDevice(std::shared_ptr<IHardwareDevice> device)
    : m_device(std::move(device)), m_executor(immediate(), this) {
    DEVIO_TRACE(adapter_device_detail::kTag, adapter_device_detail::kInfo, "pid = 0x%x", m_device->pid());
}

// The inner device is still held here, so its pid can be traced during destruction.
AdapterDevice::~AdapterDevice() {
    DEVIO_TRACE(adapter_device_detail::kTag, adapter_device_detail::kInfo, "pid = 0x%x", m_device->pid());
}

bool AdapterDevice::connected() {
    return m_device->connected();
}

bool AdapterDevice::open() {
    return m_device->open();
}

void AdapterDevice::close() {
    m_device->close();
}

// The report moves through untouched; any change of framing belongs to an override in a derived
// class.
future<void> AdapterDevice::write(std::vector<Byte> report, bool need_read) {
    return m_device->write(std::move(report), need_read);
}

std::shared_ptr<IHardwareBus> AdapterDevice::bus() {
    return m_device->bus();
}

std::string AdapterDevice::path() {
    return m_device->path();
}

void AdapterDevice::paths(std::vector<std::string>* out) {
    m_device->paths(out);
}

int AdapterDevice::pid() {
    return m_device->pid();
}

std::string AdapterDevice::name() {
    return m_device->name();
}

future<std::string> AdapterDevice::name_async() {
    return m_device->name_async();
}

unsigned int AdapterDevice::activity() {
    return m_device->activity();
}

BusType AdapterDevice::bus_type() {
    return m_device->bus_type();
}

int AdapterDevice::bus_port() {
    return m_device->bus_port();
}

void AdapterDevice::storeCommandTime() {
    m_device->storeCommandTime();
}

int AdapterDevice::commandTimeoutInMs() {
    return m_device->commandTimeoutInMs();
}

int AdapterDevice::lastResponseTimeMs() {
    return m_device->lastResponseTimeMs();
}

void AdapterDevice::setActualResponseTimeMs(int ms) {
    m_device->setActualResponseTimeMs(ms);
}

void* AdapterDevice::handle() {
    return m_device->handle();
}

bool AdapterDevice::verify_connection_following_timeout() {
    return m_device->verify_connection_following_timeout();
}

bool AdapterDevice::hardware_reset() {
    return m_device->hardware_reset();
}

std::string AdapterDevice::common_ancestor() {
    return m_device->common_ancestor();
}

int AdapterDevice::this_piece() {
    return m_device->this_piece();
}

int AdapterDevice::expected_piece_mask() {
    return m_device->expected_piece_mask();
}

int AdapterDevice::piece_max_write_size() {
    return m_device->piece_max_write_size();
}

FeatureProtocol AdapterDevice::feature_protocol() {
    return m_device->feature_protocol();
}

// Subscribing again is a no-op, so only the first subscriber of a kind reaches the inner device.
void AdapterDevice::on_subscribe(IIHardwareDevice::FastDisconnect*) {
    // The subscription uses m_executor, so the inner device's events reach this adapter through
    // that executor.
    Subscriber<IIHardwareDevice::FastDisconnect>::subscribe(m_device, m_executor);
}

void AdapterDevice::on_subscribe(IIHardwareDevice::Connect*) {
    Subscriber<IIHardwareDevice::Connect>::subscribe(m_device, m_executor);
}

void AdapterDevice::on_subscribe(IIHardwareDevice::Read*) {
    Subscriber<IIHardwareDevice::Read>::subscribe(m_device, m_executor);
}

void AdapterDevice::on_subscribe(IIHardwareDevice::Write*) {
    Subscriber<IIHardwareDevice::Write>::subscribe(m_device, m_executor);
}

// It takes the same route as the framings' own fast-disconnect events.
void AdapterDevice::onFastDisconnect() {
    produce_fast_disconnect("AdapterDevice::FastDisconnect::onFastDisconnect");
}

void AdapterDevice::onConnect(std::shared_ptr<IHardwareDevice>) {
    // The inner device passed in is dropped; the event carries the adapter, taken by
    // shared_from_this() when the event arrives, which throws std::bad_weak_ptr if no
    // std::shared_ptr owns the adapter.
    Producer<IIHardwareDevice::Connect>::produce(
        [self = shared_from_this()](IIHardwareDevice::Connect* target) { target->onConnect(self); },
        "AdapterDevice::Connect::onConnect");
}

void AdapterDevice::onDisconnect(std::shared_ptr<IHardwareDevice>) {
    // As with onConnect, the adapter stands in for the inner device in the event it produces.
    Producer<IIHardwareDevice::Connect>::produce(
        [self = shared_from_this()](IIHardwareDevice::Connect* target) { target->onDisconnect(self); },
        "AdapterDevice::Connect::onDisconnect");
}

void AdapterDevice::onRead(std::vector<Byte> report, unsigned int number, unsigned int length) {
    // The unframed route: the inner device's report goes up as it is, with its number and length.
    produce_read(std::move(report), number, length, "AdapterDevice::Read::onRead");
}

void AdapterDevice::onTrafficRead(std::vector<Byte> report, ErrorCode code, unsigned int number) {
    // Traffic reads and write results go through separate relay helpers; each passes its own label
    // for the event.
    hardware_event_relay::traffic_read(*this, std::move(report), code, number, "AdapterDevice::Write::onTrafficRead");
}

void AdapterDevice::onWrite(std::vector<Byte> report, ErrorCode code, unsigned int number) {
    hardware_event_relay::write(*this, std::move(report), code, number, "AdapterDevice::Write::onWrite");
}

void AdapterDevice::produce_read(std::vector<Byte> report, unsigned int number, unsigned int length,
                                 const char* name) {
    // Every Read event, from the inner device or from a framing, leaves through this one helper.
    hardware_event_relay::read(*this, std::move(report), number, length, name);
}

void AdapterDevice::produce_fast_disconnect(const char* name) {
    hardware_event_relay::fast_disconnect(*this, name);
}

void AdapterDevice::trace_report(const char* tag, const char* format, const std::vector<Byte>& report) {
    // The hex string is only built when logging is on. `format` receives the pid first and then
    // the hex text, so it needs a conversion for each, e.g. "%x %s".
    if (GetLoggingEnabled()) {
        DEVIO_TRACE(tag, adapter_device_detail::kBytes, format, pid(),
                    hex_bytes_lowercase(report.data(), report.size()).c_str());
    }
}

} // namespace devio
