// The device manager's arrivals and removals, and its device lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "devio/Source/Device.h"
#include "devio/Source/DevioException.h"
#include "devio/Source/Hex.h"
#include "support/HidEventRecorder.h"
#include "tests/devio/Source/DeviceManagerFixture.h"

namespace devio::test {
namespace device_manager_arrival_test {

using testsupport::eventually;
using testsupport::ScriptedBus;

using DeviceManagerArrivalTest = DeviceManagerFixture;

struct Detection {
    BusType type;
    ConfigItem on;
    int pid;
    bool taken;
};

// Each row makes a fresh manager with only switch `on` set, scripts a bus holding one device of
// bus type `type` and id `pid`, and expects one listed device when `taken` is true and none
// otherwise.
TEST_F(DeviceManagerArrivalTest, EachKindOfDeviceIsTakenOnlyWithItsSwitchOn) {
    // Under the Ombrix switch, USB ids 0xC500 and 0xC5FF are taken but 0xC600 is not, so the rows
    // mark both ends of the taken range. Accessory and Unknown devices are taken under
    // GenericCache alone.
    const Detection cases[] = {
        {BusType::Usb, ConfigItem::Usb, 0x1234, true},         {BusType::Usb, ConfigItem::Ombrix, 0xC500, true},
        {BusType::Usb, ConfigItem::Ombrix, 0xC5FF, true},      {BusType::Usb, ConfigItem::Ombrix, 0xC600, false},
        {BusType::Usb, ConfigItem::Ble, 0xC512, false},        {BusType::Ombrix, ConfigItem::Ombrix, 0x4082, true},
        {BusType::Ombrix, ConfigItem::Usb, 0x4082, false},     {BusType::Bluetooth, ConfigItem::Bluetooth, 0xB012, true},
        {BusType::Bluetooth, ConfigItem::Ble, 0xB012, false},  {BusType::Ble, ConfigItem::Ble, 0xB013, true},
        {BusType::Ble, ConfigItem::Bluetooth, 0xB013, false},  {BusType::Accessory, ConfigItem::GenericCache, 0x1, true},
        {BusType::Unknown, ConfigItem::GenericCache, 0x2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.type) << " " << std::hex << c.pid);
        // A fresh manager per row keeps switches and devices from an earlier row out of this one.
        auto local = TestManager::make();
        ASSERT_TRUE(local->config_set(c.on, true));
        // The lambda captures `c` by reference and is set before devices() asks for the list. So
        // the bus for this row is scripted with this row's device.
        prepare_bus = [&](ScriptedBus& bus) { bus.setDevices({hardware("dev", c.pid, c.type)}); };
        EXPECT_EQ(local->devices().size(), c.taken ? 1u : 0u);
    }
}

TEST_F(DeviceManagerArrivalTest, AReceiverProductIdOnAnotherBusTypeMakesAPlainDevice) {
    switches_on({ConfigItem::Ombrix});
    // makeDevice runs on the manager's internal job queue, and get() waits for its result.
    const auto made = manager->internal_job_queue()
                          .run_impl([&] {
                              // The qualified name makes a non-virtual call, so DeviceManager's
                              // own makeDevice runs even if TestManager overrides it.
                              return manager->DeviceManager::makeDevice(hardware("dev", receiver_pid()), BusType::Ombrix,
                                                                        receiver_pid());
                          })
                          .get();
    // A receiver id reported as BusType::Ombrix gives a device that is not an IHardwareBus, and no
    // receiver is recorded.
    EXPECT_EQ(std::dynamic_pointer_cast<IHardwareBus>(made), nullptr);
    EXPECT_TRUE(receivers().empty());
}

TEST_F(DeviceManagerArrivalTest, ThePathIsTheIdentityOfAHardwareDevice) {
    switches_on({ConfigItem::Usb});
    subscribe();
    ASSERT_TRUE(manager->devices().empty());
    // The same path plugged twice must give one listed device and one announcement.
    platform_bus()->plug(hardware("usb/1", 0x1234));
    platform_bus()->plug(hardware("usb/1", 0x1234));
    settle();
    EXPECT_EQ(manager->devices().size(), 1u);
    platform_bus()->unplug(hardware("usb/1", 0x1234));
    settle();
    EXPECT_TRUE(manager->devices().empty());
    // One arrival and one removal: the second plug of "usb/1" was not announced.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+usb/1", "-usb/1"}));
    // Unplugging what is not listed changes nothing.
    platform_bus()->unplug(hardware("usb/9", 0x1234));
    settle();
    EXPECT_EQ(recorder->count(), 2u);
}

// The receiver's enumeration stays pending, so the receiver is made and announced but not yet
// registered.
TEST_F(DeviceManagerArrivalTest, AReceiverReportedAgainWaitsForItsRegistrationAndCarriesItsFailure) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    // This runs for each receiver the manager makes, before that receiver is enumerated.
    prepare_receiver = [](testsupport::FakeReceiver& receiver) { receiver.setEnumeration(ScriptedBus::Enumeration::Pending); };
    subscribe();
    // The result is unused. The call brings the manager up, so platform_bus() exists for the plug
    // below.
    manager->devices();
    platform_bus()->plug(hardware("usb/rcv", receiver_pid(2)));
    ASSERT_TRUE(eventually([&] { return !receivers().empty() && receivers()[0]->enumerations() == 1; }));
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+usb/rcv"})); // announced before it registers
    // The receiver gets the slot count of row 2 of the receiver table, the same row that
    // receiver_pid(2) names.
    EXPECT_EQ(receivers()[0]->slots(), testsupport::receiverTestRows()[2].slots);
    // The path is reported a second time while the first report is still registering. share()
    // keeps the future so its state can be checked and then read.
    auto again = manager->internal_job_queue()
                     .run_impl([&] { return manager->onPlugHandler(hardware("usb/rcv", receiver_pid(2))); })
                     .share();
    settle();
    // settle() drained the queued work, so the repeat is still unready only because it waits on
    // the pending registration.
    EXPECT_FALSE(again.get_shared_state()->is_ready());
    // Failing the first registration also fails the repeat, and no second receiver is made for the
    // path.
    receivers()[0]->finishPending(false);
    EXPECT_THROW(again.get(), DevioExceptionFailure);
    EXPECT_EQ(receivers().size(), 1u);
}

