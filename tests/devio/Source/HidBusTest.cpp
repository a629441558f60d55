#include "devio/Source/HidBus.h"

#include <gtest/gtest.h>

#include "devio/Source/DeviceManager.h"
#include "devio/Source/DevioException.h"

namespace devio {
namespace {

class FakeBus : public IHardwareBus {
public:
    explicit FakeBus(std::shared_ptr<IDeviceManager> owner) : manager(std::move(owner)) {}
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override { return {}; }
    std::shared_ptr<IDeviceManager> manager;
};

TEST(HidBusTest, CreateUsesTheRegisteredPlatformBusAndFailsWithoutOne) {
    auto manager = DeviceManager::create();
    EXPECT_THROW(HidBus::Create(manager), DevioExceptionFailure);

    HidBus::set_maker([](std::shared_ptr<IDeviceManager> owner) { return std::make_shared<FakeBus>(owner); });
    auto bus = std::dynamic_pointer_cast<FakeBus>(HidBus::Create(manager));
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->manager, manager);
    HidBus::set_maker({});
}

} // namespace
} // namespace devio
