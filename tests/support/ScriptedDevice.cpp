/*
 * Test device that answers requests from a FIFO script on the caller's thread and logs each
 * request. create wraps a SimulatedHidppDevice in simulated hardware on the manager's internal job
 * queue, then builds this Device over it. Configuration can be refused or accepted, and the
 * accessory bus can be scripted. While no bus is scripted, the accessory-bus calls go to
 * devio::Device. All state sits behind m_mutex.
 */
#include "support/ScriptedDevice.h"

#include <utility>

#include "devio/Source/DevioException.h"
#include "devio/Source/HidppFrame.h"

namespace testsupport {

ScriptedAnswer ScriptedAnswer::payload(std::vector<devio::Byte> payload) {
    ScriptedAnswer answer;
    answer.response = std::move(payload);
    return answer;
}

ScriptedAnswer ScriptedAnswer::report(std::vector<devio::Byte> report) {
    ScriptedAnswer answer;
    answer.response = std::move(report);
    answer.whole = true;
    return answer;
}

ScriptedAnswer ScriptedAnswer::failure(devio::ErrorCode code) {
    ScriptedAnswer answer;
    answer.error = code;
    return answer;
}

std::shared_ptr<ScriptedDevice> ScriptedDevice::create(std::shared_ptr<FakeDeviceManager> manager,
                                                       SimConfig config) {
    auto sim = std::make_shared<SimulatedHidppDevice>(std::move(config));
    auto hardware = SimulatedHardwareDevice::create(sim, manager->internal_job_queue());
    return std::make_shared<ScriptedDevice>(std::move(manager), std::move(hardware));
}

// Bases are initialized before members, so devio::Device gets `hardware` before m_hardware moves
// it, and both hold the same simulated hardware.
ScriptedDevice::ScriptedDevice(std::shared_ptr<FakeDeviceManager> manager,
                               std::shared_ptr<SimulatedHardwareDevice> hardware)
    : devio::Device(manager, hardware, manager->config()), m_hardware(std::move(hardware)) {}

void ScriptedDevice::answerNext(ScriptedAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(answer));
}

void ScriptedDevice::setBleProReceiver(bool ble_pro) {
    std::lock_guard lock(m_mutex);
    m_ble_pro_receiver = ble_pro;
}

bool ScriptedDevice::is_ble_pro_receiver() {
    std::lock_guard lock(m_mutex);
    return m_ble_pro_receiver;
}

std::vector<ScriptedRequest> ScriptedDevice::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int ScriptedDevice::configurations() const {
    std::lock_guard lock(m_mutex);
    return m_configurations;
}

void ScriptedDevice::refuseConfiguration(devio::ErrorStatus status) {
    std::lock_guard lock(m_mutex);
    m_refuses_configuration = true;
    m_refusal = std::move(status);
}

// Only sets the flag, so a status stored earlier by the other overload stays in force;
// acceptConfiguration clears both.
void ScriptedDevice::refuseConfiguration() {
    std::lock_guard lock(m_mutex);
    m_refuses_configuration = true;
}

void ScriptedDevice::acceptConfiguration() {
    std::lock_guard lock(m_mutex);
    m_refuses_configuration = false;
    m_refusal.reset();
}

void ScriptedDevice::hostAccessoryBus(std::shared_ptr<devio::IAccessoryBus> bus) {
    std::lock_guard lock(m_mutex);
    m_hosts_accessory_bus = true;
    m_accessory_bus = std::move(bus);
    m_bus_refusal.reset();
}

// The stored bus is dropped, so enabling the bus fails and is_accessory_bus reports none until
// hostAccessoryBus is called again.
void ScriptedDevice::refuseAccessoryBus(devio::ErrorStatus status) {
    std::lock_guard lock(m_mutex);
    m_hosts_accessory_bus = true;
    m_accessory_bus.reset();
    m_bus_refusal = std::move(status);
}

int ScriptedDevice::accessoryBusDisables() const {
    std::lock_guard lock(m_mutex);
    return m_bus_disables;
}

