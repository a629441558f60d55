/*
 * Puts each kind of legacy receiver over a SimulatedReceiver in the in-memory HID layer and enters
 * it in the CEnumerator map. It then checks the receiver's record, the register writes it sends
 * and the events that reach the client. The Receivers fixture starts the CClient with the
 * EventRecorder callback and adds receivers through add. It holds a receiver only for the length
 * of `with`, and at the end removes every handle it added before stopping the client. writes finds
 * register writes in the simulator's request log, and time moves only through the fake clock.
 */
#include "app/legacy/Receiver.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EventRecorder.h"
#include "LegacyFixture.h"
#include "app/legacy/Client.h"
#include "app/legacy/Enumerator.h"

namespace receiver_test {

using namespace legacy;
using legacytest::EventRecorder;
using testsupport::LegacyReceiverAnswers;
using testsupport::Report;
using testsupport::SimFault;
using testsupport::SimulatedHidppDevice;
using testsupport::SimulatedReceiver;

using Maker = std::function<std::unique_ptr<CReceiver>(devio::IOHIDDeviceRef)>;

// The map is process-wide, shared by every test, which is why the fixture removes each handle it
// added.
CEnumerator& enumerator() {
    return Singleton<CEnumerator>::Instance();
}

class Receivers : public testing::Test {
protected:
    // Events from every receiver added land in recorder.
    Receivers() { Singleton<CClient>::Instance().Start(EventRecorder::Callback, &recorder); }
    ~Receivers() override {
        for (const auto handle : handles) {
            enumerator().RemoveDevice(handle);
        }
        enumerator().CleanUpDeviceMap();
        Singleton<CClient>::Instance().Stop();
    }

    // Made, entered in the map, started (not scanned).
    ML_HANDLE add(const std::shared_ptr<SimulatedHidppDevice>& sim, const Maker& make, long pid = 0xFF49) {
        // The node gets the product id. The receiver gets both HID++ collections and its device
        // info before it is entered, and Start must answer 1.
        auto receiver = make(world.addReceiver(sim, pid));
        // collections counts across calls, so every collection in the test gets its own id.
        const HID_CollectionInfo shortCollection{++collections, 1, kHidppUsagePage, 20, 20, 0};
        const HID_CollectionInfo longCollection{++collections, 2, kHidppUsagePage, 20, 20, 0};
        receiver->InitCollection(&shortCollection, 0x10);
        receiver->InitCollection(&longCollection, 0x11);
        // 0x1201 comes back as the record's VersionNumber in the first test.
        const HID_DeviceInfo info{0x046D, static_cast<std::uint16_t>(pid), 0x1201};
        receiver->Init(&info);
        const ML_HANDLE handle = enumerator().AddDevice(std::move(receiver), 255);
        handles.push_back(handle);
        // GetDevice holds the device until ReleaseDevice, so every lookup here is paired with a
        // release.
        auto* held = receiver_at(handle);
        EXPECT_EQ(1, held->Start());
        enumerator().ReleaseDevice(held);
        return handle;
    }
    CReceiver* receiver_at(ML_HANDLE handle) { return dynamic_cast<CReceiver*>(enumerator().GetDevice(handle)); }
    ML_DEVICEINFO info(ML_HANDLE handle) {
        ML_DEVICEINFO record{};
        enumerator().GetDeviceInfo(handle, &record);
        return record;
    }
    // Runs `use` on the held receiver.
    template <typename Use>
    auto with(ML_HANDLE handle, Use&& use) {
        auto* held = receiver_at(handle);
        // Releases on leaving, even when use throws, so a failing check never leaves the device
        // held in the map.
        struct Release {
            CReceiver* device;
            ~Release() { enumerator().ReleaseDevice(device); }
        } release{held};
        return use(*held);
    }
    static std::vector<Report> writes(const SimulatedHidppDevice& sim, std::uint8_t reg) {
        std::vector<Report> found;
        for (const auto& request : sim.requests()) {
            // Only requests with 0x80 in byte 2 and the register in byte 3 count as writes to it;
            // shorter requests are skipped.
            if (request.size() > 3 && request[2] == 0x80 && request[3] == reg) {
                found.push_back(request);
            }
        }
        return found;
    }