// The receivers of a user's desk: each product id of the table makes a receiver bus with its row's
// slot count (0xC53A counts its fixed on-board device at index 7; 0xC534 is trusted over its own
// register).
TEST_F(DeviceManagerArrivalTest, AReceiverOfTheTableMakesABusWithItsSlots) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    subscribe();
    manager->devices();
    // Each pair is a receiver product id and the slot count its bus must get.
    const std::vector<std::pair<int, int>> receivers_and_slots = {{0xC52B, 6}, {0xC548, 6}, {0xC53A, 7},
                                                                  {0xC52F, 1}, {0xC534, 2}, {0xC547, 2}};
    for (const auto& [pid, slots] : receivers_and_slots) {
        // The path is built from the id in decimal, so each receiver gets its own path.
        platform_bus()->plug(hardware("usb/" + std::to_string(pid), pid));
    }
    // Each receiver is made before its arrival is announced: the test ends once every one is.
    ASSERT_TRUE(eventually([&] { return recorder->count() == receivers_and_slots.size(); }));
    settle();
    // settle() lets the last announcement's work finish before the receivers are counted.
    ASSERT_EQ(receivers().size(), receivers_and_slots.size());
    for (const auto& [pid, slots] : receivers_and_slots) {
        // A local copy lets both iterators come from the same vector.
        const auto listed = receivers();
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [pid = pid](const auto& receiver) { return receiver->pid() == pid; });
        ASSERT_NE(found, listed.end()) << std::hex << pid;
        EXPECT_EQ((*found)->slots(), slots) << std::hex << pid;
    }
}

// One row: the Verrin records are added in this order, then a simulated device with this feature
// protocol, port and product id is passed through the adapters.
struct RecordMatch {
    std::vector<VerrinDevice> records;
    int protocol;
    int port;
    int pid;
    int matched; // the chipset field of the record that matched; -1 when none
};

// Builds a USB Verrin record. `tag` goes into `chipset` only so the test can tell which record
// matched.
VerrinDevice record(int pid, int alternate, int port, int tag) {
    VerrinDevice r;
    r.bus_type = BusType::Usb;
    r.pid = pid;
    r.alternate_pid = alternate;
    r.bus_port = port;
    r.chipset = tag;
    return r;
}

