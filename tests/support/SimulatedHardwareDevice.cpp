/*
 * Presents a SimulatedHidppDevice to the device library as a hardware device. create() builds one,
 * and attach() shares the job queue and registers listener callbacks that hold it only weakly, so
 * events arriving after its destruction are dropped. write() checks size and connection, moves
 * long commands into the very long report, echoes the write to Write listeners, strips any
 * configured frame and passes the bytes to the simulator. The simulator's result becomes a ready
 * future, a failed one or an exception. onReport() wraps answers back into the frame for traffic
 * and read listeners, and onLink() turns link changes into disconnect and connect events.
 */
#include "support/SimulatedHardwareDevice.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "devio/Source/Continuation.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/FailedFuture.h"
#include "devio/Source/HidppFrame.h"

namespace testsupport {

namespace simulated_hardware_device_detail {

// Write results as the HID transport reports them.
struct WriteOutcome {
    SimWriteResult result;
    devio::ErrorCode code;
};
// Maps simulator write results to library codes. The throwing results are handled before codeOf,
// which falls back to WriteError for any result absent here.
constexpr WriteOutcome kWriteOutcomes[] = {
    {SimWriteResult::Written, devio::ErrorCode::Success},
    {SimWriteResult::SpuriousWriteError, devio::ErrorCode::SpuriousWriteError},
    {SimWriteResult::WriteError, devio::ErrorCode::WriteError},
    {SimWriteResult::NotConnected, devio::ErrorCode::NotConnected},
    {SimWriteResult::NotOpen, devio::ErrorCode::CannotOpenHandleToDevice},
};

// What a transport that throws no exception class throws.
constexpr int kForeignFailure = 42;

// A frame as the device reads it: the id kept, the prefix, length and control byte dropped, the
// body cut to the length the frame states.
Report unframed(const Report& frame, const SimVerrinFrame& verrin, std::uint8_t device_index) {
    // The header to drop: report id, prefix, the optional length byte and the control byte; e.g. a
    // 2-byte prefix with a length byte gives 1 + 2 + 1 + 1 = 5.
    const std::size_t body = 1 + verrin.prefix.size() + (verrin.with_length ? 1 : 0) + 1;
    // A frame shorter than that header is passed on unchanged.
    if (frame.size() < body) {
        return frame;
    }
    // The rebuilt request starts with the report id and the configured device index in place of
    // the dropped bytes.
    Report request{frame[0], device_index};
    auto end = frame.end();
    if (verrin.with_length) {
        // The stated length counts the control byte, so the body ends at body - 1 + stated,
        // clamped to the frame's size; e.g. with body 5 and stated 4, bytes 5 to 7 are kept.
        const std::size_t stated = frame[1 + verrin.prefix.size()];
        end = frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), body - 1 + stated));
    }
    request.insert(request.end(), frame.begin() + static_cast<std::ptrdiff_t>(body), end);
    return request;
}

// An answer as the device sends it: one packet (control byte 0) of the answer's bytes after the
// device index.
Report framed(const Report& answer, const SimVerrinFrame& verrin) {
    constexpr std::uint8_t kDeviceReportId = 0x20;
    Report frame{kDeviceReportId};
    frame.insert(frame.end(), verrin.prefix.begin(), verrin.prefix.end());
    // Drops the answer's first two bytes, so an answer of two bytes or fewer yields an empty body;
    // the length byte adds one for the control byte, matching what unframed reads.
    const std::size_t body = answer.size() > 2 ? answer.size() - 2 : 0;
    if (verrin.with_length) {
        frame.push_back(static_cast<std::uint8_t>(body + 1));
    }
    frame.push_back(0x00);
    frame.insert(frame.end(), answer.end() - static_cast<std::ptrdiff_t>(body), answer.end());
    return frame;
}

devio::ErrorCode codeOf(SimWriteResult result) {
    for (const auto& outcome : kWriteOutcomes) {
        if (outcome.result == result) {
            return outcome.code;
        }
    }
    return devio::ErrorCode::WriteError;
}

} // namespace simulated_hardware_device_detail

std::shared_ptr<SimulatedHardwareDevice>
SimulatedHardwareDevice::create(std::shared_ptr<SimulatedHidppDevice> sim, devio::executor job_queue) {
    // Key() is reachable here as a friend, so only create() and derived faces, through key(), can
    // construct one.
    auto device = std::make_shared<SimulatedHardwareDevice>(Key(), std::move(sim));
    attach(device, std::move(job_queue));
    return device;
}

