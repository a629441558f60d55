/*
 * Drives CWirelessDevice, a device reached through a receiver slot, against a simulated receiver
 * of the older families, and records the client events it raises. The fixture starts the client
 * with an EventRecorder, builds and starts a receiver object on the simulated wire, and adds
 * device objects by index the way a receiver's arrival would. Tests check where name, serial and
 * firmware texts come from, how link loss blocks reads, how battery states are decoded, and which
 * receiver notifications become events for which handle. Notification tests use a receiver
 * lock-state change as a barrier, because notifications are handled off the test thread.
 */
#include "app/legacy/WirelessDevice.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventRecorder.h"
#include "LegacyFixture.h"
#include "app/legacy/Client.h"
#include "app/legacy/DeviceHold.h"
#include "app/legacy/Enumerator.h"
#include "app/legacy/Receiver.h"

namespace wireless_device_test {

using namespace legacy;
using legacytest::EventRecorder;
using testsupport::SimPersonality;
using testsupport::SimulatedHidppDevice;
using testsupport::SimulatedReceiver;

// Product id placed in the slot; it shows up in the serial text as 4071 and in ModelID as 0x30000
// | kPid.
constexpr int kPid = 0x4071;
constexpr std::uint8_t kMouse = 2;

CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

// The connection record the receiver announces for its slot's device.
std::array<std::uint8_t, CWirelessDevice::kRecordSize> record(bool linked) {
    // Four bytes: a fixed 0x04, the device type with bit 0x40 set when the link is lost, then the
    // product id low byte first (0x71, 0x40).
    return {0x04, static_cast<std::uint8_t>(kMouse | (linked ? 0 : 0x40)), kPid & 0xFF, kPid >> 8};
}

struct NotificationRow {
    const char* name;
    testsupport::Report report;
    ML_EVENTTYPE type;
    std::optional<std::uint64_t> parameter; // none: no event of that type
};

// A receiver of the older families with one device placed in its first slot; the device object is
// made on that slot the way a receiver's arrival would make it.
class Wireless : public testing::Test {
protected:
    Wireless() {
        // The client starts before any device object exists so every event reaches the recorder;
        // the destructor stops it last.
        Singleton<CClient>::Instance().Start(EventRecorder::Callback, &recorder);
        auto made = std::make_unique<CMLReceiver>(world.addReceiver(receiverSim->sharedWire()), 4);
        const HID_CollectionInfo shortCollection{1, 1, kHidppUsagePage, 20, 20, 0};
        const HID_CollectionInfo longCollection{2, 2, kHidppUsagePage, 20, 20, 0};
        // The short and long HID++ collections, on report ids 0x10 and 0x11, are set up before
        // Init and Start.
        made->InitCollection(&shortCollection, 0x10);
        made->InitCollection(&longCollection, 0x11);
        const HID_DeviceInfo info{0x046D, 0xFF49, 0x1201};
        made->Init(&info);
        receiver = made.get();
        // The enumerator owns the receiver from here; receiver stays a raw view, valid until
        // RemoveDevice in the destructor.
        receiverHandle = enumerator().AddDevice(std::move(made), 255);
        EXPECT_EQ(1, receiver->Start());
        // Gives index 1 the serial 0x11223344, which the name test expects as 4071-11-22-33-44.
        receiverSim->setSerialNumber(1, 0x11223344);
    }
    ~Wireless() override {
        // Torn down in reverse: the receiver leaves the enumerator and its map is cleaned before
        // the client is stopped.
        enumerator().RemoveDevice(receiverHandle);
        enumerator().CleanUpDeviceMap();
        Singleton<CClient>::Instance().Stop();
    }

