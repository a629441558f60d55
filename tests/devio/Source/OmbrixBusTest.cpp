/*
 * Tests OmbrixBus, the bus of a receiver with device slots, against the fixture's simulated
 * receiver and wire. It covers enumeration through reads of the count register and replay writes,
 * later enumerations and reactivation that compare the slots before and after, and slot, lock and
 * BLE Pro notifications decoded into plug events and callbacks. It also covers upkeep of register
 * 0x00, the unpair command chosen by pairing method, and plain register operations. Each test
 * drives the receiver, calls settle to let the bus finish its queued work, and then compares
 * recorded event strings or the device listing. The parameterised suites carry one row struct
 * each, named for gtest through PrintTo and rowName.
 */
#include "devio/Source/OmbrixBus.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/HPP10Command.h"
#include "devio/Source/OmbrixDevice.h"
#include "devio/Source/ReceiverTable.h"
#include "support/DevioTraceCapture.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "OmbrixFixture.h"

namespace {

using namespace ombrixtest;
using devio::Byte;
using devio::OmbrixBus;
using testsupport::Report;
using testsupport::SimReplay;
using testsupport::SimulatedHidppDevice;
using testsupport::SimulatedReceiver;

// The bus's plug events as "plug <path> <pid>", taken on the producing thread.
class PlugRecorder : public devio::Subscriber<devio::IIHardwareBus::PlugUnplug> {
public:
    // The pid is read when the event arrives; rows expect "0000" where the slot's device no longer
    // carries its pid by then.
    void onPlug(std::shared_ptr<devio::IHardwareDevice> device) override {
        m_log.add("plug " + device->path() + " " + hex(device->pid()));
    }
    void onUnplug(std::shared_ptr<devio::IHardwareDevice> device) override {
        m_log.add("unplug " + device->path() + " " + hex(device->pid()));
    }
    // Returns a copy, so a test compares a snapshot while later events may still be added.
    std::vector<std::string> events() const { return m_log.events(); }

private:
    testsupport::EventLog m_log;
};

class OmbrixBusTest : public ombrixtest::OmbrixFixture {
protected:
    // The first register request starts the receiver's reading: notifications sent before it are lost.
    void startReading() { ASSERT_TRUE(devio::get_and_catch(bus->enable_receiver_notifications())); }
    // Devices of 0x1000 and 0x1001 in the first two slots, paired before the bus was made.
    void makeWithTwoPaired() {
        // The two devices are placed right after make and before any enumeration, so the first
        // enumeration finds both.
        make();
        receiver->place(0, 0x1000);
        receiver->place(1, 0x1001);
    }
    // Subscribing comes before the first register request so no plug produced by it is missed; the
    // inline executor records events on the bus's own thread.
    void listen() {
        plugs.subscribe(bus, inlineExecutor());
        startReading();
    }
    // Counts the wire requests for one register access. The tests use (0x81, 0x02) for count
    // reads, (0x80, 0x02) for replay writes and (0x83, 0xB5) for serial reads.
    std::size_t registerRequests(Byte sub_id, Byte reg) {
        return wire().requestCount(SimulatedHidppDevice::registerAccess(sub_id, reg));
    }
    // Lists the bus's devices in the bus's own order as "path pid". The rows write them in slot
    // order, so that order is part of what is checked.
    std::vector<std::string> listed() {
        std::vector<std::string> paths;
        for (const auto& device : bus->devices()) {
            paths.push_back(device->path() + " " + hex(device->pid()));
        }
        return paths;
    }
    // For example slot(1, 0x1001) gives kPath + ":1 1001", the same text listed() produces for
    // that device.
    static std::string slot(int index, int pid) { return kPath + ":" + std::to_string(index) + " " + hex(pid); }

