// The pairing filter in the device manager's bus stack: installed by the manager itself for a
// platform bus that reports Bluetooth buses, handed the folder when it registers, and carrying a
// remembered BLE device through its transport arriving and its link coming and going.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "devio/Source/PairingBus.h"
#include "devio/Source/TextFile.h"
#include "support/DevioTraceCapture.h"
#include "support/SimulatedBluetooth.h"
#include "support/TemporaryHome.h"
#include "tests/devio/Source/DeviceManagerFixture.h"

namespace devio::test {
namespace pairing_bus_manager_test {

using testsupport::eventually;

constexpr const char* kRadio = "radio-1";
constexpr const char* kPath = "gatt://keys";
constexpr int kPid = 0xB35B;

class PairingBusManagerTest : public DeviceManagerFixture {
protected:
    PairingBusManagerTest() {
        prepare_bus = [this](testsupport::ScriptedBus& bus) { bus.setBluetoothBusses({bluetooth}); };
        side->pair(kRadio);
        bluetooth->pairOnPath(kPath, side);
        std::filesystem::create_directories(folder);
    }

    std::shared_ptr<PairingBus> pairing_bus() {
        for (const auto& bus : manager->state().hardware) {
            if (auto pairing = std::dynamic_pointer_cast<PairingBus>(bus)) {
                return pairing;
            }
        }
        return nullptr;
    }

    // One request through the Device: Success or why it failed.
    static ErrorCode request(IDevice& device) {
        std::vector<Byte> response;
        const std::vector<Byte> ping{0x10, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x5A};
        return device.sendSynchronousCommand(ping, response, Cached::No, {}) ? ErrorCode::Success : errcode;
    }

    // The remembered BLE device of the Bluetooth side, as the cache file's entry for it.
    static std::string rememberedEntry() {
        return std::string("<device path=\"") + kPath + "\" pid=\"B35B\" name=\"Keys\" radio=\"" + kRadio +
               "\" interface=\"blepp\"/>";
    }

    std::shared_ptr<IDevice> listed(const std::string& path) {
        for (const auto& device : manager->devices()) {
            if (device->path() == path) {
                return device;
            }
        }
        return nullptr;
    }

    testsupport::TemporaryHome home;
    std::filesystem::path folder = home.root() / "devio";
    std::shared_ptr<testsupport::SimulatedBluetoothBus> bluetooth =
        std::make_shared<testsupport::SimulatedBluetoothBus>();
    std::shared_ptr<testsupport::SimulatedBluetoothDevice> side =
        std::make_shared<testsupport::SimulatedBluetoothDevice>("0c:11", BusType::Ble, "Keys");
};

TEST_F(PairingBusManagerTest, APlatformBusWithoutBluetoothBussesGetsNoFilter) {
    prepare_bus = [](testsupport::ScriptedBus&) {};
    manager->devices();
    EXPECT_EQ(pairing_bus(), nullptr);
    EXPECT_EQ(manager->state().hardware, (TestManager::BusSet{platform_bus()}));
}

TEST_F(PairingBusManagerTest, ARememberedBleDeviceFollowsItsTransportAndItsLink) {
    switches_on(
        {ConfigItem::Usb, ConfigItem::Ombrix, ConfigItem::Ble, ConfigItem::Blepp, ConfigItem::BleScan});
    manager->real_devices = true;
    std::ofstream(folder / "paired.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<devices>\n\t"
                                         << rememberedEntry() << "\n</devices>\n";
    ASSERT_TRUE(manager->persistent_data_directory(folder.string()));
    subscribe();

    // The filter registers, is handed the folder and announces the remembered device: listed,
    // its requests refused while it has no transport.
    manager->devices();
    ASSERT_NE(pairing_bus(), nullptr);
    ASSERT_TRUE(eventually([&] { return listed(kPath) != nullptr; }));
    auto device = listed(kPath);
    EXPECT_EQ(device->pid(), kPid);
    EXPECT_EQ(request(*device), ErrorCode::NotConnected);

    // Its GATT transport arrives and the link comes up: connected, and a request is answered.
    auto transport = hardware(kPath, kPid, BusType::Unknown, platform_bus());
    platform_bus()->setDevices({transport});
    platform_bus()->plug(transport);
    side->fastConnect(kRadio);
    side->btConnect(kRadio);
    ASSERT_TRUE(eventually([&] { return device->connected(); }));
    EXPECT_EQ(request(*device), ErrorCode::Success) << errstring();

    // The link drops: refused again, still listed.
    side->fastDisconnect();
    side->btDisconnect();
    EXPECT_EQ(request(*device), ErrorCode::NotConnected);
    EXPECT_NE(listed(kPath), nullptr);
    EXPECT_EQ(recorder->events(), std::vector<std::string>{std::string("+") + kPath});
}

// A damaged file found when the filter registers and is handed the folder: not even its good entry
// is restored, the file is rewritten empty and the registration goes through.
TEST_F(PairingBusManagerTest, ADamagedFileFoundAtRegistrationRestoresNothingAndIsRewritten) {
    // Before anything is registered: the filter may read the file on the manager's thread at once.
    testsupport::DevioTraceCapture traces;
    switches_on(
        {ConfigItem::Usb, ConfigItem::Ombrix, ConfigItem::Ble, ConfigItem::Blepp, ConfigItem::BleScan});
    manager->real_devices = true;
    std::ofstream(folder / "paired.xml") << "<devices>" << rememberedEntry()
                                         << "<device path=\"gatt://other\" pid=\"12345678901234567\" name=\"N\" "
                                            "radio=\"radio-1\" interface=\"blepp\"/></devices>";
    ASSERT_TRUE(manager->persistent_data_directory(folder.string()));
    subscribe();

    EXPECT_NO_THROW(manager->devices());
    ASSERT_NE(pairing_bus(), nullptr);
    ASSERT_TRUE(eventually([&] {
        return text_file::read((folder / "paired.xml").string()).value_or("").find("<devices/>") != std::string::npos;
    }));
    settle();
    EXPECT_EQ(listed(kPath), nullptr);
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_NE(traces.text().find("damaged data cache"), std::string::npos);
}

} // namespace pairing_bus_manager_test
} // namespace devio::test
