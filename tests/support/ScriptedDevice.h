#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devio/Source/Device.h"
#include "support/FakeDeviceManager.h"
#include "support/SimulatedHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

// One answer of the scripted device.
struct ScriptedAnswer {
    std::optional<std::vector<devio::Byte>> response; // none: the request fails with `error`
    devio::ErrorCode error = devio::ErrorCode::Success;
    bool whole = false; // the response is the whole report, not a payload behind the command's header

    // The command's header (as a long report) followed by `payload`, exactly as long as that.
    static ScriptedAnswer payload(std::vector<devio::Byte> payload);
    // The whole response as given.
    static ScriptedAnswer report(std::vector<devio::Byte> report);
    static ScriptedAnswer failure(devio::ErrorCode code);
};

// One request as the scripted device received it.
struct ScriptedRequest {
    std::vector<devio::Byte> command;
    devio::Cached cached = devio::Cached::No;
    std::vector<unsigned int> match_indices;
    devio::IIDevice::MatchFunction match;
    devio::RequestOptions options = devio::RequestOptions::None;
    bool synchronous = false;
};

// A Device whose send and sendSynchronousCommand answer from a script, on the caller's thread,
// without the request engine: the engine pads every input report to 20 bytes, so only this way do
// answers shorter than that reach a feature's decoder. A request beyond the script fails with
// NoResponse.
class ScriptedDevice : public devio::Device {
public:
    static std::shared_ptr<ScriptedDevice> create(std::shared_ptr<FakeDeviceManager> manager,
                                                  SimConfig config = {});
    ScriptedDevice(std::shared_ptr<FakeDeviceManager> manager,
                   std::shared_ptr<SimulatedHardwareDevice> hardware);

    void answerNext(ScriptedAnswer answer);
    // From now on the device answers as a BLE Pro receiver.
    void setBleProReceiver(bool ble_pro);
    std::vector<ScriptedRequest> requests() const;
    // How often a feature asked the device to mark itself configured, and was let.
    int configurations() const;
    // From now on set_configured fails: with `status` in the caller's last-error record, or
    // leaving the record as it was.
    void refuseConfiguration(devio::ErrorStatus status);
    void refuseConfiguration();
    // From now on set_configured succeeds again.
    void acceptConfiguration();
    // From now on the device is a hub whose accessory bus is `bus` (empty: it has none): enabling
    // returns it, disabling keeps it, as the Device does.
    void hostAccessoryBus(std::shared_ptr<devio::IAccessoryBus> bus);
    // From now on enabling the accessory bus fails with `status` in the caller's last-error record.
    void refuseAccessoryBus(devio::ErrorStatus status);
    // How often the accessory bus was disabled.
    int accessoryBusDisables() const;

    devio::future<std::vector<devio::Byte>> send(const std::vector<devio::Byte>& command,
                                                 devio::Cached cached,
                                                 const std::vector<unsigned int>& match_indices,
                                                 MatchFunction match, int priority,
                                                 devio::RequestOptions options) override;
    bool sendSynchronousCommand(const std::vector<devio::Byte>& command, std::vector<devio::Byte>& response,
                                devio::Cached cached,
                                const std::vector<unsigned int>& match_indices) override;
    // Marks the device configured by the feature at once, without a cookie.
    bool set_configured(std::shared_ptr<devio::Feature> feature) override;
    bool configured() override;
    bool is_ble_pro_receiver() override;
    std::shared_ptr<devio::IAccessoryBus> enable_accessory_bus() override;
    void disable_accessory_bus() override;
    std::shared_ptr<devio::IAccessoryBus> is_accessory_bus() override;

private:
    // The response to `request`, or the error it fails with.
    std::pair<std::vector<devio::Byte>, devio::ErrorCode> take(ScriptedRequest request);

    std::shared_ptr<SimulatedHardwareDevice> m_hardware;
    mutable std::mutex m_mutex;
    std::deque<ScriptedAnswer> m_script;     // m_mutex
    std::vector<ScriptedRequest> m_requests; // m_mutex
    int m_configurations = 0;                // m_mutex
    bool m_refuses_configuration = false;        // m_mutex
    bool m_ble_pro_receiver = false;             // m_mutex
    std::optional<devio::ErrorStatus> m_refusal; // m_mutex
    // Set: the device answers for its accessory bus itself; otherwise the Device does.
    bool m_hosts_accessory_bus = false;                   // m_mutex
    std::shared_ptr<devio::IAccessoryBus> m_accessory_bus; // m_mutex
    std::optional<devio::ErrorStatus> m_bus_refusal;       // m_mutex
    int m_bus_disables = 0;                               // m_mutex
};

} // namespace testsupport
