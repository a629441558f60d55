#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devio/Source/IHardwareDevice.h"
#include "support/SimulatedHidppDevice.h"

namespace testsupport {

// The simulated HID++ device as the device library sees a hardware device. It adds nothing to the
// simulator's behaviour: it turns write results into the library's error codes and the simulator's
// reports and link changes into the hardware-device events, produced on the simulator's read
// thread like a HID transport produces them on its own.
class SimulatedHardwareDevice : public devio::IHardwareDevice,
                                public std::enable_shared_from_this<SimulatedHardwareDevice> {
public:
    static std::shared_ptr<SimulatedHardwareDevice> create(std::shared_ptr<SimulatedHidppDevice> sim,
                                                           devio::executor job_queue = {});
    // Only create() makes one, so that the simulator's listener can refer back weakly.
    class Key {
        friend class SimulatedHardwareDevice;
        Key() = default;
    };
    SimulatedHardwareDevice(Key, std::shared_ptr<SimulatedHidppDevice> sim);
    ~SimulatedHardwareDevice() override = default;

    SimulatedHidppDevice& sim() const { return *m_sim; }

    bool connected() override;
    bool open() override;
    void close() override;
    devio::future<void> write(std::vector<devio::Byte> report, bool need_read) override;
    std::shared_ptr<devio::IHardwareBus> bus() override;
    // The bus that reports this device; none unless a test places it on one.
    void setBus(std::weak_ptr<devio::IHardwareBus> bus);
    std::string path() override;
    int pid() override;
    std::string name() override;
    devio::future<std::string> name_async() override;
    devio::BusType bus_type() override;
    int bus_port() override;
    // The simulator stands for the platform's native handle: one per device, never null.
    void* handle() override;
    bool verify_connection_following_timeout() override;
    bool hardware_reset() override;
    devio::FeatureProtocol feature_protocol() override;
    std::string common_ancestor() override;
    int this_piece() override;
    int expected_piece_mask() override;
    int piece_max_write_size() override;

    // Like a HID transport, the device opens itself for its first reader.
    void on_subscribe(devio::IIHardwareDevice::Read* reader) override;

protected:
    // For the faces that derive from this one (a receiver's slot): a key to construct with, and the
    // simulator's listener and job queue wired to the made device.
    static Key key() { return Key(); }
    static void attach(const std::shared_ptr<SimulatedHardwareDevice>& device, devio::executor job_queue);

private:
    void onReport(const Report& report);
    void onLink(SimLinkEvent event);
    devio::future<void> fail(devio::ErrorCode code);

    std::shared_ptr<SimulatedHidppDevice> m_sim;
    std::mutex m_bus_mutex;
    std::weak_ptr<devio::IHardwareBus> m_bus; // guarded by m_bus_mutex
};

} // namespace testsupport
