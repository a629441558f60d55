#pragma once

#include <memory>
#include <set>
#include <vector>

#include "devio/Source/IHardwareBus.h"

namespace devio {

class CombinerDevice;
class IDeviceManager;

// A bus filter over a platform bus that reports each HID collection of a device as a piece of its
// own: it groups the pieces by common ancestor into combined devices, lists and announces one only
// once it is whole, and passes single complete pieces through. Its events and its device list run on
// the manager's job queue, so its set needs no lock. Must be owned by a std::shared_ptr.
class CombinerBus : public IHardwareBus,
                    public Subscriber<IIHardwareBus::PlugUnplug>,
                    public std::enable_shared_from_this<CombinerBus> {
public:
    CombinerBus(std::shared_ptr<IDeviceManager> manager, std::shared_ptr<IHardwareBus> bus);
    ~CombinerBus() override;

    // The bus maker the device manager installs.
    static std::shared_ptr<IHardwareBus> make(std::shared_ptr<IDeviceManager> manager,
                                              std::shared_ptr<IHardwareBus> bus);

    // The whole combined devices by path, then the single pieces and the devices this call completed
    // in the inner bus's order. Empty when the inner bus left an error, which stays in the record.
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override;
    std::vector<std::shared_ptr<IBluetoothBus>> hides_pairing() override;
    std::vector<std::shared_ptr<IHardwareBus>> secondary_busses() override;
    // The inner bus: a single complete piece is handed on as it is.
    std::shared_ptr<IHardwareBus> passed_through_bus() override;

    void on_subscribe(IIHardwareBus::PlugUnplug* subscriber) override;

    void onPlug(std::shared_ptr<IHardwareDevice> piece) override;
    void onUnplug(std::shared_ptr<IHardwareDevice> piece) override;
    // Passed on as false whatever it was.
    void onPowerChange(bool standBy) override;

    struct devListCompare {
        bool operator()(const std::shared_ptr<CombinerDevice>& a, const std::shared_ptr<CombinerDevice>& b) const;
    };

private:
    void follow_inner_bus();
    void produce_plug(std::shared_ptr<IHardwareDevice> device);
    void produce_unplug(std::shared_ptr<IHardwareDevice> device);

    std::shared_ptr<IHardwareBus> m_bus;
    std::weak_ptr<IDeviceManager> m_manager;
    std::set<std::shared_ptr<CombinerDevice>, devListCompare> m_devices; // the manager's job thread only
    weak_executor_from_this<CombinerBus> m_executor;
};

} // namespace devio
