#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devio/Source/Device.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/IAccessoryBus.h"
#include "support/Recorded.h"
#include "support/ScriptedBus.h"

namespace testsupport {

// A Device as the device manager handles it, whose shutdown and configuration check a test scripts:
// each shutdown_async() waits until the test finishes it, and a hub's accessory bus can be set.
class FakeManagedDevice : public devio::Device {
public:
    FakeManagedDevice(std::shared_ptr<devio::IDeviceManager> manager, std::shared_ptr<devio::IHardwareDevice> hwdev)
        : Device(manager, std::move(hwdev), std::make_shared<devio::Configuration>()) {}

    devio::future<void> shutdown_async() override {
        std::lock_guard lock(m_mutex);
        m_shutdowns.push_back(std::make_shared<devio::promise<void>>());
        return m_shutdowns.back()->get_future();
    }
    // Finishes the index-th shutdown asked for; false when there is none.
    bool finishShutdown(std::size_t index, bool succeeded) {
        std::shared_ptr<devio::promise<void>> shutdown;
        {
            std::lock_guard lock(m_mutex);
            if (index >= m_shutdowns.size()) {
                return false;
            }
            shutdown = m_shutdowns[index];
        }
        if (succeeded) {
            shutdown->set_value();
        } else {
            shutdown->set_exception(std::make_exception_ptr(devio::DevioExceptionFailure("shutdown failed", 0)));
        }
        return true;
    }
    std::size_t shutdowns() {
        std::lock_guard lock(m_mutex);
        return m_shutdowns.size();
    }

    void confirm_configuration() override {
        std::lock_guard lock(m_mutex);
        ++m_confirmations;
    }
    int confirmations() {
        std::lock_guard lock(m_mutex);
        return m_confirmations;
    }

    std::shared_ptr<devio::IAccessoryBus> is_accessory_bus() override {
        std::lock_guard lock(m_mutex);
        return m_accessory_bus;
    }
    void setAccessoryBus(std::shared_ptr<devio::IAccessoryBus> bus) {
        std::lock_guard lock(m_mutex);
        m_accessory_bus = std::move(bus);
    }

private:
    std::mutex m_mutex; // guards the members below
    std::vector<std::shared_ptr<devio::promise<void>>> m_shutdowns;
    int m_confirmations = 0;
    std::shared_ptr<devio::IAccessoryBus> m_accessory_bus;
};

// A receiver: a device and, through the scripted bus, the bus of its paired devices.
class FakeReceiver : public FakeManagedDevice, public ScriptedBus {
public:
    FakeReceiver(std::shared_ptr<devio::IDeviceManager> manager, std::shared_ptr<devio::IHardwareDevice> hwdev,
                 int slots)
        : FakeManagedDevice(std::move(manager), std::move(hwdev)), m_slots(slots) {}

    int slots() const { return m_slots; }
    void* handle() override { return nullptr; }
    void persistent_data_directory(std::string dir) override { ScriptedBus::persistent_data_directory(std::move(dir)); }

private:
    const int m_slots;
};

// One set_index_state call as a hub's accessory bus received it.
struct IndexState {
    unsigned int index = 0;
    bool present = false;
    bool connected = false;
    int pid = 0;
    std::string name;
    unsigned int max_packet_size = 0;

    bool operator==(const IndexState&) const = default;
};

// A hub's accessory bus: records the accessory states it is given; the test produces its events.
class FakeAccessoryBus : public devio::IAccessoryBus, public ScriptedBus {
public:
    void set_index_state(unsigned int index, bool present, bool connected, int pid, const std::string& name,
                         unsigned int maxPacketSize) override {
        m_states.add({index, present, connected, pid, name, maxPacketSize});
    }
    std::vector<IndexState> indexStates() const { return m_states.all(); }

private:
    Recorded<IndexState> m_states;
};

} // namespace testsupport
