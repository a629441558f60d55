/*
 * Pins the defaults that IHardwareDevice and IHardwareBus give to subclasses that override only
 * what they must. The test types return fixed values, and each expectation reads one inherited
 * default. The bus test also checks that the default enumeration is already finished and that the
 * base bus ignores an enumeration handed to it.
 */
#include "devio/Source/IHardwareDevice.h"
#include "devio/Source/IHardwareBus.h"

#include <gtest/gtest.h>

namespace devio {
namespace ihardware_device_test {

// A device that implements only what it must.
class PlainDevice : public IHardwareDevice {
public:
    bool connected() override { return true; }
    bool open() override { return true; }
    void close() override {}
    future<void> write(std::vector<Byte>, bool) override { return {}; }
    std::shared_ptr<IHardwareBus> bus() override { return {}; }
    // The expectations below show this_piece and expected_piece_mask both giving 2 for a device
    // with this path.
    std::string path() override { return "/sys/devices/usb1/1-2:1.2"; }
    int pid() override { return 0xC52B; }
    std::string name() override { return "plain"; }
    future<std::string> name_async() override { return make_ready_future(name()); }
    BusType bus_type() override { return BusType::Usb; }
    int bus_port() override { return 0; }
};

class PlainBus : public IHardwareBus {
public:
    std::vector<std::shared_ptr<IHardwareDevice>> devices() override { return {}; }
};

TEST(IHardwareDeviceTest, APlainDeviceIsOneWholePieceSpeakingHidpp20) {
    PlainDevice device;
    EXPECT_EQ(device.feature_protocol(), FeatureProtocol::Hpp20);
    EXPECT_EQ(device.piece_max_write_size(), 20);
    EXPECT_EQ(device.commandTimeoutInMs(), 3000);
    EXPECT_TRUE(device.verify_connection_following_timeout());
    EXPECT_EQ(device.this_piece(), 2);
    EXPECT_EQ(device.expected_piece_mask(), 2);
    // A lone device's common ancestor is its own path.
    EXPECT_EQ(device.common_ancestor(), device.path());
    EXPECT_EQ(device.denied(), std::make_pair(0, 0));
    EXPECT_FALSE(device.hardware_reset());

    // paths appends the device's path and keeps what the vector already held.
    std::vector<std::string> paths{"earlier"};
    device.paths(&paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"earlier", device.path()}));
}

TEST(IHardwareDeviceTest, APlainBusAsksForNoFilterAndHasEnumeratedAtOnce) {
    PlainBus bus;
    EXPECT_FALSE(bus.reports_pieces());
    EXPECT_TRUE(bus.hides_pairing().empty());
    EXPECT_TRUE(bus.secondary_busses().empty());
    // The base enumeration future is ready at once, and get does not throw.
    auto enumeration = bus.enumerate_devices();
    EXPECT_TRUE(enumeration.get_shared_state()->is_ready());
    EXPECT_NO_THROW(enumeration.get());

    EXPECT_FALSE(bus.enumerating().valid());
    promise<void> running;
    // The base set_enumerating discards what it is given, so enumerating stays invalid afterwards.
    bus.set_enumerating(running.get_future().share());
    EXPECT_FALSE(bus.enumerating().valid());
    // Settles the promise before it leaves scope.
    running.set_value();
}

} // namespace ihardware_device_test
} // namespace devio
