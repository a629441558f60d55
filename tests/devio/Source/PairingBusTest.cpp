// The pairing filter bus: which devices it tracks, lists and announces as hardware devices come and
// go, Bluetooth pairings change and radios arrive and leave; the monitors of BLE devices; and the
// paired-device cache file it keeps.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/TextFile.h"
#include "support/DevioTraceCapture.h"
#include "tests/devio/Source/PairingFixture.h"

namespace pairingtest {
namespace pairing_bus_test {

using testsupport::SimulatedBluetoothDevice;
using testsupport::SimulatedHardwareDevice;
using HardwareList = std::vector<std::shared_ptr<devio::IHardwareDevice>>;

// Helpers that drive the inner bus and then wait for the pairing bus to finish reacting, and that
// read back what the bus lists and what it wrote to its cache file.
class PairingBusTest : public PairingFixture {
protected:
    void plug(const std::shared_ptr<SimulatedHardwareDevice>& device) {
        inner->plug(device);
        // Waits for the bus's reaction to the plug, so the assertions that follow see its outcome.
        settle();
    }
    void unplug(const std::shared_ptr<SimulatedHardwareDevice>& device) {
        inner->unplug(device);
        settle();
    }
    // Paths in the order listed() returns the devices.
    std::vector<std::string> listedPaths() {
        std::vector<std::string> paths;
        for (const auto& device : listed()) {
            paths.push_back(device->path());
        }
        return paths;
    }
    // Finds a listed device by path and returns it as a PairingDevice. It returns null when the
    // path is not listed, so a hidden device that is still tracked also gives null here.
    std::shared_ptr<devio::PairingDevice> tracked(const std::string& path) {
        for (const auto& device : listed()) {
            if (device->path() == path) {
                return std::dynamic_pointer_cast<devio::PairingDevice>(device);
            }
        }
        return nullptr;
    }