void SimulatedHardwareDevice::attach(const std::shared_ptr<SimulatedHardwareDevice>& device,
                                     devio::executor job_queue) {
    device->share_internal_job_queue(std::move(job_queue));
    // The simulator keeps these callbacks while the device owns the simulator, so a strong capture
    // would keep both alive; locking a weak pointer drops events once the device is gone.
    std::weak_ptr<SimulatedHardwareDevice> weak = device;
    device->m_sim->setListener({[weak](const Report& report) {
                                    if (auto self = weak.lock()) {
                                        self->onReport(report);
                                    }
                                },
                                [weak](SimLinkEvent event) {
                                    if (auto self = weak.lock()) {
                                        self->onLink(event);
                                    }
                                }});
}

SimulatedHardwareDevice::SimulatedHardwareDevice(Key, std::shared_ptr<SimulatedHidppDevice> sim)
    : m_sim(std::move(sim)) {}

bool SimulatedHardwareDevice::connected() {
    return m_sim->connected();
}

bool SimulatedHardwareDevice::open() {
    if (m_sim->open()) {
        return true;
    }
    devio::ErrorStatus(devio::ErrorCode::CannotOpenHandleToDevice).extract();
    return false;
}

void SimulatedHardwareDevice::close() {
    m_sim->close();
}

devio::future<void> SimulatedHardwareDevice::write(std::vector<devio::Byte> report, bool /*need_read*/) {
    // An empty report and a disconnected simulator both fail before any listener sees the write as
    // sent.
    if (report.empty()) {
        return fail(devio::ErrorCode::Failure);
    }
    if (!m_sim->connected()) {
        return fail(devio::ErrorCode::NotConnected);
    }
    // Like a HID transport, a command longer than a long report goes in the very long one, and a
    // command no report holds is refused. Shorter ones stay as given, so tests read their bytes.
    const bool fitted = !m_sim->config().any_report_size;
    // With any_report_size set, reports of every length pass unchanged. Otherwise a command longer
    // than kLongReportSize gets the very long report id and is zero-padded to kVeryLongReportSize.
    if (fitted && report.size() > kVeryLongReportSize) {
        return fail(devio::ErrorCode::Failure);
    }
    if (fitted && report.size() > devio::hidpp::kLongReportSize) {
        report[devio::hidpp::kReportIdByte] = devio::hidpp::kVeryLongReportId;
        report.resize(kVeryLongReportSize, 0);
    }
    // Write listeners see the report after resizing but before unframing, and before the simulator
    // answers; if the simulator then fails it, fail() sends a second onWrite with that error code.
    Producer<IIHardwareDevice::Write>::produce(
        [report](IIHardwareDevice::Write* target) { target->onWrite(report, devio::ErrorCode::Success, 0); },
        "SimulatedHardwareDevice::Write::onWrite");
    // One copy of the configuration serves both the frame check and the unframing.
    const SimConfig config = m_sim->config();
    if (config.verrin_frame) {
        report =
            simulated_hardware_device_detail::unframed(report, *config.verrin_frame, config.device_index);
    }
    const SimWriteResult result = m_sim->write(report);
    // These results reach the caller as exceptions, a standard one or a bare int, instead of a
    // failed future.
    if (result == SimWriteResult::ThrowsStd) {
        throw std::runtime_error("simulated transport failure");
    }
    if (result == SimWriteResult::ThrowsForeign) {
        throw simulated_hardware_device_detail::kForeignFailure;
    }
    const devio::ErrorCode code = simulated_hardware_device_detail::codeOf(result);
    if (code != devio::ErrorCode::Success) {
        return fail(code);
    }
    devio::promise<void> written;
    written.set_value();
    return written.get_future();
}

// Tells Write listeners of the failure with an empty report, then returns a failed future through
// record_and_fail.
devio::future<void> SimulatedHardwareDevice::fail(devio::ErrorCode code) {
    Producer<IIHardwareDevice::Write>::produce(
        [code](IIHardwareDevice::Write* target) { target->onWrite({}, code, 0); },
        "SimulatedHardwareDevice::Write::onWrite");
    return devio::record_and_fail(code);
}