    PlugRecorder plugs;
};

// ---- Enumeration ----

struct EnumerationRow {
    const char* name;
    std::vector<int> placed; // slots holding a device, pid 0x1000 + slot
    // How the simulated receiver answers the replay.
    SimReplay replay;
    std::size_t replays; // 0: every replay
    // Slots the bus must list afterwards, in slot order.
    std::vector<int> listed;
    // How many "OmbrixBus" reports the manager must hold as unreported, one for each attempt whose
    // arrivals did not match the count.
    std::size_t mismatches;
    // Replay writes to register 0x02, one for each attempt.
    std::size_t replay_writes;
    std::size_t plugs; // arrivals decoded after their attempt had ended
};

// Gives gtest the row's name in failure messages.
void PrintTo(const EnumerationRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusEnumeration : public OmbrixBusTest, public ::testing::WithParamInterface<EnumerationRow> {};

// The replay behaviour is set before listen so the first request the bus sends already meets it.
TEST_P(OmbrixBusEnumeration, CountsDistinctArrivalsAndRetriesUpToThreeAttempts) {
    const auto& row = GetParam();
    make();
    for (int index : row.placed) {
        receiver->place(index, 0x1000 + index);
    }
    receiver->replay(row.replay, row.replays);
    listen();

    devio::ErrorStatus(devio::ErrorCode::Failure).extract(); // an earlier error must not survive an empty list
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    settle();

    std::vector<std::string> expected;
    for (int index : row.listed) {
        expected.push_back(slot(index, 0x1000 + index));
    }
    // The error is set to Failure again just before listed(), so an empty listing must itself
    // leave Success for the check that follows.
    devio::ErrorStatus(devio::ErrorCode::Failure).extract();
    EXPECT_EQ(listed(), expected);
    if (expected.empty()) {
        EXPECT_EQ(devio::errcode, devio::ErrorCode::Success);
    }
    EXPECT_EQ(manager->unreported(), std::vector<std::string>(row.mismatches, "OmbrixBus"));
    EXPECT_EQ(registerRequests(0x80, 0x02), row.replay_writes);
    EXPECT_EQ(plugs.events().size(), row.plugs);
    // Whatever the row, the enumeration leaves the notifications bit (0x01) of register 0x00 set.
    EXPECT_EQ(receiver->registerZero() & 0x01, 0x01);
}

// With placed {4, 1}, the listing comes out {1, 4}: slot order, not placement order. In "lagging
// arrivals" only the first replay lags, which costs one mismatch, a second write, and two plugs
// that arrive late. In "three mismatches", the third attempt still resolves true, listing slot 0
// only.
INSTANTIATE_TEST_SUITE_P(
    Receiver, OmbrixBusEnumeration,
    ::testing::Values(EnumerationRow{"no devices", {}, {}, 0, {}, 0, 1, 0},
                      EnumerationRow{"two devices in slot order", {4, 1}, {}, 0, {1, 4}, 0, 1, 0},
                      EnumerationRow{"a duplicate arrival counts once", {0, 2}, {false, 2, -1}, 0, {0, 2}, 0, 1, 0},
                      EnumerationRow{"lagging arrivals", {0, 3}, {true, -1, -1}, 1, {0, 3}, 1, 2, 2},
                      EnumerationRow{"three mismatches still succeed", {0, 1}, {false, -1, 1}, 0, {0}, 3, 3, 0}),
    [](const auto& info) { return ombrixtest::rowName(info); });

// While the session is inactive, enumerate_devices resolves true with an empty listing, and
// neither it nor a new subscriber sends any request.
TEST_F(OmbrixBusTest, InactiveBusEnumeratesNothingAndSubscribersCauseNoTraffic) {
    manager->set_active_now(false);
    make();
    receiver->place(0, 0x1000);
    plugs.subscribe(bus, inlineExecutor());
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    EXPECT_EQ(wire().requestCount(), 0u);
    EXPECT_TRUE(listed().empty());
    // The session comes back: the enumeration then sets the notifications bit.
    manager->set_active_now(true);
    // The listing, the register write and the arrival come from the same re-examination, on the
    // manager's queue, in no promised order; the arrival reaches the recorder there, so the test
    // waits for it before the recorder goes.
    ASSERT_TRUE(testsupport::eventually([&] { return listed().size() == 1; }));
    // A register value of exactly 0x01 shows that only the notifications bit was set.
    EXPECT_TRUE(testsupport::eventually([&] { return receiver->registerZero() == 0x01; }));
    EXPECT_TRUE(testsupport::eventually(
        [&] { return plugs.events() == std::vector<std::string>{"plug " + kPath + ":0 1000"}; }));
}

// Both enumerations are started before either is awaited. Neither may report a mismatch, which
// would happen if their count reads and replays interleaved.
TEST_F(OmbrixBusTest, OverlappingEnumerationsRunOneAfterTheOther) {
    makeWithTwoPaired();
    auto first = bus->enumerate_devices();
    auto second = bus->enumerate_devices();
    ASSERT_TRUE(devio::get_and_catch(std::move(first)));
    ASSERT_TRUE(devio::get_and_catch(std::move(second)));
    EXPECT_TRUE(manager->unreported().empty());
    // Each read of the count is followed by its own replay before the next read.
    std::vector<Byte> order;
    // Keeps the sub id (byte 2) of every request to register 0x02 (byte 3): 0x81 reads the count,
    // 0x80 writes the replay.
    for (const auto& request : wire().requests()) {
        if (request.size() > 3 && request[3] == 0x02) {
            order.push_back(request[2]);
        }
    }
    EXPECT_EQ(order, (std::vector<Byte>{0x81, 0x80, 0x81, 0x80}));
}

// An enumeration after the first, the one the manager registers the bus with, announces the slot
// devices its replay made and, once the receiver confirmed its count, the removal of those it did not
// replay; the manager asks for one on a wake and when the session is active again.
struct LaterEnumerationRow {
    const char* name;
    // Expected plug and unplug strings from the second enumeration only.
    std::vector<std::pair<int, int>> placed; // (slot, pid) placed after the first enumeration
    std::vector<int> unpaired;               // slots emptied after the first enumeration
    SimReplay replay;                        // how every later replay comes
    std::vector<std::string> events;
    std::vector<std::string> listed;
};

void PrintTo(const LaterEnumerationRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusLaterEnumeration : public OmbrixBusTest, public ::testing::WithParamInterface<LaterEnumerationRow> {};

// The first enumeration must produce no plug events, so each event recorded afterwards comes from
// the second one.
TEST_P(OmbrixBusLaterEnumeration, AnnouncesTheDevicesItMadeAndThoseItNoLongerFound) {
    const auto& row = GetParam();
    makeWithTwoPaired();
    listen();
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    settle();
    ASSERT_TRUE(plugs.events().empty());
    for (int index : row.unpaired) {
        receiver->unplace(index);
    }
    for (const auto& [index, pid] : row.placed) {
        receiver->place(index, pid);
    }
    receiver->replay(row.replay);
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    settle();
    EXPECT_EQ(plugs.events(), row.events);
    EXPECT_EQ(listed(), row.listed);
}

// A replaced slot gives an unplug showing pid 0000 and then a plug of the new pid. A moved device
// gives an unplug of its old slot and a plug of its new one. Unpaired slots only unplug.
INSTANTIATE_TEST_SUITE_P(
    Receiver, OmbrixBusLaterEnumeration,
    ::testing::Values(
        LaterEnumerationRow{"nothing changed", {}, {}, {}, {}, {kPath + ":0 1000", kPath + ":1 1001"}},
        LaterEnumerationRow{"a device paired meanwhile",
                            {{3, 0x1003}},
                            {},
                            {},
                            {"plug " + kPath + ":3 1003"},
                            {kPath + ":0 1000", kPath + ":1 1001", kPath + ":3 1003"}},
        LaterEnumerationRow{"another device in a slot",
                            {{1, 0x1005}},
                            {},
                            {},
                            {"unplug " + kPath + ":1 0000", "plug " + kPath + ":1 1005"},
                            {kPath + ":0 1000", kPath + ":1 1005"}},
        LaterEnumerationRow{"a device unpaired meanwhile",
                            {},
                            {1},
                            {},
                            {"unplug " + kPath + ":1 1001"},
                            {kPath + ":0 1000"}},
        LaterEnumerationRow{"every device unpaired meanwhile",
                            {},
                            {0, 1},
                            {},
                            {"unplug " + kPath + ":0 1000", "unplug " + kPath + ":1 1001"},
                            {}},
        LaterEnumerationRow{"a device moved to another slot",
                            {{4, 0x1001}},
                            {1},
                            {},
                            {"unplug " + kPath + ":1 1001", "plug " + kPath + ":4 1001"},
                            {kPath + ":0 1000", kPath + ":4 1001"}},
        // No arrival comes: the count of one is never confirmed, so no slot can be told unpaired.
        LaterEnumerationRow{"a device unpaired but the count unconfirmed",
                            {},
                            {1},
                            {false, -1, -1, 0},
                            {},
                            {kPath + ":0 1000", kPath + ":1 1001"}}),
    [](const auto& info) { return ombrixtest::rowName(info); });

// ---- Going active again ----

struct ActivationRow {
    const char* name;
    std::vector<std::pair<int, int>> after; // (slot, pid) placed before the session comes back
    // Whether the paired-device objects after reactivation are the very same objects, in the same
    // order, as before.
    bool keeps_objects;
    std::vector<std::string> events;
};

void PrintTo(const ActivationRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusActivation : public OmbrixBusTest, public ::testing::WithParamInterface<ActivationRow> {};

// The first enumeration runs before listen, so its arrivals are not recorded. The slots are
// emptied and refilled while the session is inactive. The test then waits for the second replay
// write, which comes from the reactivation's enumeration.
TEST_P(OmbrixBusActivation, ComparesTheSlotsOfBeforeAndAfter) {
    const auto& row = GetParam();
    makeWithTwoPaired();
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    const auto before = bus->internal_paired_devices();
    listen();
    manager->set_active_now(false);
    receiver->unplace(0);
    receiver->unplace(1);
    for (const auto& [index, pid] : row.after) {
        receiver->place(index, pid);
    }
    manager->set_active_now(true);
    ASSERT_TRUE(testsupport::eventually([&] { return registerRequests(0x80, 0x02) == 2; }));
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices())); // queued behind the re-enumeration
    settle();

    const auto after = bus->internal_paired_devices();
    // Comparing the two vectors of shared pointers compares the objects themselves, so equality
    // means no slot object was replaced.
    EXPECT_EQ(after == before, row.keeps_objects);
    EXPECT_EQ(plugs.events(), row.events);
}

// Any difference at all replaces every object. In "a moved slot", slot 0 keeps pid 0x1000 yet is
// still unplugged and plugged again along with the moved device.
INSTANTIATE_TEST_SUITE_P(
    Receiver, OmbrixBusActivation,
    ::testing::Values(
        ActivationRow{"same devices and slots", {{0, 0x1000}, {1, 0x1001}}, true, {}},
        ActivationRow{"another order",
                      {{0, 0x1001}, {1, 0x1000}},
                      false,
                      {"unplug " + kPath + ":0 1000", "unplug " + kPath + ":1 1001", "plug " + kPath + ":0 1001",
                       "plug " + kPath + ":1 1000"}},
        ActivationRow{"none left", {}, false, {"unplug " + kPath + ":0 1000", "unplug " + kPath + ":1 1001"}},
        ActivationRow{"a moved slot",
                      {{0, 0x1000}, {3, 0x1001}},
                      false,
                      {"unplug " + kPath + ":0 1000", "unplug " + kPath + ":1 1001", "plug " + kPath + ":0 1000",
                       "plug " + kPath + ":3 1001"}}),
    [](const auto& info) { return ombrixtest::rowName(info); });

// The next count read is made to answer with an error report. The reactivation's enumeration then
// fails, and the old slot object must stay first in the paired list.
TEST_F(OmbrixBusTest, FailedReenumerationKeepsTheOldSlotObjectsRouted) {
    make();
    auto sim = receiver->place(0, 0x1000);
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    const auto before = bus->internal_paired_devices();
    manager->set_active_now(false);
    wire().injectNext(testsupport::SimFault::errorReport(0x02), 1, SimulatedHidppDevice::registerAccess(0x81, 0x02));
    manager->set_active_now(true);
    // The second count read is the failed one from the reactivation; waiting for it means the
    // failure has happened before the checks.
    ASSERT_TRUE(testsupport::eventually([&] { return registerRequests(0x81, 0x02) == 2; }));
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    EXPECT_EQ(bus->internal_paired_devices().front(), before.front());
}

// ---- Notifications ----

struct NotificationRow {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::string> events;
    std::vector<std::string> listed;
};

void PrintTo(const NotificationRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusNotification : public OmbrixBusTest, public ::testing::WithParamInterface<NotificationRow> {};

// Reports are delivered only after listen, since the receiver's reading starts with the first
// register request.
TEST_P(OmbrixBusNotification, ChangesTheSlotsAndPlugsOnce) {
    const auto& row = GetParam();
    make();
    listen();
    for (const auto& report : row.reports) {
        receiver->notify(report);
    }
    settle();
    EXPECT_EQ(plugs.events(), row.events);
    EXPECT_EQ(listed(), row.listed);
}

// Index 0x03 and pid bytes 0x34, 0x12 (little-endian) make the device "P:2 1234": the slot is the
// device index minus one.
const Report kArrival{0x10, 0x03, 0x41, 0x04, 0x61, 0x34, 0x12};

// Repeating an arrival with the same pid plugs once. Another pid in the same slot unplugs (showing
// 0000) and plugs the new one. Index 0, index 0xFF, index 7 (past the slots), byte 3 of 2, and a
// six-byte report each change nothing.
INSTANTIATE_TEST_SUITE_P(
    Receiver, OmbrixBusNotification,
    ::testing::Values(
        NotificationRow{"new device", {kArrival}, {"plug " + kPath + ":2 1234"}, {kPath + ":2 1234"}},
        NotificationRow{"same product id again", {kArrival, kArrival}, {"plug " + kPath + ":2 1234"},
                        {kPath + ":2 1234"}},
        NotificationRow{"another product id",
                        {kArrival, {0x10, 0x03, 0x41, 0x04, 0x02, 0x78, 0x56}},
                        {"plug " + kPath + ":2 1234", "unplug " + kPath + ":2 0000", "plug " + kPath + ":2 5678"},
                        {kPath + ":2 5678"}},
        NotificationRow{"byte 3 is 2", {{0x10, 0x03, 0x41, 0x02, 0x61, 0x34, 0x12}}, {}, {}},
        NotificationRow{"unpaired", {kArrival, {0x10, 0x03, 0x40, 0x02, 0, 0, 0}},
                        {"plug " + kPath + ":2 1234", "unplug " + kPath + ":2 0000"}, {}},
        NotificationRow{"index 0, receiver and past the slots",
                        {{0x10, 0x00, 0x41, 0x04, 0x61, 0x34, 0x12},
                         {0x10, 0xFF, 0x41, 0x04, 0x61, 0x34, 0x12},
                         {0x10, 0x07, 0x41, 0x04, 0x61, 0x34, 0x12},
                         {0x10, 0x07, 0x40, 0x02, 0, 0, 0}},
                        {},
                        {}},
        NotificationRow{"shorter than a short report", {{0x10, 0x03, 0x41, 0x04, 0x61, 0x34}}, {}, {}}),
    [](const auto& info) { return ombrixtest::rowName(info); });

// The arrival brings the device in with its link down. The 0x8F report leaves it disconnected; the
// following 0x04 report for the slot connects it.
TEST_F(OmbrixBusTest, SlotReportsConnectADisconnectedDeviceExceptErrors) {
    make();
    startReading();
    receiver->notify(kArrival); // link down: bit 6 of byte 4
    receiver->notify({0x10, 0x03, 0x8F, 0x00, 0x10, 0x09, 0x00});
    settle();
    auto device = bus->internal_paired_devices().at(0);
    EXPECT_FALSE(device->connected());
    receiver->notify({0x10, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00});
    settle();
    EXPECT_TRUE(device->connected());
}

// A 0x4A report from index 0xFF carries the lock state in byte 3, checked after each report across
// the sequence open, closed, open.
TEST_F(OmbrixBusTest, LockNotificationsFollowTheLockState) {
    make();
    startReading();
    for (const bool open : {true, false, true}) {
        receiver->notify({0x10, 0xFF, 0x4A, static_cast<Byte>(open ? 1 : 0), 0, 0, 0});
        settle();
        EXPECT_EQ(bus->is_lock_open(), open);
    }
}

// ---- Register 0x00 ----

struct RegisterZeroRow {
    const char* name;
    // Whether the software bit is also set before the overwrite.
    bool configured;
    // The register 0x00 value the bus must write back: 0x01 for notifications alone, 0x09 with the
    // software bit (0x08) as well.
    Byte restored;
};

void PrintTo(const RegisterZeroRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusRegisterZero : public OmbrixBusTest, public ::testing::WithParamInterface<RegisterZeroRow> {};

// The overwrite to 0x00 stands for another program's write; the bus must notice it and restore its
// own bits.
TEST_P(OmbrixBusRegisterZero, AnotherProgramsWriteIsUndone) {
    const auto& row = GetParam();
    make();
    ASSERT_TRUE(devio::get_and_catch(bus->enable_receiver_notifications()));
    if (row.configured) {
        ASSERT_TRUE(devio::get_and_catch(bus->set_software_present()));
    }
    receiver->overwriteRegisterZero(0x00);
    ASSERT_TRUE(testsupport::eventually([&] { return receiver->registerZero() == row.restored; }));
}

INSTANTIATE_TEST_SUITE_P(Receiver, OmbrixBusRegisterZero,
                         ::testing::Values(RegisterZeroRow{"notifications only", false, 0x01},
                                           RegisterZeroRow{"software present too", true, 0x09}));

// Register 0x00 goes to 0x09 with the first configured device and back to 0x01 with the last
// shutdown. Only three writes ever reach it: the enumeration's 0x01, then one 0x09 and one 0x01,
// however many devices share the bit.
TEST_F(OmbrixBusTest, TwoConfiguredDevicesSetTheSoftwareBitOnceAndShutdownClearsItOnce) {
    makeWithTwoPaired();
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    for (const auto& device : bus->internal_paired_devices()) {
        ASSERT_TRUE(devio::get_and_catch(device->set_configured_async()));
    }
    EXPECT_EQ(receiver->registerZero(), 0x09);
    for (const auto& device : bus->internal_paired_devices()) {
        ASSERT_TRUE(devio::get_and_catch(device->shutdown_async()));
    }
    EXPECT_EQ(receiver->registerZero(), 0x01);
    settle();
    std::vector<Byte> written;
    for (const auto& request : wire().requests()) {
        // Keeps the value (byte 5) of each write (sub id 0x80 in byte 2) to register 0x00 (byte
        // 3).
        if (request.size() > 5 && request[2] == 0x80 && request[3] == 0x00) {
            written.push_back(request[5]);
        }
    }
    EXPECT_EQ(written, (std::vector<Byte>{0x01, 0x09, 0x01}));
}

// ---- Pairing methods ----

struct MethodRow {
    // The pairing method number the receiver table gives this receiver.
    int method;
    // The request unpair(2) must leave as its last one.
    Report unpair;
    bool ble_pro, ombrix, ombrix_ready;
};

class OmbrixBusPairingMethod : public OmbrixBusTest, public ::testing::WithParamInterface<MethodRow> {};

TEST_P(OmbrixBusPairingMethod, SelectsTheUnpairCommandAndThePredicates) {
    const auto& row = GetParam();
    // A table row for pid 0x7F00 with the row's method is set up before make, which builds the bus
    // for that pid.
    devio::ReceiverTable::TestRows rows({{devio::BusType::Usb, 0x7F00, kSlots, row.method}});
    make(0x7F00);
    EXPECT_EQ(bus->pairing_method(), row.method);
    EXPECT_EQ(bus->is_ble_pro_receiver(), row.ble_pro);
    EXPECT_EQ(bus->is_ombrix_receiver(), row.ombrix);
    EXPECT_EQ(bus->is_ombrix_ready_receiver(), row.ombrix_ready);
    bus->unpair(2);
    const auto requests = wire().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), row.unpair);
}

// A 20-byte long report writing register 0xC1; byte 5 carries the device index 2 given to unpair.
Report bleProUnpair() {
    Report request(20, 0);
    request[0] = 0x11;
    request[1] = 0xFF;
    request[2] = 0x82;
    request[3] = 0xC1;
    request[4] = 0x03;
    request[5] = 0x02;
    return request;
}

// Method 0 unpairs through the long BLE Pro write. Methods 1 and 2 send the same short write to
// 0xB2 and differ only in which predicate holds.
INSTANTIATE_TEST_SUITE_P(Receiver, OmbrixBusPairingMethod,
                         ::testing::Values(MethodRow{0, bleProUnpair(), true, false, false},
                                           MethodRow{1, {0x10, 0xFF, 0x80, 0xB2, 0x03, 0x02, 0x00}, false, true,
                                                     false},
                                           MethodRow{2, {0x10, 0xFF, 0x80, 0xB2, 0x03, 0x02, 0x00}, false, false,
                                                     true}));

// The receivers of a user's desk: the BLE Pro receiver unpairs through its BLE Pro register
// (0xC1), every other one through the Ombrix register (0xB2).
TEST_F(OmbrixBusTest, EachReceiverOfTheTableUnpairsByItsFamily) {
    constexpr int kBleProReceiver = 0xC548;
    constexpr Byte kBleProRegister = 0xC1;
    constexpr Byte kOmbrixRegister = 0xB2;
    int receivers = 0;
    // Rows without slots are skipped. Each remaining receiver gets a fresh bus: the second
    // argument of make is true only for the BLE Pro pid. TearDown and the resets run before the
    // next row.
    for (const auto& row : devio::ReceiverTable::rows()) {
        if (row.slots == 0) {
            continue; // the older engine's
        }
        SCOPED_TRACE(hex(row.pid));
        ++receivers;
        make(row.pid, row.pid == kBleProReceiver);
        bus->unpair(1);
        const auto requests = wire().requests();
        ASSERT_FALSE(requests.empty());
        ASSERT_GT(requests.back().size(), 3u);
        EXPECT_EQ(requests.back()[3], row.pid == kBleProReceiver ? kBleProRegister : kOmbrixRegister);
        TearDown();
        bus.reset();
        receiver.reset();
    }
    // Pins how many table rows have slots, so any change to the table must update this count.
    EXPECT_EQ(receivers, 16);
}

// ---- BLE Pro notifications ----

namespace blepro {

// The receiver's BLE Pro events and the bus's plugs, as words, in the order produced.
class Recorder : public devio::Subscriber<devio::IIReceiver::BleProDiscovery>,
                 public devio::Subscriber<devio::IIReceiver::BleProPairing>,
                 public devio::Subscriber<devio::IIHardwareBus::PlugUnplug> {
public:
    // Writes protocol, type, pid, address, the two info values and the method, then the name in
    // quotes.
    void onDiscoveryDeviceAdvertise(std::shared_ptr<devio::IDevice>, devio::ProtocolType protocol,
                                    devio::DeviceType type, int pid, std::string address, int info_a, int info_b,
                                    devio::BleProPairing::AuthenticationMethod method, std::string name) override {
        add(testsupport::joined("advertise", static_cast<int>(protocol), static_cast<int>(type), hex(pid).c_str(),
                                address.c_str(), info_a, info_b, static_cast<int>(method)) +
            " '" + shown(name) + "'");
    }
    void onDiscoveryDeviceRecovery(std::shared_ptr<devio::IDevice>, devio::ProtocolType protocol, int pid,
                                   std::string address, int info_a, unsigned int info_word, std::string name) override {
        // For the recovery header, the info word 16777218 is 0x01000002: bytes 16 to 19 (0x01, 0,
        // 0, 0x02) read most significant first.
        add(testsupport::joined("recovery", static_cast<int>(protocol), hex(pid).c_str(), address.c_str(), info_a,
                                info_word) +
            " '" + shown(name) + "'");
    }
    void onDiscoveryStatusChange(std::shared_ptr<devio::IDevice>, devio::IIReceiver::BleProDiscovery::State state,
                                 devio::IIReceiver::BleProDiscovery::ErrorType error) override {
        add(testsupport::joined("discovery", static_cast<int>(state), static_cast<int>(error)));
    }
    void onPairingStatusChange(std::shared_ptr<devio::IDevice>, std::string address, int index,
                               devio::IIReceiver::BleProPairing::State state,
                               devio::IIReceiver::BleProPairing::ErrorType error) override {
        add(testsupport::joined("pairing", address.c_str(), index, static_cast<int>(state), static_cast<int>(error)));
    }
    void onPassKeyDisplay(std::shared_ptr<devio::IDevice>, std::string address, std::vector<Byte> key) override {
        add(testsupport::joined("passkey", address.c_str(), key));
    }
    void onPassKeyEntry(std::shared_ptr<devio::IDevice>, std::string address,
                        devio::IIReceiver::BleProPairing::PassKeyCode code) override {
        add(testsupport::joined("entry", address.c_str(), static_cast<int>(code)));
    }
    void onPlug(std::shared_ptr<devio::IHardwareDevice> device) override {
        add("plug " + device->path() + " " + hex(device->pid()));
    }
    void onUnplug(std::shared_ptr<devio::IHardwareDevice> device) override {
        add("unplug " + device->path() + " " + hex(device->pid()));
    }
    std::vector<std::string> events() const { return m_log.events(); }
    // Each subscribe is qualified by its base because all three bases declare one.
    void follow(const std::shared_ptr<OmbrixBus>& bus) {
        devio::Subscriber<devio::IIReceiver::BleProDiscovery>::subscribe(bus, inlineExecutor());
        devio::Subscriber<devio::IIReceiver::BleProPairing>::subscribe(bus, inlineExecutor());
        devio::Subscriber<devio::IIHardwareBus::PlugUnplug>::subscribe(bus, inlineExecutor());
    }
    // The recorder goes before the fixture: nothing may be on its way to it then.
    void leave(const std::shared_ptr<OmbrixBus>& bus) {
        devio::Subscriber<devio::IIReceiver::BleProDiscovery>::unsubscribe(bus);
        devio::Subscriber<devio::IIReceiver::BleProPairing>::unsubscribe(bus);
        devio::Subscriber<devio::IIHardwareBus::PlugUnplug>::unsubscribe(bus);
    }

private:
    // Shows each NUL as "\0", so a name that keeps its length past a zero is visible in the
    // events.
    static std::string shown(const std::string& name) {
        std::string text;
        for (char c : name) {
            text += c == '\0' ? std::string("\\0") : std::string(1, c);
        }
        return text;
    }
    void add(std::string event) { m_log.add(std::move(event)); }
    testsupport::EventLog m_log;
};

const std::vector<Byte> kAddress{0x01, 0x02, 0x03, 0x04, 0x05, 0xA6}; // "a6:05:04:03:02:01"
constexpr Byte kKey = 0x21;

// Pads to the 20 bytes of a long report with zeros.
Report longReport(std::vector<Byte> head) {
    head.resize(20, 0);
    return head;
}
// A 0x4F advertise header puts the address at bytes 10 to 15, followed by info_a 7, info_b 8 and
// method 3. Any other sub id builds the recovery layout instead. The address bytes are stored in
// the opposite order to the text they show as.
Report header(Byte sub_id = 0x4F) {
    Report report = longReport({0x11, 0xFF, sub_id, kKey, 0x00, 0x00, 0x04, 0x12, 0x34, 0x40});
    if (sub_id == 0x4F) {
        std::copy(kAddress.begin(), kAddress.end(), report.begin() + 10);
        report[16] = 7;
        report[17] = 8;
        report[18] = 3;
    } else {
        report[7] = 0x34; // recovery: pid in bytes 7 and 8, address from byte 9
        report[8] = 0x40;
        std::copy(kAddress.begin(), kAddress.end(), report.begin() + 9);
        report[15] = 5;
        report[16] = 0x01;
        report[19] = 0x02;
    }
    return report;
}
// Name piece 1 carries the length first.
Report piece(Byte number, const std::string& text, int length = -1, Byte sub_id = 0x4F) {
    // The piece number sits at byte 5. Piece 1 puts the length at byte 6, leaving 13 bytes of
    // text; later pieces start at byte 6 and hold 14. Text past byte 19 is dropped.
    Report report = longReport({0x11, 0xFF, sub_id, kKey, 0x00, number});
    std::size_t at = 6;
    if (number == 1) {
        report[at++] = static_cast<Byte>(length);
    }
    for (std::size_t i = 0; i < text.size() && at < report.size(); ++i) {
        report[at++] = static_cast<Byte>(text[i]);
    }
    return report;
}
// State in byte 3, error in byte 4, the address at bytes 5 to 10 and the device index at byte 11.
Report paired(Byte device_index, Byte state = 2, Byte error = 0) {
    Report report = longReport({0x11, 0xFF, 0x54, state, error});
    std::copy(kAddress.begin(), kAddress.end(), report.begin() + 5);
    report[11] = device_index;
    return report;
}

const std::string kAdvertised = "advertise 4 2 4034 a6:05:04:03:02:01 7 8 3";

} // namespace blepro

struct BleProRow {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::string> events;
};

void PrintTo(const BleProRow& row, std::ostream* os) {
    *os << row.name;
}

class OmbrixBusBlePro : public OmbrixBusTest, public ::testing::WithParamInterface<BleProRow> {};

// The recorder unsubscribes and the bus settles before the recorder goes out of scope.
TEST_P(OmbrixBusBlePro, AssemblesRecordsAndPairsDiscoveredDevices) {
    const auto& row = GetParam();
    make();
    blepro::Recorder recorder;
    recorder.follow(bus);
    startReading();
    for (const auto& report : row.reports) {
        receiver->notify(report);
    }
    settle();
    EXPECT_EQ(recorder.events(), row.events);
    recorder.leave(bus);
    settle();
}

using blepro::header;
using blepro::kAdvertised;
using blepro::paired;
using blepro::piece;

// "Twenty charac" is exactly piece 1's 13 bytes, and piece 2's "ters 20" completes the 20.
// paired(2) plugs slot P:1, but after a discovery status or with an error no plug follows. A pass
// key of length 0xFF is cut to 16 bytes, of which the last 13 are zeros read past the report's
// end.
INSTANTIATE_TEST_SUITE_P(
    Receiver, OmbrixBusBlePro,
    ::testing::Values(
        BleProRow{"name of 10 after its first piece", {header(), piece(1, "Keys K-300", 10)},
                  {kAdvertised + " 'Keys K-300'"}},
        BleProRow{"name of 20 after its second piece",
                  {header(), piece(1, "Twenty charac", 20), piece(2, "ters 20")},
                  {kAdvertised + " 'Twenty characters 20'"}},
        BleProRow{"a piece before its header is ignored", {piece(1, "Keys K-300", 10), header()}, {}},
        BleProRow{"spaces around the name go", {header(), piece(1, "  Mouse   ", 10)}, {kAdvertised + " 'Mouse'"}},
        BleProRow{"a zero cuts the name, which keeps its length", {header(), piece(1, "Abc", 6)},
                  {kAdvertised + " 'Abc\\0\\0\\0'"}},
        BleProRow{"recovery record",
                  {header(0x52), piece(1, "Pad", 3, 0x52)},
                  {"recovery 4 4034 a6:05:04:03:02:01 5 16777218 'Pad'"}},
        BleProRow{"a paired device arrives in its slot",
                  {header(), piece(1, "Keys", 4), paired(2)},
                  {kAdvertised + " 'Keys'", "pairing a6:05:04:03:02:01 2 2 0",
                   "plug " + kPath + ":1 4034"}},
        BleProRow{"discovery status drops the records",
                  {header(), piece(1, "Keys", 4), blepro::longReport({0x11, 0xFF, 0x53, 0x01, 0x00}), paired(2)},
                  {kAdvertised + " 'Keys'", "discovery 1 0", "pairing a6:05:04:03:02:01 2 2 0"}},
        BleProRow{"a pairing failure creates nothing",
                  {header(), piece(1, "Keys", 4), paired(2, 2, 1)},
                  {kAdvertised + " 'Keys'", "pairing a6:05:04:03:02:01 2 2 1"}},
        BleProRow{"a paired device index outside the slots touches none",
                  {header(), piece(1, "Keys", 4), paired(0), header(), piece(1, "Keys", 4), paired(9)},
                  {kAdvertised + " 'Keys'", "pairing a6:05:04:03:02:01 0 2 0", kAdvertised + " 'Keys'",
                   "pairing a6:05:04:03:02:01 9 2 0"}},
        BleProRow{"pass key shown and asked for",
                  {blepro::longReport({0x11, 0xFF, 0x4D, 0x03, 0x12, 0x34, 0x56, 0, 0, 0, 0x01, 0x02, 0x03, 0x04,
                                       0x05, 0xA6}),
                   blepro::longReport({0x11, 0xFF, 0x4E, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0xA6})},
                  {"passkey a6:05:04:03:02:01 12.34.56", "entry a6:05:04:03:02:01 2"}},
        BleProRow{"short and overlong reports read zeros, never past their end",
                  {{0x10, 0xFF, 0x4D, 0xFF, 0x01, 0x02, 0x03},
                   {0x10, 0xFF, 0x54, 0x02, 0x00, 0x00, 0x00},
                   {0x10, 0xFF, 0x4F, blepro::kKey, 0x00, 0x00, 0x04},
                   {0x10, 0xFF, 0x4F, blepro::kKey, 0x00, 0x01, 0x00}},
                  {"passkey 00:00:00:00:00:00 01.02.03.00.00.00.00.00.00.00.00.00.00.00.00.00",
                   "pairing 00:00:00:00:00:00 0 2 0",
                   "advertise 4 0 0000 00:00:00:00:00:00 0 0 0 ''"}}),
    [](const auto& info) { return ombrixtest::rowName(info); });

// Discovery advertises the devices within reach; pairing one by its advertised address shows its
// pass key, pairs it into a free slot that arrives as a device, and unpairing removes it again.
TEST_F(OmbrixBusTest, BleProReceiverDiscoversPairsAndUnpairs) {
    using Status = devio::IIReceiver::BleProDiscovery::Status;
    using Method = devio::BleProPairing::AuthenticationMethod;
    // The simulated device in range carries the address, pid 0x4034, a name of 20 characters and a
    // pass key of three bytes.
    makeBlePro();
    blepro::Recorder recorder;
    recorder.follow(bus);
    startReading();
    const std::string name = "Keyboard of twenty c";
    receiver->inRange({{0x01, 0x02, 0x03, 0x04, 0x05, 0xA6}, 0x4034, 1, name, 3, {0x12, 0x34, 0x56}});

    // The discovery request is the short write to register 0xC0 shown next, with 0x1E and the
    // status value in bytes 4 and 5.
    ASSERT_TRUE(bus->ble_pro_perform_discovery(static_cast<Status>(1), 0x1E));
    EXPECT_EQ(wire().requests().back(), (Report{0x10, 0xFF, 0x80, 0xC0, 0x1E, 0x01, 0x00}));
    Status status{};
    ASSERT_TRUE(bus->ble_pro_read_discovery_status(&status));
    EXPECT_EQ(static_cast<int>(status), 1);
    ASSERT_TRUE(bus->ble_pro_pair("a6:05:04:03:02:01", static_cast<Method>(3), 6));
    settle();
    // Pairing gave device index 1, so the single paired device sits in slot 0, connected and named
    // from the advertisement.
    const auto paired = bus->internal_paired_devices();
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_TRUE(paired[0]->connected());
    EXPECT_EQ(paired[0]->name(), name);
    // Out of reach: the receiver refuses, nothing arrives.
    ASSERT_TRUE(bus->ble_pro_pair("a6:05:04:03:02:02", static_cast<Method>(3), 6));
    ASSERT_TRUE(bus->ble_pro_cancel_pairing());
    // Unpairing index 1 removes the slot 0 device, seen as the final unplug.
    ASSERT_TRUE(bus->unpair(1));
    settle();

    const std::string slot0 = kPath + ":0";
    EXPECT_EQ(recorder.events(),
              (std::vector<std::string>{"discovery 1 0", "advertise 16 1 4034 a6:05:04:03:02:01 0 0 3 '" + name + "'",
                                        "passkey a6:05:04:03:02:01 12.34.56", "pairing a6:05:04:03:02:01 1 2 0",
                                        "plug " + slot0 + " 4034", "pairing a6:05:04:03:02:02 0 0 1",
                                        "unplug " + slot0 + " 0000"}));
    EXPECT_TRUE(bus->internal_paired_devices().empty());
    recorder.leave(bus);
    settle();
}

// The key reaches its event; every copy past the decoder shows only the report's first four bytes.
TEST_F(OmbrixBusTest, PassKeyReachesItsEventAndNoMonitorCopy) {
    // Records both the raw report copies the bus passes to report subscribers and the pass key
    // event.
    class Monitor : public devio::Subscriber<devio::IIDevice::Report>,
                    public devio::Subscriber<devio::IIReceiver::BleProPairing> {
    public:
        void onReport(const std::vector<Byte>& report, unsigned int, unsigned int,
                      devio::IIDevice::ReportType) override {
            log.add(testsupport::joined("copy", report));
        }
        void onPassKeyDisplay(std::shared_ptr<devio::IDevice>, std::string, std::vector<Byte> key) override {
            log.add(testsupport::joined("key", key));
        }
        testsupport::EventLog log;
    } monitor;
    // Captures the devio trace while the test runs, so the test can check that the key bytes never
    // appear in it.
    testsupport::DevioTraceCapture trace(4);
    make();
    monitor.devio::Subscriber<devio::IIDevice::Report>::subscribe(bus, inlineExecutor());
    monitor.devio::Subscriber<devio::IIReceiver::BleProPairing>::subscribe(bus, inlineExecutor());
    startReading();
    receiver->notify(blepro::longReport({0x11, 0xFF, 0x4D, 0x03, 0x91, 0x92, 0x93}));
    settle();
    const auto events = monitor.log.events();
    EXPECT_NE(std::find(events.begin(), events.end(), "key 91.92.93"), events.end());
    // The copy is cut to its first four bytes, so the key bytes 91 92 93 never reach a report
    // subscriber.
    EXPECT_NE(std::find(events.begin(), events.end(), "copy 11.ff.4d.03"), events.end());
    const std::string text = trace.text();
    for (const char* key : {"91 92 93", "919293", "91.92.93"}) {
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    // The monitor goes before the fixture: nothing may be on its way to it then.
    monitor.devio::Subscriber<devio::IIDevice::Report>::unsubscribe(bus);
    monitor.devio::Subscriber<devio::IIReceiver::BleProPairing>::unsubscribe(bus);
    settle();
}

TEST_F(OmbrixBusTest, SerialNumbersOneToSixOnly) {
    make();
    receiver->setSerialNumber(1, 0x12345678);
    struct Row {
        unsigned int n;
        std::uint32_t serial;
        devio::ErrorCode error;
        std::size_t reads;
    };
    // Indexes 0 and 7 fail with Hpp10InvalidParamValue before any read, while index 1 reads
    // register 0xB5 once and returns the serial set on the receiver.
    for (const Row& row : {Row{0, 0, devio::ErrorCode::Hpp10InvalidParamValue, 0},
                           Row{7, 0, devio::ErrorCode::Hpp10InvalidParamValue, 0},
                           Row{1, 0x12345678, devio::ErrorCode::Success, 1}}) {
        SCOPED_TRACE(row.n);
        const auto before = registerRequests(0x83, 0xB5);
        EXPECT_EQ(bus->get_serial_number(row.n), row.serial);
        EXPECT_EQ(devio::errcode, row.error);
        EXPECT_EQ(registerRequests(0x83, 0xB5) - before, row.reads);
    }
    EXPECT_EQ(wire().requests().back(), (Report{0x10, 0xFF, 0x83, 0xB5, 0x30, 0x00, 0x00}));
}

// The counters go by slot: slots 0 and 2 get the first and third values (5 and 7). A failed read
// returns false and leaves the earlier values in place.
TEST_F(OmbrixBusTest, ActivityCountersGoToTheOccupiedSlots) {
    make();
    receiver->place(0, 0x1000);
    receiver->place(2, 0x1002);
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    receiver->setActivity({5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(bus->get_activity());
    const auto paired = bus->internal_paired_devices();
    ASSERT_EQ(paired.size(), 2u);
    EXPECT_EQ(paired[0]->activity(), 5u);
    EXPECT_EQ(paired[1]->activity(), 7u);
    wire().injectNext(testsupport::SimFault::errorReport(0x02), 1, SimulatedHidppDevice::registerAccess(0x83, 0xB3));
    receiver->setActivity({1, 1, 1});
    EXPECT_FALSE(bus->get_activity());
    EXPECT_EQ(paired[0]->activity(), 5u);
}

// The receiver's DFU, session, feature and identity operations write and read its registers.
TEST_F(OmbrixBusTest, ReceiverOperationsReachTheReceiversRegisters) {
    make();
    ASSERT_TRUE(bus->enter_dfu(0xFF, 'D', 'F', 'U'));
    ASSERT_TRUE(devio::get_and_catch(bus->set_dfu_control(true, {0x07, 0x08})));
    EXPECT_TRUE(bus->read_dfu_control().get().enabled);
    ASSERT_TRUE(devio::HPP10Command::set_config_pending(bus, 3));
    Byte session = 0;
    Byte password = 0;
    ASSERT_TRUE(bus->start_session({0x01, 0x02, 0x03}, &session));
    ASSERT_TRUE(bus->set_passwd0({0x04}, &password));
    ASSERT_TRUE(bus->mdf_disable_features(0x0F));
    ASSERT_TRUE(bus->mdf_enable_features(0x01));
    Byte features = 0;
    Byte b = 0;
    Byte c = 0;
    ASSERT_TRUE(bus->mdf_get_info(&features, &b, &c));
    std::vector<Byte> identifier;
    ASSERT_TRUE(bus->read_unique_identifier(&identifier));

    const auto registers = receiver->registers();
    EXPECT_EQ(registers.dfu_entry, (std::vector<std::uint8_t>{'D', 'F', 'U'}));
    // The two given bytes are written, followed by a zero.
    EXPECT_EQ(registers.dfu_written, (std::vector<std::uint8_t>{0x07, 0x08, 0x00}));
    EXPECT_EQ(registers.config_pending[0], 0x08);
    EXPECT_EQ(session, registers.session_answer);
    EXPECT_EQ(password, registers.password_answer);
    // The three session bytes reach the register followed by a zero.
    EXPECT_EQ(std::vector<Byte>(registers.session.begin(), registers.session.begin() + 4),
              (std::vector<Byte>{0x01, 0x02, 0x03, 0x00}));
    EXPECT_EQ(registers.password.front(), 0x04);
    EXPECT_EQ(features, 0xF1);
    EXPECT_EQ(identifier, registers.unique_id);
}

// The asynchronous reads copy the register's decoded record into the receiver's own.
TEST_F(OmbrixBusTest, DfuControlAndFirmwareReadsCarryTheRegisterRecords) {
    // The simulated receiver's registers are changed on a copy and then written back with
    // setRegisters before the reads.
    make();
    auto registers = receiver->registers();
    registers.dfu_enabled = true;
    registers.dfu_byte_7 = 0x02;
    registers.firmware[0] = {0x01, 0x12, 0x07, 0x0123, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5}};
    receiver->setRegisters(registers);
    const auto control = bus->read_dfu_control().get();
    EXPECT_TRUE(control.enabled);
    EXPECT_EQ(control.byte_6, 0x1E);
    EXPECT_EQ(control.byte_7, 0x02);
    const auto firmware = bus->read_fw_info(0).get();
    EXPECT_EQ(firmware.type, 0x01);
    EXPECT_EQ(firmware.major, 0x12);
    EXPECT_EQ(firmware.minor, 0x07);
    EXPECT_EQ(firmware.build, 0x0123);
    EXPECT_EQ(firmware.extra, (std::vector<Byte>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    // An entity the receiver does not have fails the read with its error.
    EXPECT_THROW(bus->read_fw_info(7).get(), devio::DevioException);
}

} // namespace
