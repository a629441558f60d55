#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "devio/Source/Feature.h"
#include "devio/Source/IAccessoryBus.h"
#include "devio/Source/Producer.h"

namespace devio {

// HID++ 2.0 feature 0x0009 of a hub: its accessories (sub-devices), each addressed by its own
// device index. In hub mode the hub's announcements feed the device's accessory bus, so that each
// accessory becomes a device of its own.
class IIFeature0009Subdevices {
public:
    // Bits 6 and 7 of byte 1 of the hub's information; passed on as read.
    struct DeviceFlags {
        bool bit6 = false;
        bool bit7 = false;
    };
    // Bits 4 to 7 of a sub-device's flags byte; `on` alone decides whether the accessory is there.
    struct SubdeviceFlags {
        bool bit4 = false;
        bool bit5 = false;
        bool known = false;
        bool on = false;
    };

    class Event {
    public:
        virtual void SubDeviceChanged(int /*index*/, SubdeviceFlags /*flags*/) {}
        virtual ~Event() = default;
    };

    virtual ~IIFeature0009Subdevices() = default;
};

class IFeature0009Subdevices : public IIFeature0009Subdevices, public Producer<IIFeature0009Subdevices::Event> {
public:
    ~IFeature0009Subdevices() override = default;
    // Hub mode on, then the hub is asked to announce its accessories: the future of that request.
    virtual future<void> enable_hub() = 0;
    virtual void disable_hub() = 0;
    virtual bool getInfo(unsigned char* byte0, DeviceFlags* flags) = 0;
    virtual bool getSubdeviceInfo(unsigned char index, SubdeviceFlags* flags, unsigned char* byte1) = 0;
    virtual bool discover() = 0;
    virtual future<void> discover_async() = 0;
};

class Feature0009Subdevices : public Feature,
                              public FeatureCreator<Feature0009Subdevices>,
                              public Subscriber<IIAccessoryBus::Reenumerate>,
                              public IFeature0009Subdevices {
public:
    Feature0009Subdevices(int id, Byte index, std::weak_ptr<IDevice> device, FeatureProtocol protocol);

    void onFeatureReport(int function, const std::vector<Byte>& payload) override;

    // The accessory bus asks for the accessories again (a session became active).
    void onReenumerate() override;
    future<void> enable_hub() override;
    void disable_hub() override;
    bool getInfo(unsigned char* byte0, DeviceFlags* flags) override;
    bool getSubdeviceInfo(unsigned char index, SubdeviceFlags* flags, unsigned char* byte1) override;
    bool discover() override;
    future<void> discover_async() override;

private:
    // Tells the hub's accessory bus what the hub announced about one accessory.
    void update_accessory_bus(unsigned int index, Byte flags, unsigned int maxPacketSize);

    // Set and cleared by the callers of enable_hub and disable_hub, read on the delivery thread.
    std::atomic<bool> m_hub_enabled{false};
    // The bus's reenumeration runs inline on the producing thread, and only while this object lives.
    weak_executor_from_this<Feature> m_inline;
};

class IFeatureForceInclusion0009 {
public:
    IFeatureForceInclusion0009();
};
static IFeatureForceInclusion0009 ForceInclusion0009;

} // namespace devio