TEST_F(DeviceManagerArrivalTest, TheFirstMatchingVerrinRecordChoosesTheFraming) {
    // Row by row: an all-zero record matches a protocol-3 device on port 4. A protocol-2 device
    // matches nothing, even with an equal pid. A record with pid 0x1234 and alternate 0x5678
    // matches device 0x5678 but not device 0x1234. A port-2 record misses a port-3 device. In the
    // last row, records 2 and 3 both fit, but tag 2 wins, because the first match is taken.
    const RecordMatch cases[] = {
        {{record(0, 0, 0, 1)}, 3, 4, 0x1234, 1},
        {{record(0x1234, 0, 0, 1)}, 2, 0, 0x1234, -1},
        {{record(0x1234, 0x5678, 0, 1)}, 3, 0, 0x1234, -1},
        {{record(0x1234, 0x5678, 0, 1)}, 3, 0, 0x5678, 1},
        {{record(0, 0, 2, 1)}, 3, 3, 0x1234, -1},
        {{record(0, 0, 2, 1), record(0, 0, 0, 2), record(0, 0, 0, 3)}, 3, 3, 0x1234, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matched);
        auto local = TestManager::make();
        int matched = -1;
        // The stub framer records the chosen record's tag and hands back the inner device.
        // applyDeviceAdapters therefore returns the same pointer even when a record matched.
        local->set_verrin_framer([&](std::shared_ptr<IHardwareDevice> inner, const VerrinDevice& chosen) {
            matched = chosen.chipset;
            return inner;
        });
        for (const auto& r : c.records) {
            // Each add returns a future, and it must complete without an exception.
            ASSERT_TRUE(get_and_catch(local->config_add_verrin_device(r)));
        }
        testsupport::SimConfig config;
        config.pid = c.pid;
        config.bus_port = c.port;
        config.feature_protocol = c.protocol;
        auto device = testsupport::SimulatedHardwareDevice::create(std::make_shared<testsupport::SimulatedHidppDevice>(config));
        // Adapters run on the manager's internal job queue, like the manager's own arrivals.
        const auto chosen =
            local->internal_job_queue().run_impl([&] { return local->applyDeviceAdapters(device); }).get();
        EXPECT_EQ(chosen, device);
        EXPECT_EQ(matched, c.matched);
    }
}

TEST_F(DeviceManagerArrivalTest, DeviceListsAreSortedByPathAndPerBus) {
    switches_on({ConfigItem::Usb, ConfigItem::Ombrix});
    auto hub_bus = std::make_shared<testsupport::FakeAccessoryBus>();
    prepare_receiver = [](testsupport::FakeReceiver& receiver) {
        receiver.setDevices({hardware("c/rcv/1", 0x4001, BusType::Ombrix), hardware("c/rcv/2", 0x4002, BusType::Ombrix)});
    };
    prepare_bus = [](ScriptedBus& bus) {
        bus.setDevices({hardware("d/plain", 0x1234), hardware("c/rcv", receiver_pid()), hardware("a/hub", 0x1235)});
    };
    const auto devices = manager->devices();
    std::vector<std::string> paths;
    std::shared_ptr<IDevice> plain, receiver, hub;
    for (const auto& device : devices) {
        paths.push_back(device->path());
        (device->path() == "d/plain" ? plain : device->path() == "c/rcv" ? receiver : hub) = device;
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"a/hub", "c/rcv", "c/rcv/1", "c/rcv/2", "d/plain"}));
    std::dynamic_pointer_cast<testsupport::FakeManagedDevice>(hub)->setAccessoryBus(hub_bus);
    const std::pair<std::shared_ptr<IDevice>, std::size_t> per_bus[] = {{nullptr, 0}, {plain, 0}, {hub, 0}, {receiver, 2}};
    for (const auto& [device, expected] : per_bus) {
        SCOPED_TRACE(device ? device->path() : "null");
        EXPECT_EQ(manager->devices_on_bus(device).size(), expected);
    }
}

TEST_F(DeviceManagerArrivalTest, ALateSubscriberHearsOnlyLaterArrivals) {
    switches_on({ConfigItem::Usb});
    prepare_bus = [](ScriptedBus& bus) { bus.setDevices({hardware("usb/1", 0x1111)}); };
    ASSERT_EQ(manager->devices().size(), 1u);
    subscribe();
    platform_bus()->plug(hardware("usb/2", 0x2222));
    ASSERT_TRUE(eventually([&] { return recorder->count() == 1; }));
    settle();
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"+usb/2"}));
}

} // namespace device_manager_arrival_test
} // namespace devio::test