    // The cache folder, with the separator the device manager adds.
    std::string folder() {
        // Created on every call, so the folder exists before the bus is handed it or a test writes
        // into it.
        const auto dir = home.root() / "devio";
        std::filesystem::create_directories(dir);
        return dir.string() + "/";
    }
    std::string cacheFile() { return folder() + "paired.xml"; }
    std::string cache() { return devio::text_file::read(cacheFile()).value_or("<none>"); }
    void giveFolder() {
        // Runs on the bus's queue. Handing the folder loads the cache file and writes it back, as
        // the cache tests below show.
        onQueue([this] { bus->persistent_data_directory(folder()); });
    }
};

TEST_F(PairingBusTest, EveryInnerDeviceIsListedWrappedOnceAndTheSecondListingChangesNothing) {
    makeBus();
    auto wired = hardware("usb://mouse", BusType::Usb, 0x101);
    auto classic = hardware("bt://keys", BusType::Bluetooth, 0x102);
    paired("bt://keys", "aa:10");
    inner->setDevices({wired, classic});
    giveFolder();
    const auto first = listed();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->path(), "bt://keys");
    EXPECT_EQ(first[1]->path(), "usb://mouse");
    for (const auto& device : first) {
        EXPECT_NE(std::dynamic_pointer_cast<devio::PairingDevice>(device), nullptr);
    }
    const auto written = std::filesystem::last_write_time(cacheFile());
    // The file is removed so the checks below can show that a second listing changes nothing and
    // writes no file.
    std::filesystem::remove(cacheFile());
    // The same wrapper objects come back, not new ones.
    EXPECT_EQ(listed(), first);
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
    (void)written;
}

// blepp: the GATT transport carries the data and HID is the monitor, or the reverse when false.
// ble_monitor: monitors are enabled. monitor_first: the order of the two plugs. attached: whether
// the data device is expected to end up holding the monitor.
struct MonitorCase {
    const char* label;
    bool blepp;
    bool ble_monitor;
    bool monitor_first;
    bool attached;
};

TEST_F(PairingBusTest, TheOtherTransportOfABleDeviceIsItsMonitorNeverExposed) {
    const MonitorCase cases[] = {
        {"HID data, monitor after", false, true, false, true},
        {"HID data, monitor first", false, true, true, true},
        {"HID data, monitors off", false, false, false, false},
        {"GATT data, monitor after", true, true, false, true},
        {"GATT data, monitor first", true, true, true, true},
        {"GATT data, monitors off", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh bus and an empty event log.
        bus.reset();
        events.clear();
        makeBus(c.ble_monitor, c.blepp);
        auto hid = hardware("hid://k", BusType::Ble, 0x201);
        auto gatt = hardware("gatt://k", BusType::Unknown, 0x202);
        // One Bluetooth side paired on both paths ties the HID and GATT transports to the same
        // device.
        auto side = paired("hid://k", "bb:01", BusType::Ble);
        bluetooth->pairOnPath("gatt://k", side);
        const auto data = c.blepp ? gatt : hid;
        const auto monitor = c.blepp ? hid : gatt;
        if (c.monitor_first) {
            plug(monitor);
            plug(data);
        } else {
            plug(data);
            plug(monitor);
        }
        EXPECT_EQ(listedPaths(), std::vector<std::string>{data->path()});
        // Exactly one plug is announced, and none of the announcements carries the monitor's pid.
        EXPECT_EQ(events.count("onPlug"), 1u);
        EXPECT_EQ(events.count("onPlug " + devio::to_hex(static_cast<unsigned>(monitor->pid()))), 0u);
        const auto pd = tracked(data->path());
        ASSERT_NE(pd, nullptr);
        // Run on the bus's queue; returns the monitor the device held, or null when it has none.
        const auto held = onQueue([&] { return pd->remove_monitor(nullptr); });
        EXPECT_EQ(held, c.attached ? std::static_pointer_cast<devio::IHardwareDevice>(monitor) : nullptr);
    }
}

TEST_F(PairingBusTest, UnplugKeepsVisibleDevicesHidesHiddenOnesAndForgetsTheRest) {
    makeBus();
    giveFolder();
    struct Case {
        const char* label;
        bool bluetooth;
        bool visible;
        bool radio;
        std::size_t unplugs;
        bool listed;
        bool tracked_after;
    };
    // A wired device is announced and forgotten. A visible Bluetooth device stays listed and is
    // not announced. A hidden one is announced and unlisted but stays tracked. An unpaired one is
    // announced and forgotten.
    const Case cases[] = {
        {"wired", false, true, true, 1, false, false},
        {"Bluetooth, visible", true, true, true, 0, true, true},
        {"Bluetooth, hidden", true, false, true, 1, false, true},
        {"Bluetooth, unpaired", true, false, false, 1, false, false},
    };
    int pid = 0x300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = std::string("p://") + c.label;
        auto device = hardware(path, c.bluetooth ? BusType::Bluetooth : BusType::Usb, ++pid);
        std::shared_ptr<SimulatedBluetoothDevice> side;
        if (c.bluetooth) {
            side = paired(path, "cc:" + std::to_string(pid));
            side->setLink(true, kRadio);
        }
        plug(device);
        ASSERT_NE(tracked(path), nullptr);
        const auto pd = tracked(path);
        // Only what happens from here on is counted.
        events.clear();
        // An unpairing while present is announced at once (the bus forgets the device then).
        if (c.bluetooth) {
            side->setVisible(kRadio, c.visible);
            if (!c.radio) {
                side->btUnpair(kRadio);
                settle();
            }
        }
        // Every unplug rewrites the cache file, whatever the case.
        std::filesystem::remove(cacheFile());
        unplug(device);
        // In the unpaired case the single announcement came at the unpairing; the unplug itself
        // adds none.
        EXPECT_EQ(events.count("onUnplug"), c.unplugs);
        EXPECT_TRUE(std::filesystem::exists(cacheFile()));
        EXPECT_EQ(tracked(path) != nullptr, c.listed);
        if (c.tracked_after) {
            EXPECT_FALSE(pd->connected()); // its inner device is dropped
        }
        // A tracked device comes back on the same object when its path returns.
        if (c.tracked_after) {
            side->setVisible(kRadio, true);
            events.clear();
            plug(device);
            EXPECT_EQ(tracked(path), pd);
            // A hidden device is announced again when it comes back; a visible one, never
            // announced gone, is not.
            EXPECT_EQ(events.count("onPlug"), c.unplugs);
        }
    }
}

TEST_F(PairingBusTest, AnUntrackedPathStillWritesAndFreesItsMonitor) {
    // Monitors are on and GATT does not carry data, so a GATT transport plugged alone is a monitor
    // with no data device to hold it.
    makeBus(true, false);
    giveFolder();
    auto gatt = hardware("gatt://k", BusType::Unknown, 0x402);
    paired("gatt://k", "dd:01", BusType::Ble);
    plug(gatt); // a loose monitor
    std::filesystem::remove(cacheFile());
    unplug(gatt);
    // Even with nothing tracked on the path, the unplug rewrites the file.
    EXPECT_TRUE(std::filesystem::exists(cacheFile()));
    // The loose monitor is gone: the data path arriving now gets none.
    auto hid = hardware("hid://k", BusType::Ble, 0x401);
    // Pairs the HID path with the same Bluetooth side as the GATT path, so the two transports
    // belong to one device.
    bluetooth->pairOnPath("hid://k", std::dynamic_pointer_cast<SimulatedBluetoothDevice>(
                                         bluetooth->device_paired_on_path("gatt://k")));
    plug(hid);
    const auto pd = tracked("hid://k");
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(onQueue([&] { return pd->remove_monitor(nullptr); }), nullptr);
}

TEST_F(PairingBusTest, UnpairingOfAHiddenDeviceUnplugsItAndForgetsItWhenNoPairingIsLeft) {
    makeBus();
    giveFolder();
    auto device = hardware("bt://k", BusType::Bluetooth, 0x501);
    auto side = paired("bt://k", "ee:01");
    // A second pairing on another radio, so dropping one pairing still leaves one.
    side->pair("radio-2");
    side->setLink(true, kRadio);
    plug(device);
    auto pd = tracked("bt://k");
    ASSERT_NE(pd, nullptr);
    side->btConnect(kRadio);
    settle();
    events.clear();

    // Another radio's pairing goes: still visible, nothing announced, the file rewritten.
    std::filesystem::remove(cacheFile());
    side->btUnpair("radio-2");
    settle();
    EXPECT_EQ(events.count("onUnplug"), 0u);
    EXPECT_TRUE(std::filesystem::exists(cacheFile()));

    // Its own radio's pairing goes: no longer visible, announced, forgotten and dropped from the file.
    side->btUnpair(kRadio);
    settle();
    // With no pairing left on its own radio, the device is announced gone once, unlisted, and
    // removed from the file.
    EXPECT_EQ(events.count("onUnplug"), 1u);
    EXPECT_EQ(tracked("bt://k"), nullptr);
    EXPECT_EQ(cache().find("bt://k"), std::string::npos);

    // A device without Bluetooth side is left alone.
    auto wired = devio::PairingDevice::create(bus, nullptr, "usb://w", 1, "", nullptr, kRadio, BusType::Usb);
    onQueue([&] { bus->process_unpair(wired); });
    EXPECT_EQ(events.count("onUnplug"), 1u);
}

TEST_F(PairingBusTest, TheSameAddressUnderANewPathReplacesTheOldDeviceAndTakesItsMonitor) {
    makeBus(true, false);
    auto side = paired("hid://old", "ff:01", BusType::Ble);
    bluetooth->pairOnPath("hid://new", side);
    bluetooth->pairOnPath("gatt://k", side);
    auto old_path = hardware("hid://old", BusType::Ble, 0x601);
    auto new_path = hardware("hid://new", BusType::Ble, 0x602);
    auto monitor = hardware("gatt://k", BusType::Unknown, 0x603);
    plug(old_path);
    plug(monitor);
    events.clear();
    // The new path has the same Bluetooth address as the old one: the old device is announced gone
    // first, then the new one arrives.
    plug(new_path);
    EXPECT_EQ(events.events(), (std::vector<std::string>{"onUnplug 601", "onPlug 602"}));
    EXPECT_EQ(listedPaths(), std::vector<std::string>{"hid://new"});
    const auto pd = tracked("hid://new");
    // The monitor the old device held is now held by the new one.
    EXPECT_EQ(onQueue([&] { return pd->remove_monitor(nullptr); }),
              std::static_pointer_cast<devio::IHardwareDevice>(monitor));
}

TEST_F(PairingBusTest, RefreshForgetsDevicesNoBluetoothBusReportsAny) {
    makeBus();
    giveFolder();
    auto keep = hardware("bt://keep", BusType::Bluetooth, 0x701);
    auto gone = hardware("bt://gone", BusType::Bluetooth, 0x702);
    paired("bt://keep", "a1:01");
    paired("bt://gone", "a1:02");
    inner->setDevices({keep, gone});
    ASSERT_EQ(listed().size(), 2u);
    events.clear();
    std::filesystem::remove(cacheFile());
    // Nothing changed, so a refresh writes no file.
    onQueue([this] { bus->refresh(); });
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));

    bluetooth->forgetPath("bt://gone");
    inner->setDevices({keep});
    onQueue([this] { bus->refresh(); });
    // Only the path no Bluetooth bus still reports is announced gone and forgotten; the file is
    // rewritten.
    EXPECT_EQ(events.events(), std::vector<std::string>{"onUnplug 702"});
    EXPECT_EQ(listedPaths(), std::vector<std::string>{"bt://keep"});
    EXPECT_TRUE(std::filesystem::exists(cacheFile()));
    // The pairing bus's refresh never asks the inner bus to refresh.
    EXPECT_EQ(inner->refreshes(), 0);
}