    legacytest::LegacySurroundings world;
    EventRecorder recorder;
    std::vector<ML_HANDLE> handles;
    std::uint64_t collections = 0;
};

TEST_F(Receivers, KindsNameReadAndWriteTheirOwnWay) {
    struct Row {
        const char* kind;
        Maker make;
        std::string name;
        std::string serial;
        std::uint8_t lockRegister;
        Report closeBytes;
        Report openBytes;
        ML_STATUS unpair;
    };
    const auto ml = [](devio::IOHIDDeviceRef d) { return std::make_unique<CMLReceiver>(std::move(d), 4); };
    // Names carry an index counted per class. The two CMLReceivers get [0] and [1], and the three
    // CVelqaReceiver rows get [0] to [2] whatever their type number. A CMLReceiver of type 3 gets
    // no name. Only the ML kinds read a serial and can unpair.
    const Row rows[] = {
        {"ml", ml, "Ombrix receiver [0]", "DEAD1005", 0xB2, {0x02, 0x00, 0x00}, {0x01, 0x00, 0x1E}, ML_SUCCESS},
        {"ml again", ml, "Ombrix receiver [1]", "DEAD1005", 0xB2, {0x02, 0x00, 0x00}, {0x01, 0x00, 0x1E}, ML_SUCCESS},
        {"gaming", [](devio::IOHIDDeviceRef d) { return std::make_unique<CMLGamingReceiver>(std::move(d)); },
         "Gaming Ombrix receiver [0]", "DEAD1005", 0xB2, {0x02, 0x00, 0x00}, {0x01, 0x00, 0x1E}, ML_SUCCESS},
        {"ml of another type", [](devio::IOHIDDeviceRef d) { return std::make_unique<CMLReceiver>(std::move(d), 3); },
         "", "DEAD1005", 0xB2, {0x02, 0x00, 0x00}, {0x01, 0x00, 0x1E}, ML_SUCCESS},
        {"narvel", [](devio::IOHIDDeviceRef d) { return std::make_unique<CVelqaReceiver>(std::move(d), 2); },
         "Narvel receiver [0]", "", 0xB2, {0x02, 0x00, 0x00}, {0x01, 0x00, 0x1E}, ML_NOT_SUPPORTED},
        {"velqa", [](devio::IOHIDDeviceRef d) { return std::make_unique<CVelqaReceiver>(std::move(d), 3); },
         "Velqa receiver [1]", "", 0xB2, {0x02, 0x00, 0x00}, {0x01, 0x00, 0x1E}, ML_NOT_SUPPORTED},
        {"velqa rom", [](devio::IOHIDDeviceRef d) { return std::make_unique<CVelqaReceiver>(std::move(d), 10); },
         "Velqa ROM receiver [2]", "", 0xB2, {0x02, 0x00, 0x00}, {0x01, 0x00, 0x1E}, ML_NOT_SUPPORTED},
        {"cindral", [](devio::IOHIDDeviceRef d) { return std::make_unique<CCindralReceiver>(std::move(d)); },
         "Cindral receiver [0]", "", 0x70, {0x01, 0x01, 0x00}, {0x02, 0x01, 0x00}, ML_NOT_SUPPORTED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto sim = SimulatedReceiver::legacy();
        const ML_HANDLE handle = add(sim, row.make);
        const ML_DEVICEINFO record = info(handle);
        EXPECT_EQ(row.name, record.Name);
        EXPECT_EQ(row.serial, record.SN);
        EXPECT_EQ(262u, record.Flags);
        EXPECT_EQ(0x046DFF49u, record.ModelID);
        EXPECT_EQ(0x1201, record.VersionNumber);
        EXPECT_EQ(ML_DFU_UPTODATE, static_cast<int>(record.DFUStatus));
        // 255 is refused before anything is written to the lock register.
        EXPECT_EQ(ML_INVALID_PARAM, with(handle, [](CReceiver& r) { return r.Open(255); }));
        EXPECT_TRUE(writes(*sim, row.lockRegister).empty());
        // Open(0) closes and Open(30) opens, one lock write each and in that order. For the ML
        // kinds the time-out 30 is the last byte, 0x1E.
        EXPECT_EQ(ML_SUCCESS, with(handle, [](CReceiver& r) { return r.Open(0); }));
        EXPECT_EQ(ML_SUCCESS, with(handle, [](CReceiver& r) { return r.Open(30); }));
        const auto lockWrites = writes(*sim, row.lockRegister);
        ASSERT_EQ(2u, lockWrites.size());
        EXPECT_EQ(row.closeBytes, Report(lockWrites[0].begin() + 4, lockWrites[0].end()));
        EXPECT_EQ(row.openBytes, Report(lockWrites[1].begin() + 4, lockWrites[1].end()));
        EXPECT_EQ(row.unpair, with(handle, [](CReceiver& r) { return r.UnpairDeviceAtIndex(3); }));
        if (row.unpair == ML_SUCCESS) {
            // Unpairing index 3 writes 03 03 00 to register 0xB2.
            EXPECT_EQ((Report{0x10, 0xFF, 0x80, 0xB2, 0x03, 0x03, 0x00}), writes(*sim, 0xB2).back());
        }
    }
}

TEST_F(Receivers, FirmwareVersionToleratesOnlyAMissingThirdItem) {
    const auto ml = [](devio::IOHIDDeviceRef d) { return std::make_unique<CMLReceiver>(std::move(d), 4); };
    // The simulator answers every version item, so both texts are set.
    const ML_HANDLE full = add(SimulatedReceiver::legacy(), ml);
    EXPECT_STREQ("RQR_012_009_00030", info(full).FW);
    EXPECT_STREQ("BL_001_002", info(full).BLFW);

    const auto failing = SimulatedReceiver::legacy();
    // From here on, every request for register 0xF1 with item 2 in byte 4 gets an error. The
    // firmware text then falls back to UNK with zeros, and no bootloader text is set.
    failing->injectFromNowOn(SimFault::errorReport(1), [](const Report& request) {
        return request.size() > 4 && request[3] == 0xF1 && request[4] == 2;
    });
    const ML_HANDLE partial = add(failing, ml);
    EXPECT_STREQ("UNK_000_000_00000", info(partial).FW);
    EXPECT_STREQ("", info(partial).BLFW);
}

TEST_F(Receivers, ScanWithoutDevicesStartsTheActivityPollerAtOnce) {
    const auto sim = SimulatedReceiver::legacy();
    const ML_HANDLE handle = add(sim, [](devio::IOHIDDeviceRef d) { return std::make_unique<CMLReceiver>(std::move(d), 4); });
    const auto activity = SimulatedHidppDevice::registerAccess(0x83, 0xB3);
    // With nothing paired, Scan writes 00 01 00 to register 0 and announces no device.
    EXPECT_EQ(ML_SUCCESS, with(handle, [](CReceiver& r) { return r.Scan(); }));
    EXPECT_EQ((Report{0x10, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x00}), writes(*sim, 0x00).back());
    EXPECT_TRUE(writes(*sim, 0x02).empty()) << "no devices to announce";
    // No activity request goes out until the clock's running wait expires. One follows then, and
    // 1000 ms is among the event waits asked for.
    EXPECT_EQ(0u, sim->requestCount(activity));
    ASSERT_TRUE(world.clock->expireRunningWait());
    EXPECT_TRUE(sim->waitForRequests(1, activity)) << "the baseline, one second on";
    EXPECT_THAT(world.clock->waits("event"), testing::Contains(1000));
}

TEST_F(Receivers, ExpectedDevicesAreAskedForThreeTimesMore) {
    LegacyReceiverAnswers answers;
    // Two devices paired, none of them announced.
    answers.paired = 2;
    answers.announced = 0;
    const auto sim = SimulatedReceiver::legacy(answers);
    // Only the first read of register 0 answers an error.
    sim->injectNext(SimFault::errorReport(2), 1, SimulatedHidppDevice::registerAccess(0x81, 0x00));
    const ML_HANDLE handle = add(sim, [](devio::IOHIDDeviceRef d) { return std::make_unique<CMLReceiver>(std::move(d), 4); });
    EXPECT_EQ(ML_SUCCESS, with(handle, [](CReceiver& r) { return r.Scan(); }));
    EXPECT_EQ((Report{0x10, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x00}), writes(*sim, 0x00).front())
        << "an unreadable register 0 is written as 00 01 00";
    // Each tick moves the fake clock one second, then runs the loop once without blocking, so
    // whatever fell due in that second runs.
    const auto loop = devio::MacOSAbstractionLayer().CFRunLoopGetCurrent();
    for (int tick = 0; tick < 6; ++tick) {
        world.clock->advance(std::chrono::milliseconds(1000));
        loop->run_once(std::chrono::milliseconds(0));
    }
    // One first request plus three more gives 4 reads of register 0x02 and 4 writes to it over the
    // six seconds.
    EXPECT_EQ(4u, sim->requestCount(SimulatedHidppDevice::registerAccess(0x81, 0x02)));
    EXPECT_EQ(4u, writes(*sim, 0x02).size());
}

TEST_F(Receivers, LockNotificationsAfterOwnCloseStayQuiet) {
    const auto sim = SimulatedReceiver::legacy();
    const ML_HANDLE handle = add(sim, [](devio::IOHIDDeviceRef d) { return std::make_unique<CMLReceiver>(std::move(d), 4); });
    using Event = EventRecorder::Event;
    ASSERT_EQ(ML_SUCCESS, with(handle, [](CReceiver& r) { return r.Open(30); }));
    sim->sendInput(SimulatedReceiver::legacyNotification(0xFF, 0x4A, 0x01, 0x00)); // open
    sim->sendInput(SimulatedReceiver::legacyNotification(0xFF, 0x4A, 0x00, 0x01)); // closed, time-out
    // Waits until one pairing status event has been recorded.
    ASSERT_TRUE(recorder.waitFor(ML_EVENT_PAIRING_STATUS, 1));
    // Closed by this program: its time-out tells nobody. The last one is in order behind it.
    ASSERT_EQ(ML_SUCCESS, with(handle, [](CReceiver& r) { return r.Open(0); }));
    // This time-out close follows the program's own Open(0) and adds no event; the notification
    // with 0x03 after it does add one.
    sim->sendInput(SimulatedReceiver::legacyNotification(0xFF, 0x4A, 0x00, 0x01));
    sim->sendInput(SimulatedReceiver::legacyNotification(0xFF, 0x4A, 0x00, 0x03));
    ASSERT_TRUE(recorder.waitFor(ML_EVENT_PAIRING_STATUS, 2));
    const std::vector<Event> expected = {
        {ML_EVENT_WIRELESS_STATUS, handle, 4},
        {ML_EVENT_WIRELESS_STATUS, handle, 3},
        {ML_EVENT_PAIRING_STATUS, handle, 1},
        {ML_EVENT_PAIRING_STATUS, handle, 0},
    };
    auto seen = recorder.events();
    // Only wireless and pairing status events are compared; any other types recorded are dropped.
    seen.erase(std::remove_if(seen.begin(), seen.end(),
                              [](const Event& e) {
                                  return e.type != ML_EVENT_WIRELESS_STATUS && e.type != ML_EVENT_PAIRING_STATUS;
                              }),
               seen.end());
    EXPECT_EQ(expected, seen);
}

} // namespace receiver_test