namespace devio::test {
namespace device_manager_arrival_test {

// Makes a simulated protocol-3 link that takes any report size and is silenced before it is
// wrapped. Written requests are recorded, but no reply comes back.
std::shared_ptr<testsupport::SimulatedHardwareDevice> silent_verrin_link(const std::string& path, int pid) {
    testsupport::SimConfig config;
    config.path = path;
    config.pid = pid;
    config.feature_protocol = 3;
    config.any_report_size = true;
    auto sim = std::make_shared<testsupport::SimulatedHidppDevice>(config);
    sim->injectFromNowOn(testsupport::SimFault::silence());
    return testsupport::SimulatedHardwareDevice::create(sim);
}

// Formats bytes in the same form as the `written` strings the cases compare against.
std::string hex_of(const std::vector<Byte>& bytes) {
    return hex_bytes_lowercase(bytes.data(), bytes.size());
}

TEST_F(DeviceManagerArrivalTest, TheRecordChoosesWhichFramingsAreStacked) {
    struct Stack {
        const char* what;
        std::vector<Byte> prefix;
        bool with_length;
        std::string written;
    };
    // The same write of 10 ff 00 1a goes out differently for each framing. With no extra layer, a
    // control byte 00 is inserted to give 10 ff 00 00 1a. A length byte replaces ff with 03. A
    // prefix puts a1 there instead. Both together give 10 a1 03 00 00 1a.
    const Stack cases[] = {
        {"packet layer only", {}, false, "10 ff 00 00 1a"},
        {"length byte", {}, true, "10 03 00 00 1a"},
        {"prefix", {0xA1}, false, "10 a1 00 00 1a"},
        {"prefix and length byte", {0xA1}, true, "10 a1 03 00 00 1a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An all-zero record with chipset 0. Only the framing fields set below differ between
        // rows.
        VerrinDevice chosen = record(0, 0, 0, 0);
        chosen.prefix = c.prefix;
        chosen.with_length = c.with_length;
        chosen.packet_size = 20;
        const auto link = silent_verrin_link("verrin/1", 0x1234);
        link->open();
        // The framings are stacked straight onto the link, with no manager involved.
        const auto framed = DeviceManager::stack_verrin_framings(link, chosen);
        // The write must complete even though the link never answers.
        ASSERT_TRUE(get_and_catch(framed->write({0x10, 0xFF, 0x00, 0x1A}, true)));
        // Exactly one request reaches the link, so this short write is not split into several
        // packets.
        ASSERT_EQ(link->sim().requests().size(), 1u);
        EXPECT_EQ(hex_of(link->sim().requests()[0]), c.written);
    }
}

TEST_F(DeviceManagerArrivalTest, AVerrinDeviceTalksThroughItsFramings) {
    switches_on({ConfigItem::Usb});
    // real_devices is set before devices() so that the listed entry can be cast to Device below.
    manager->real_devices = true;
    VerrinDevice chosen = record(0x1234, 0, 0, 0);
    chosen.prefix = {0xA1};
    chosen.with_length = true;
    chosen.packet_size = 32;
    ASSERT_TRUE(get_and_catch(manager->config_add_verrin_device(chosen)));
    testsupport::SimConfig config;
    config.path = "verrin/1";
    config.pid = 0x1234;
    config.feature_protocol = 3;
    config.any_report_size = true;
    // The simulated device is told the record's prefix, so it can parse the framed requests and
    // answer through the same framing.
    config.verrin_frame = testsupport::SimVerrinFrame{chosen.prefix, true};
    const auto link = testsupport::SimulatedHardwareDevice::create(std::make_shared<testsupport::SimulatedHidppDevice>(config));
    testsupport::HidEventRecorder wire;
    // The recorder sees the raw bytes on the link, below every framing the manager stacks.
    wire.listen(link);
    prepare_bus = [&](ScriptedBus& bus) { bus.setDevices({link}); };
    const auto listed = manager->devices();
    ASSERT_EQ(listed.size(), 1u);
    const auto device = std::dynamic_pointer_cast<Device>(listed[0]);
    ASSERT_NE(device, nullptr);

    // Loading the feature root must succeed, so requests and replies both passed through the
    // framings.
    ASSERT_TRUE(get_and_catch(device->load_feature_root()));
    // The first request on the wire: report id, prefix, length, control byte 0 (one packet), then
    // Root at index 0.
    const auto first = wire.events().at(0);
    EXPECT_EQ(first.substr(0, std::string("onWrite 10 a1 06 00 00").size()), "onWrite 10 a1 06 00 00");
    // The next request matching this feature call gets an error report in place of its normal
    // reply.
    link->sim().injectNext(testsupport::SimFault::errorReport(0x01), 1, link->sim().featureCall(0x0000, 0));
    try {
        device->feature_by_id_async(0x2222).get();
        ADD_FAILURE() << "the error reply was not taken";
    } catch (const DevioException& failure) {
        // The error report comes back through the framings as the exception's status code.
        EXPECT_EQ(failure.status().code(), ErrorCode::VerppInvalidFeature);
    }
}

} // namespace device_manager_arrival_test
} // namespace devio::test