    // The device object for `index`, initialised and entered in the map.
    CWirelessDevice& add(std::uint8_t index) {
        // Init must accept the index with a linked record; the returned reference stays valid
        // until the test removes handle, and each call overwrites handle, so tests that add
        // repeatedly remove the previous device first.
        auto made = std::make_unique<CWirelessDevice>(receiver, kMouse);
        EXPECT_TRUE(made->Init(index, record(true).data()));
        CWirelessDevice& device = *made;
        handle = enumerator().AddDevice(std::move(made), 1);
        device.Start();
        return device;
    }
    // Sends each row's notification, then a lock-state change of the receiver whose event tells that
    // the notification before it was handled; compares the events of the row's type.
    template <std::size_t N>
    void expectEvents(const NotificationRow (&rows)[N]) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            recorder.clear();
            receiverSim->notify(row.report);
            // The lock state alternates between rows, so each row sends a different state than the
            // one before and waits for its own wireless-status event, parameter 4 for open and 3
            // for closed.
            m_lockOpen = !m_lockOpen;
            receiverSim->notify(SimulatedReceiver::legacyNotification(0xFF, 0x4A, m_lockOpen ? 0x01 : 0x00));
            const EventRecorder::Event handled{ML_EVENT_WIRELESS_STATUS, receiverHandle,
                                               m_lockOpen ? 4u : 3u};
            // Notifications are handled in order off the test thread, so once the lock event is
            // seen the row's notification has been handled too; eventually polls until then.
            ASSERT_TRUE(testsupport::eventually([&] {
                const auto seen = recorder.events(ML_EVENT_WIRELESS_STATUS);
                return std::find(seen.begin(), seen.end(), handled) != seen.end();
            }));
            // An empty parameter expects no event of the row's type at all, not just none for
            // handle.
            std::vector<EventRecorder::Event> expected;
            if (row.parameter) {
                expected.push_back({row.type, handle, *row.parameter});
            }
            EXPECT_EQ(recorder.events(row.type), expected);
        }
    }
    std::shared_ptr<SimulatedHidppDevice> place(SimPersonality personality) {
        // Places the simulated device in slot 0, which the tests reach as device index 1.
        return receiverSim->place(0, kPid, kMouse, "Kestrel mouse", personality);
    }

    legacytest::LegacySurroundings world;
    EventRecorder recorder;
    // Members are built before the constructor body runs, so this simulated receiver exists when
    // its wire is handed to the receiver object.
    const std::shared_ptr<SimulatedReceiver> receiverSim = SimulatedReceiver::olderFamily();
    CReceiver* receiver = nullptr;
    ML_HANDLE receiverHandle = 0;
    ML_HANDLE handle = 0;

private:
    bool m_lockOpen = false;
};

// Name and serial number live in the receiver's pages of device indices 1 to 14 only.
TEST_F(Wireless, NameAndSerialNumberComeFromTheReceiverForPagedIndicesOnly) {
    // Only index 1 gets the placed device's name and serial; indices 0 and 15 give empty texts,
    // while parent and model id match for all three.
    const struct {
        std::uint8_t index;
        const char* name;
        const char* serial;
    } rows[] = {{1, "Kestrel mouse", "4071-11-22-33-44"}, {0, "", ""}, {15, "", ""}};
    place(SimPersonality::Hidpp10);
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.index));
        const ML_DEVICEINFO info = add(row.index).Info();
        EXPECT_STREQ(info.Name, row.name);
        EXPECT_STREQ(info.SN, row.serial);
        EXPECT_EQ(info.Parent, receiverHandle);
        EXPECT_EQ(info.ModelID, 0x30000u | kPid);
        // Removed at the end of each row so the next add starts with no device in the map.
        enumerator().RemoveDevice(handle);
    }
}

TEST_F(Wireless, LostLinkStopsReadsWithoutTrafficButNotCommands) {
    auto sim = place(SimPersonality::Hidpp10);
    CWirelessDevice& device = add(1);
    EXPECT_EQ(device.GetWirelessStatus(), CWirelessDevice::kStatusLinked);
    recorder.clear();

    // A record with bit 0x40 set moves the status to link lost, signals LinkLostEvent, leaves
    // LinkedEvent unsignalled and raises one wireless-status event with parameter 1; a zero
    // timeout makes WaitForEvent return 0 only when already signalled.
    EXPECT_TRUE(device.Refresh(record(false).data()));
    EXPECT_EQ(device.GetWirelessStatus(), CWirelessDevice::kStatusLinkLost);
    EXPECT_EQ(neosmart::WaitForEvent(device.LinkLostEvent(), 0), 0);
    EXPECT_NE(neosmart::WaitForEvent(device.LinkedEvent(), 0), 0);
    EXPECT_EQ(recorder.events(ML_EVENT_WIRELESS_STATUS),
              (std::vector<EventRecorder::Event>{{ML_EVENT_WIRELESS_STATUS, handle, 1}}));

    // Register and function calls during link loss fail with ML_LINK_LOSS and raw
    // HPP_ERR_LINK_LOSS without sending any request, while SetRegisterCommand still sends exactly
    // one.
    const std::size_t before = sim->requests().size();
    std::uint8_t buffer[16] = {};
    HPP_STATUS raw = HPP_SUCCESS;
    EXPECT_EQ(device.GetRegister(0xF1, 3, buffer, &raw), ML_LINK_LOSS);
    EXPECT_EQ(raw, HPP_ERR_LINK_LOSS);
    EXPECT_EQ(device.Function(0, 1, 16, buffer, &raw), ML_LINK_LOSS);
    EXPECT_EQ(device.SetRegister(0xF1, 3, buffer, &raw), ML_LINK_LOSS);
    EXPECT_EQ(sim->requests().size(), before);

    std::uint8_t package[16] = {0x02};
    std::uint8_t answer[3] = {};
    device.SetRegisterCommand(0xE2, sizeof package, package, sizeof answer, answer, nullptr);
    EXPECT_EQ(sim->requests().size(), before + 1);
}