std::shared_ptr<devio::IHardwareBus> SimulatedHardwareDevice::bus() {
    // m_bus is weak, so this yields null when no bus was set or the test's bus is gone.
    std::lock_guard lock(m_bus_mutex);
    return m_bus.lock();
}

void SimulatedHardwareDevice::setBus(std::weak_ptr<devio::IHardwareBus> bus) {
    std::lock_guard lock(m_bus_mutex);
    m_bus = std::move(bus);
}

std::string SimulatedHardwareDevice::path() {
    return m_sim->config().path;
}

int SimulatedHardwareDevice::pid() {
    return m_sim->config().pid;
}

std::string SimulatedHardwareDevice::name() {
    return m_sim->config().name;
}

devio::future<std::string> SimulatedHardwareDevice::name_async() {
    return devio::make_ready_future(name());
}

devio::BusType SimulatedHardwareDevice::bus_type() {
    return static_cast<devio::BusType>(m_sim->config().bus_type);
}

int SimulatedHardwareDevice::bus_port() {
    return m_sim->config().bus_port;
}

void* SimulatedHardwareDevice::handle() {
    return m_sim.get();
}

bool SimulatedHardwareDevice::verify_connection_following_timeout() {
    return m_sim->verifyConnection();
}

bool SimulatedHardwareDevice::hardware_reset() {
    return m_sim->hardwareReset();
}

devio::FeatureProtocol SimulatedHardwareDevice::feature_protocol() {
    return static_cast<devio::FeatureProtocol>(m_sim->config().feature_protocol);
}

std::string SimulatedHardwareDevice::common_ancestor() {
    const std::string ancestor = m_sim->config().common_ancestor;
    // An empty configured ancestor falls back to the device's own path, so the answer is never
    // empty unless the path is.
    return ancestor.empty() ? path() : ancestor;
}

int SimulatedHardwareDevice::this_piece() {
    return m_sim->config().this_piece;
}

int SimulatedHardwareDevice::expected_piece_mask() {
    return m_sim->config().expected_piece_mask;
}

int SimulatedHardwareDevice::piece_max_write_size() {
    return m_sim->config().piece_max_write_size;
}

// Each subscription calls the simulator's open; the reader itself is not kept.
void SimulatedHardwareDevice::on_subscribe(devio::IIHardwareDevice::Read* /*reader*/) {
    m_sim->open();
}

void SimulatedHardwareDevice::onReport(const Report& answer) {
    const auto verrin = m_sim->config().verrin_frame;
    // The frame is added before either listener runs, so traffic and read listeners get the same
    // bytes.
    const Report report = verrin ? simulated_hardware_device_detail::framed(answer, *verrin) : answer;
    Producer<IIHardwareDevice::Write>::produce(
        [report](IIHardwareDevice::Write* target) {
            target->onTrafficRead(report, devio::ErrorCode::Success, 0);
        },
        "SimulatedHardwareDevice::Write::onTrafficRead");
    const auto size = static_cast<unsigned int>(report.size());
    // onRead receives the whole report, from offset 0 to its size.
    Producer<IIHardwareDevice::Read>::produce(
        [report, size](IIHardwareDevice::Read* target) { target->onRead(report, 0, size); },
        "SimulatedHardwareDevice::Read::onRead");
}

void SimulatedHardwareDevice::onLink(SimLinkEvent event) {
    // shared_from_this is valid here because this runs only after the listener's weak pointer was
    // locked; connect and disconnect pass this device, while a fast disconnect carries no device.
    switch (event) {
    case SimLinkEvent::FastDisconnect:
        Producer<IIHardwareDevice::FastDisconnect>::produce(
            [](IIHardwareDevice::FastDisconnect* target) { target->onFastDisconnect(); },
            "SimulatedHardwareDevice::FastDisconnect::onFastDisconnect");
        break;
    case SimLinkEvent::Disconnected:
        Producer<IIHardwareDevice::Connect>::produce(
            [self = shared_from_this()](IIHardwareDevice::Connect* target) { target->onDisconnect(self); },
            "SimulatedHardwareDevice::Connect::onDisconnect");
        break;
    case SimLinkEvent::Connected:
        Producer<IIHardwareDevice::Connect>::produce(
            [self = shared_from_this()](IIHardwareDevice::Connect* target) { target->onConnect(self); },
            "SimulatedHardwareDevice::Connect::onConnect");
        break;
    }
}

} // namespace testsupport
