#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/Future.h"
#include "devio/Source/Job.h"
#include "devio/Source/Producer.h"

namespace devio {

class IBluetoothBus;
class IHardwareBus;
class IHardwareDevice;

// A source of hardware devices.
class IIHardwareBus {
public:
    // Raised by every bus; the device manager and the bus decorators subscribe.
    class PlugUnplug {
    public:
        virtual void onPlug(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onUnplug(std::shared_ptr<IHardwareDevice> /*device*/) {}
        virtual void onPowerChange(bool /*standBy*/) {}
        virtual ~PlugUnplug() = default;
    };

    virtual ~IIHardwareBus() = default;

    // The devices the bus knows now.
    virtual std::vector<std::shared_ptr<IHardwareDevice>> devices() = 0;
    virtual void* handle() { return nullptr; }
    // Finishes when the bus has listed its devices.
    virtual future<void> enumerate_devices() {
        promise<void> listed;
        listed.set_value();
        return listed.get_future();
    }
    // A bus that enumerates in the background keeps the future it is given, so that the device
    // manager can wait for a running enumeration.
    virtual shared_future<void> enumerating() { return {}; }
    virtual void set_enumerating(shared_future<void> /*enumeration*/) {}
    // The Bluetooth buses whose radio arrival and removal a pairing filter over this bus must follow.
    virtual std::vector<std::shared_ptr<IBluetoothBus>> hides_pairing() { return {}; }
    // Where the bus may keep its files.
    virtual void persistent_data_directory(std::string /*dir*/) {}
    // True when the bus reports the interfaces of one physical device as separate pieces.
    virtual bool reports_pieces() { return false; }
    virtual std::vector<std::shared_ptr<IHardwareBus>> secondary_busses() { return {}; }
    virtual void refresh() {}
    // The bus beneath a filter whose devices the filter hands on as they are, so that they still name
    // that bus as theirs; none for a bus whose devices all name it.
    virtual std::shared_ptr<IHardwareBus> passed_through_bus() { return {}; }
};

// A bus with its job-queue access and its plug events. Destroying it tells no subscriber.
class IHardwareBus : public IIHardwareBus,
                     public virtual IJobQueueAccess,
                     public Producer<IIHardwareBus::PlugUnplug> {
public:
    ~IHardwareBus() override = default;
};

} // namespace devio