// When the bus is not scripted, the lock is released before the base call, because any override of
// this class the base reaches would lock m_mutex again.
std::shared_ptr<devio::IAccessoryBus> ScriptedDevice::enable_accessory_bus() {
    std::unique_lock lock(m_mutex);
    if (!m_hosts_accessory_bus) {
        lock.unlock();
        return devio::Device::enable_accessory_bus();
    }
    if (m_bus_refusal) {
        // After the refusal's extract, m_accessory_bus is returned, and refuseAccessoryBus always
        // leaves it null.
        m_bus_refusal->extract();
    }
    return m_accessory_bus;
}

void ScriptedDevice::disable_accessory_bus() {
    std::unique_lock lock(m_mutex);
    if (!m_hosts_accessory_bus) {
        lock.unlock();
        devio::Device::disable_accessory_bus();
        return;
    }
    // A scripted bus is only counted here and stays in place, so is_accessory_bus still returns it
    // afterward.
    ++m_bus_disables;
}

std::shared_ptr<devio::IAccessoryBus> ScriptedDevice::is_accessory_bus() {
    std::unique_lock lock(m_mutex);
    if (!m_hosts_accessory_bus) {
        lock.unlock();
        return devio::Device::is_accessory_bus();
    }
    return m_accessory_bus;
}

// The refusal's status, if any, goes through extract before false is returned. Only accepted calls
// raise m_configurations, which is also what configured() reads.
bool ScriptedDevice::set_configured(std::shared_ptr<devio::Feature> /*feature*/) {
    std::lock_guard lock(m_mutex);
    if (m_refuses_configuration) {
        if (m_refusal) {
            m_refusal->extract();
        }
        return false;
    }
    ++m_configurations;
    return true;
}

bool ScriptedDevice::configured() {
    std::lock_guard lock(m_mutex);
    return m_configurations > 0;
}

std::pair<std::vector<devio::Byte>, devio::ErrorCode> ScriptedDevice::take(ScriptedRequest request) {
    std::lock_guard lock(m_mutex);
    // The command is copied first because the request is moved into the log on the next line.
    const std::vector<devio::Byte> command = request.command;
    m_requests.push_back(std::move(request));
    if (m_script.empty()) {
        return {{}, devio::ErrorCode::NoResponse};
    }
    ScriptedAnswer answer = std::move(m_script.front());
    m_script.pop_front();
    // A default-built answer has no response and a Success error, so it yields an empty reply that
    // still counts as success.
    if (!answer.response) {
        return {{}, answer.error};
    }
    if (answer.whole) {
        return {*answer.response, devio::ErrorCode::Success};
    }
    // For example, command {0x10, 0x01, 0x05, 0x1A, ...} with payload {0x02, 0x03} gives
    // {kLongReportId, 0x01, 0x05, 0x1A, 0x02, 0x03}: six bytes, with no padding to a report
    // length.
    std::vector<devio::Byte> response{devio::hidpp::kLongReportId, devio::hidpp::byte_at(command, 1),
                                      devio::hidpp::byte_at(command, 2), devio::hidpp::byte_at(command, 3)};
    response.insert(response.end(), answer.response->begin(), answer.response->end());
    return {response, devio::ErrorCode::Success};
}

devio::future<std::vector<devio::Byte>> ScriptedDevice::send(const std::vector<devio::Byte>& command,
                                                             devio::Cached cached,
                                                             const std::vector<unsigned int>& match_indices,
                                                             MatchFunction match, int /*priority*/,
                                                             devio::RequestOptions options) {
    // The priority is ignored, and nothing is queued: the future is already ready or already
    // failed when it is returned.
    auto [response, error] = take({command, cached, match_indices, std::move(match), options, false});
    if (error != devio::ErrorCode::Success) {
        return devio::make_exceptional_future<std::vector<devio::Byte>>(
            devio::DevioExceptionFactory::create(devio::ErrorStatus(error)));
    }
    return devio::make_ready_future(std::move(response));
}

bool ScriptedDevice::sendSynchronousCommand(const std::vector<devio::Byte>& command,
                                            std::vector<devio::Byte>& response, devio::Cached cached,
                                            const std::vector<unsigned int>& match_indices) {
    auto [answer, error] = take({command, cached, match_indices, {}, devio::RequestOptions::None, true});
    // extract runs on every status, Success included, before the result is checked.
    devio::ErrorStatus(error).extract();
    if (error != devio::ErrorCode::Success) {
        // On failure, `response` is left as the caller passed it.
        return false;
    }
    response = std::move(answer);
    return true;
}

} // namespace testsupport
