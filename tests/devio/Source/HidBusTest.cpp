/*
 * Checks how HidBus::Create chooses a bus. A maker installed with set_maker is called with the
 * manager passed to Create. With no maker, a null manager throws DevioExceptionFailure and a real
 * manager gets a MacOSBus. The maker is static state, so each test clears it before it ends.
 */
#include "devio/Source/HidBus.h"

#include <gtest/gtest.h>

#include "devio/Source/DeviceManager.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/MacOS/MacOSBus.h"

namespace devio {
namespace hid_bus_test {

class FakeBus : public IHardwareBus {
public:
    // Keeps the manager it was made with, so the test can check that Create handed the same
    // pointer through.
    explicit FakeBus(std::shared_ptr<IDeviceManager> owner) : manager(std::move(owner)) {}
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override { return {}; }
    std::shared_ptr<IDeviceManager> manager;
};

TEST(HidBusTest, AMakerSetBeforeTheManagerStays) {
    HidBus::set_maker([](std::shared_ptr<IDeviceManager> owner) { return std::make_shared<FakeBus>(owner); });
    auto manager = DeviceManager::create();
    auto bus = std::dynamic_pointer_cast<FakeBus>(HidBus::Create(manager));
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->manager, manager);
    // Cleared so that later tests do not build the fake bus.
    HidBus::set_maker({});
}

TEST(HidBusTest, TheManagerInstallsThePlatformBusWhenNoMakerIsSet) {
    HidBus::set_maker({});
    EXPECT_THROW(HidBus::Create(nullptr), DevioExceptionFailure);
    auto manager = DeviceManager::create();
    // Made, not started: it lists nothing until it is subscribed to or asked.
    EXPECT_TRUE(std::dynamic_pointer_cast<MacOSBus>(HidBus::Create(manager)));
    HidBus::set_maker({});
}

} // namespace hid_bus_test
} // namespace devio