TEST_F(PairingBusTest, RadioRemovalHidesAndArrivalAnnouncesOrForgets) {
    makeBus();
    giveFolder();
    auto stays = hardware("bt://stays", BusType::Bluetooth, 0x801);
    auto lost = hardware("bt://lost", BusType::Bluetooth, 0x802);
    auto wired = hardware("usb://w", BusType::Usb, 0x803);
    auto stays_side = paired("bt://stays", "b1:01");
    auto lost_side = paired("bt://lost", "b1:02");
    for (const auto& side : {stays_side, lost_side}) {
        side->setLink(true, kRadio);
    }
    inner->setDevices({stays, lost, wired});
    ASSERT_EQ(listed().size(), 3u);
    events.clear();

    // The radio goes: its devices are no longer visible there and are announced gone; no write.
    stays_side->setVisible(kRadio, false);
    lost_side->setVisible(kRadio, false);
    std::filesystem::remove(cacheFile());
    // Removing the radio announces both of its devices gone but does not write the file; the wired
    // device stays listed.
    bluetooth->radioRemoval(kRadio);
    settle();
    EXPECT_EQ(events.events(), (std::vector<std::string>{"onUnplug 802", "onUnplug 801"}));
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));

    // It comes back: a device still paired is announced, one that lost its pairing is announced
    // gone and forgotten, and the file rewritten once.
    events.clear();
    stays_side->setVisible(kRadio, true);
    lost_side->unpairAll();
    // On arrival the still-paired device is announced back, the unpaired one is announced gone and
    // forgotten, and the file loses its entry.
    bluetooth->radioArrival(kRadio);
    settle();
    EXPECT_EQ(events.events(), (std::vector<std::string>{"onPlug 801", "onUnplug 802"}));
    EXPECT_TRUE(std::filesystem::exists(cacheFile()));
    EXPECT_EQ(cache().find("bt://lost"), std::string::npos);
    EXPECT_EQ(listedPaths(), (std::vector<std::string>{"bt://stays", "usb://w"}));
}