// The receiver's connection notifications reach the device object of that slot.
TEST_F(Wireless, ConnectionNotificationsMoveTheLinkEvents) {
    place(SimPersonality::Hidpp10);
    CWirelessDevice& device = add(1);
    receiverSim->link(0, false);
    // The connection notification is handled off the test thread, so the event is polled for.
    ASSERT_TRUE(testsupport::eventually([&] { return neosmart::WaitForEvent(device.LinkLostEvent(), 0) == 0; }));
    receiverSim->link(0, true);
    ASSERT_TRUE(testsupport::eventually([&] { return neosmart::WaitForEvent(device.LinkedEvent(), 0) == 0; }));
    EXPECT_NE(neosmart::WaitForEvent(device.LinkLostEvent(), 0), 0);
    EXPECT_EQ(device.GetWirelessStatus(), CWirelessDevice::kStatusLinked);
}

TEST_F(Wireless, FeatureDeviceWithoutMainApplicationKeepsItsTexts) {
    const struct {
        const char* name;
        std::vector<testsupport::SimFirmwareEntity> entities;
        ML_STATUS result;
        const char* fw;
    } rows[] = {
        {"bootloader only", {{1, "BOT", 0x0102, 0x0007}}, ML_DEVICE_ERROR, "UNK_000_000_00000"},
        {"application", {{1, "BOT", 0x0102, 0x0007}, {0, "MPM", 0x1203, 0x0045}}, ML_SUCCESS,
         "MPM_012_003_00045"},
    };
    // A bootloader-only firmware gives a device error and keeps the UNK text; with an application
    // entity the text is built from it, major, minor and build shown as three, three and five
    // digits (0x12 as 012, 0x0045 as 00045).
    auto sim = place(SimPersonality::FeatureBased);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::SimFirmware firmware;
        firmware.entities = row.entities;
        sim->setFirmware(firmware);
        CWirelessDevice& device = add(1);
        FirmwareVersion version;
        EXPECT_EQ(device.GetHPP2FirmwareVersion(version), row.result);
        EXPECT_STREQ(device.Info().FW, row.fw);
        enumerator().RemoveDevice(handle);
    }
}

TEST_F(Wireless, ElevenFailedBatteryReadsInARowGiveUnreadable) {
    place(SimPersonality::Hidpp10); // answers neither battery register
    CWirelessDevice& device = add(1); // its first read failed
    // The read made by add counts as the first, so reads 2 to 10 still give unknown and the
    // eleventh failure in a row gives unreadable.
    for (int read = 2; read <= 10; ++read) {
        EXPECT_EQ(device.RefreshBatteryStatus(nullptr, 0), CWirelessDevice::kBatteryUnknown) << read;
    }
    EXPECT_EQ(device.RefreshBatteryStatus(nullptr, 0), CWirelessDevice::kBatteryUnreadable);
}