TEST_F(PairingBusTest, PowerChangesArePassedOnAsWake) {
    makeBus();
    inner->powerChange(true);
    settle();
    // An inner power change of true reaches the bus's own subscribers as "wake".
    EXPECT_EQ(events.events(), std::vector<std::string>{"onPowerChange wake"});
}

TEST_F(PairingBusTest, ADeviceThatCannotBeOpenedIsIgnored) {
    makeBus();
    giveFolder();
    auto device = hardware("usb://x", BusType::Usb, 0x901);
    // The simulated device refuses to open, so the bus neither announces it nor writes the file.
    device->sim().setOpenFails(true);
    std::filesystem::remove(cacheFile());
    plug(device);
    EXPECT_TRUE(events.events().empty());
    EXPECT_FALSE(std::filesystem::exists(cacheFile()));
}

TEST_F(PairingBusTest, RadioEventsFromAnotherThreadWhileDevicesComeAndGo) {
    constexpr int kRounds = 100;
    makeBus();
    giveFolder();
    auto device = hardware("bt://k", BusType::Bluetooth, 0xB01);
    auto side = paired("bt://k", "a9:01");
    // Radio removals and arrivals run on a second thread while the main thread plugs and unplugs
    // with no settling in between.
    std::thread radios([&] {
        for (int i = 0; i < kRounds; ++i) {
            bluetooth->radioRemoval(kRadio);
            bluetooth->radioArrival(kRadio);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        inner->plug(device);
        inner->unplug(device);
    }
    radios.join();
    settle();
    // Still paired and visible: tracked once, listed, and in the file.
    EXPECT_EQ(listedPaths(), std::vector<std::string>{"bt://k"});
    EXPECT_NE(cache().find("bt://k"), std::string::npos);
}

// --- the paired-device cache ------------------------------------------------------------------

TEST_F(PairingBusTest, TheCacheHoldsPairedBluetoothDevicesAndAFreshBusRestoresThem) {
    makeBus();
    // Contains '&', '<' and '"', which the file must escape; the checks below find "&amp;" and
    // "&lt;".
    const std::string special = "bt://a&b<c\"d";
    auto classic = hardware(special, BusType::Bluetooth, 0x0A5);
    auto unresolved = hardware("bt://unresolved", BusType::Bluetooth, 0x0B6);
    auto ble = hardware("hid://ble", BusType::Ble, 0x1234);
    auto gatt_only = hardware("gatt://other", BusType::Unknown, 0xBEEF);
    auto wired = hardware("usb://w", BusType::Usb, 0x77);
    // No Bluetooth names: the names come from the hardware devices, and back from the file.
    for (const auto& [path, address, type] : {std::tuple{special, "c1:01", BusType::Bluetooth},
                                              std::tuple{std::string("hid://ble"), "c1:02", BusType::Ble}}) {
        auto side = paired(path, address, type);
        // An empty Bluetooth name makes the written name come from the hardware device.
        side->setName("");
        side->setLink(true, kRadio);
    }
    // Paired with the fourth argument false; the entry is written with radio "unknown", and the
    // device is not visible there.
    paired("bt://unresolved", "c1:04", BusType::Bluetooth, false)->setName("");
    paired("gatt://other", "c1:03", BusType::Ble);
    inner->setDevices({classic, unresolved, ble, gatt_only, wired});
    giveFolder();
    ASSERT_EQ(listed().size(), 3u); // unresolved is not visible on "unknown"
    const std::string text = cache();
    // The pid 0x0A5 is written as upper-case hex with no leading zero: "A5".
    EXPECT_NE(text.find("pid=\"A5\""), std::string::npos) << text;
    EXPECT_NE(text.find("&amp;"), std::string::npos);
    EXPECT_NE(text.find("&lt;"), std::string::npos);
    EXPECT_NE(text.find("radio=\"unknown\""), std::string::npos);
    EXPECT_NE(text.find("radio=\"radio-1\""), std::string::npos);
    EXPECT_NE(text.find("interface=\"bluetooth\""), std::string::npos);
    EXPECT_NE(text.find("interface=\"blehidpp\""), std::string::npos);
    EXPECT_EQ(text.find("usb://w"), std::string::npos);
    // Without Blepp the GATT transport is a (loose) monitor: neither tracked nor written.
    EXPECT_EQ(text.find("gatt://other"), std::string::npos);
    EXPECT_LT(text.find("bt://a"), text.find("bt://unresolved"));
    EXPECT_LT(text.find("bt://unresolved"), text.find("hid://ble"));

    // A fresh bus (the inner bus lists nothing now) restores the remembered devices.
    onQueue([this] { bus.reset(); });
    inner->setDevices({});
    makeBus();
    giveFolder();
    const auto restored = listed();
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0]->path(), special);
    EXPECT_EQ(restored[0]->pid(), 0xA5);
    // The restored device has no Bluetooth name; its name is "Device " followed by its path.
    EXPECT_EQ(restored[0]->name(), "Device " + special);
    // Restored from the file without a transport, so it is not connected.
    EXPECT_FALSE(restored[0]->connected());
    EXPECT_EQ(restored[1]->path(), "hid://ble");
    EXPECT_EQ(restored[1]->bus_type(), BusType::Ble);
    EXPECT_EQ(std::dynamic_pointer_cast<devio::PairingDevice>(restored[1])->pairing(), kRadio);
    // The hidden one stays tracked and written; loading twice doubles nothing.
    EXPECT_NE(cache().find("bt://unresolved"), std::string::npos);
    const std::string rewritten = cache();
    // Handing the folder again reloads the file; nothing is doubled and the file comes out the
    // same.
    giveFolder();
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(cache(), rewritten);
}

TEST_F(PairingBusTest, NoPairedDeviceIsAnEmptyDevicesElement) {
    makeBus();
    giveFolder();
    EXPECT_NE(cache().find("<devices/>"), std::string::npos) << cache();
    // Even with no paired device, the file has the XML declaration and an empty devices element.
    EXPECT_NE(cache().find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos);
}

struct LoadCase {
    const char* label;
    std::string entry;
    bool tracked;
};

TEST_F(PairingBusTest, LoadRules) {
    const auto device = [](const std::string& path, const std::string& pid, const std::string& radio,
                           const std::string& interface) {
        return "<device path=\"" + path + "\" pid=\"" + pid + "\" name=\"N\" radio=\"" + radio +
               "\" interface=\"" + interface + "\"/>";
    };
    paired("bt://known", "d1:01");
    paired("hid://ble", "d1:02", BusType::Ble);
    // A pid is read as hex even with a leading space or a "0x" prefix. An entry is tracked only
    // when all five attributes are there, a Bluetooth device is paired on its path through the
    // radio named, and the interface matches the path's transport.
    const LoadCase cases[] = {
        {"plain", device("bt://known", "a5", kRadio, "bluetooth"), true},
        {"pid with space", device("bt://known", " a5", kRadio, "bluetooth"), true},
        {"pid with prefix", device("bt://known", "0xa5", kRadio, "bluetooth"), true},
        {"missing attribute", "<device path=\"bt://known\" pid=\"a5\" name=\"N\" radio=\"r\"/>", false},
        {"no Bluetooth device on the path", device("bt://unknown", "a5", kRadio, "bluetooth"), false},
        {"BLE of the other transport", device("hid://ble", "a5", kRadio, "blepp"), false},
        {"BLE of this transport", device("hid://ble", "a5", kRadio, "blehidpp"), true},
        {"unpaired from its radio", device("bt://known", "a5", "radio-9", "bluetooth"), false},
        {"empty radio", device("bt://known", "a5", "", "bluetooth"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (bus) {
            onQueue([this] { bus.reset(); });
        }
        makeBus();
        // The file is written before the folder is handed over, because the bus reads it at that
        // moment.
        std::ofstream(cacheFile()) << "<?xml version=\"1.0\"?><devices>" << c.entry << "</devices>";
        giveFolder();
        const auto devices = listed();
        ASSERT_EQ(devices.size(), c.tracked ? 1u : 0u);
        if (c.tracked) {
            EXPECT_EQ(devices[0]->pid(), 0xA5);
            // The name comes from the Bluetooth side, "BT " and its address, not the file's "N".
            EXPECT_EQ(devices[0]->name(),
                      "BT " + std::string(devices[0]->path() == "hid://ble" ? "d1:02" : "d1:01"));
        }
        // The rewrite holds just the tracked entries.
        EXPECT_EQ(cache().find("<device ") != std::string::npos, c.tracked);
    }
}

TEST_F(PairingBusTest, ADamagedFileIsTreatedAsAbsentAndRewritten) {
    paired("bt://known", "e1:01");
    const std::string good =
        "<device path=\"bt://known\" pid=\"a5\" name=\"N\" radio=\"radio-1\" interface=\"bluetooth\"/>";
    // A truncated element, a pid that is not hex, and a seventeen-digit pid; the third is damaged
    // even though a good entry comes before it.
    const std::string texts[] = {
        "<devices><device",
        "<devices><device path=\"bt://known\" pid=\"zz\" name=\"N\" radio=\"radio-1\" "
        "interface=\"bluetooth\"/>"
        "</devices>",
        "<devices>" + good +
            "<device path=\"bt://x\" pid=\"12345678901234567\" name=\"N\" radio=\"radio-1\" "
            "interface=\"bluetooth\"/>"
            "</devices>",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        if (bus) {
            onQueue([this] { bus.reset(); });
        }
        makeBus();
        std::ofstream(cacheFile()) << text;
        testsupport::DevioTraceCapture traces;
        EXPECT_NO_THROW(giveFolder());
        // A damaged file restores nothing, not even its good entry; the file is rewritten empty
        // and the damage traced, with no exception thrown.
        EXPECT_TRUE(listed().empty());
        EXPECT_NE(cache().find("<devices/>"), std::string::npos);
        EXPECT_NE(traces.text().find("damaged data cache"), std::string::npos);
    }
}

TEST_F(PairingBusTest, AFailedWriteKeepsWhatWasThereAndLeavesNoTemporary) {
    makeBus();
    paired("bt://k", "f1:01");
    inner->setDevices({hardware("bt://k", BusType::Bluetooth, 0xA01)});
    // A folder in the file's place: the new file cannot be renamed over it.
    std::filesystem::create_directories(cacheFile());
    std::ofstream(cacheFile() + "/kept") << "kept";
    giveFolder();
    EXPECT_EQ(listed().size(), 1u);
    // The directory and its contents are left untouched.
    EXPECT_EQ(devio::text_file::read(cacheFile() + "/kept"), "kept");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder())) {
        ++entries;
    }
    // Only the directory is left in the folder: the failed write leaves no temporary file beside
    // it.
    EXPECT_EQ(entries, 1u);
}

TEST_F(PairingBusTest, ABusWithoutFolderNeitherReadsNorWrites) {
    makeBus();
    paired("bt://k", "f2:01");
    std::ofstream(cacheFile()) << "<devices/>";
    inner->setDevices({hardware("bt://k", BusType::Bluetooth, 0xA02)});
    // Without a folder, listing does not touch the existing file.
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_EQ(cache(), "<devices/>");
    // An empty folder name makes the bus neither read nor write.
    onQueue([this] { bus->persistent_data_directory(""); });
    EXPECT_EQ(cache(), "<devices/>");
}

} // namespace pairing_bus_test
} // namespace pairingtest