TEST_F(Wireless, BatteryNotificationsReadByTheirLayout) {
    const struct {
        int kind;
        std::array<std::uint8_t, 3> data;
        std::uint32_t status;
    } rows[] = {
        {1, {20, 0, 0x10}, CWirelessDevice::kBatteryLow},       {1, {31, 0, 0x00}, CWirelessDevice::kBatteryGood},
        {1, {0, 0, 0x00}, CWirelessDevice::kBatteryUnknown},    {1, {101, 0, 0x00}, CWirelessDevice::kBatteryUnknown},
        {1, {50, 0, 0x40}, CWirelessDevice::kBatteryCharging},  {1, {50, 0, 0xBF}, CWirelessDevice::kBatteryCharging3},
        {1, {50, 0, 0xC0}, CWirelessDevice::kBatteryCharging2}, {0, {0, 0x00, 0}, CWirelessDevice::kBatteryUnknown},
        {0, {1, 0x00, 0}, CWirelessDevice::kBatteryLow},        {0, {7, 0x00, 0}, CWirelessDevice::kBatteryGood},
        {0, {7, 0x22, 0}, CWirelessDevice::kBatteryCharging3},  {0, {7, 0x23, 0}, CWirelessDevice::kBatteryCharging2},
        {0, {7, 0x10, 0}, CWirelessDevice::kBatteryCharging},
    };
    place(SimPersonality::Hidpp10);
    CWirelessDevice& device = add(1);
    // Kind 1 takes a level from byte 0, where 0 and 101 are unknown, and charge bits from byte 2;
    // kind 0 takes a level from byte 0 and a charge state from byte 1.
    for (const auto& row : rows) {
        EXPECT_EQ(device.RefreshBatteryStatus(row.data.data(), row.kind), row.status)
            << row.kind << ": " << int(row.data[0]) << "/" << int(row.data[1]) << "/" << int(row.data[2]);
    }
}

// The receiver's battery and reset notifications reach the HID++ 1.0 device of their index.
TEST_F(Wireless, BatteryAndResetNotificationsReachTheDeviceOfTheirIndex) {
    // A repeated identical level raises no second event, a notification for an index with no
    // device raises none, and a reset of the receiver itself at index 0xFF raises no power-up
    // event.
    const NotificationRow rows[] = {
        {"battery level, low", SimulatedReceiver::legacyNotification(1, 0x0D, 20, 0, 0x10),
         ML_EVENT_BATTERY_STATUS, 2},
        {"the same level again", SimulatedReceiver::legacyNotification(1, 0x0D, 20, 0, 0x10),
         ML_EVENT_BATTERY_STATUS, std::nullopt},
        {"battery, good", SimulatedReceiver::legacyNotification(1, 0x07, 7, 0x00), ML_EVENT_BATTERY_STATUS,
         3},
        {"battery of an index with no device", SimulatedReceiver::legacyNotification(2, 0x07, 1, 0x00),
         ML_EVENT_BATTERY_STATUS, std::nullopt},
        {"reset", SimulatedReceiver::legacyNotification(1, 0x4B), ML_EVENT_DEVICE_POWER_UP, 0},
        {"reset of the receiver itself", SimulatedReceiver::legacyNotification(0xFF, 0x4B),
         ML_EVENT_DEVICE_POWER_UP, std::nullopt},
    };
    place(SimPersonality::Hidpp10);
    add(1);
    expectEvents(rows);
}

// A feature device's notification carries a feature index in byte 2: its wireless-status event with
// reason 1 is a reset, and a value that is a battery sub-id elsewhere means nothing here.
TEST_F(Wireless, FeatureDeviceResetComesAsAWirelessStatusEvent) {
    auto sim = place(SimPersonality::FeatureBased);
    const std::uint8_t status = sim->addFeature(CWirelessDevice::kWirelessStatusFeature);
    add(1);
    // Only the wireless-status feature's index with reason 1 must raise a power-up event; the
    // battery sub-id row shows that a legacy battery notification raises nothing for this device.
    const auto event = [](std::uint8_t feature, std::uint8_t reason) {
        testsupport::Report report(20, 0);
        report[0] = 0x11;
        report[1] = 1; // the device index
        report[2] = feature;
        report[6] = reason;
        return report;
    };
    const NotificationRow rows[] = {
        {"battery sub-id", SimulatedReceiver::legacyNotification(1, 0x0D, 20, 0, 0x10),
         ML_EVENT_BATTERY_STATUS, std::nullopt},
        {"wireless status: reset", event(status, 1), ML_EVENT_DEVICE_POWER_UP, 0},
        {"wireless status: another reason", event(status, 0), ML_EVENT_DEVICE_POWER_UP, std::nullopt},
        {"another feature", event(static_cast<std::uint8_t>(status + 1), 1), ML_EVENT_DEVICE_POWER_UP,
         std::nullopt},
    };
    expectEvents(rows);
}

} // namespace wireless_device_test
