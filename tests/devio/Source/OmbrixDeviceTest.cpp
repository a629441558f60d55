/*
 * Tests one device sitting in a slot of a simulated receiver. The fixture builds the receiver and
 * its bus and places one simulated device in slot 2. It enumerates, takes the first paired device
 * as `slot`, and subscribes a listener to its reads, connects and fast disconnects on an inline
 * executor, so the listener's log is filled on the producing thread. Tests drive `slot` through
 * writes and its `process*` entry points. They then check what the simulated device received, what
 * the listener logged, and the error code left in `devio::errcode`. `dropReceiver` tears the bus
 * down and waits until the slot no longer reaches it.
 */
#include "devio/Source/OmbrixDevice.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "devio/Source/OmbrixBus.h"
#include "support/EventLog.h"
#include "support/Eventually.h"
#include "OmbrixFixture.h"

namespace ombrix_device_test {

using namespace ombrixtest;
using devio::Byte;
using devio::ErrorCode;
using devio::OmbrixBus;
using devio::OmbrixDevice;
using testsupport::Report;
using testsupport::SimulatedHidppDevice;
using testsupport::SimulatedReceiver;

// Slot index of the device under test: its path ends in ":2", its bus port is kSlot + 1 = 3, and 3
// is the device index that written reports carry on the wire.
constexpr int kSlot = 2;
constexpr int kPid = 0x4071;

// What the device over the slot hears: reports, and the link changes as words.
class SlotListener : public devio::Subscriber<devio::IIHardwareDevice::Read>,
                     public devio::Subscriber<devio::IIHardwareDevice::Connect>,
                     public devio::Subscriber<devio::IIHardwareDevice::FastDisconnect> {
public:
    // The report is logged as "read " and its bytes joined as dotted lower-case hex, so {0x42}
    // becomes "read 42".
    void onRead(std::vector<Byte> report, unsigned int, unsigned int) override {
        m_log.add(testsupport::joined("read", report));
    }
    void onConnect(std::shared_ptr<devio::IHardwareDevice>) override { m_log.add("connect"); }
    void onDisconnect(std::shared_ptr<devio::IHardwareDevice>) override { m_log.add("disconnect"); }
    void onFastDisconnect() override { m_log.add("fast disconnect"); }
    std::vector<std::string> events() const { return m_log.events(); }
    void clear() { m_log.clear(); }

private:
    testsupport::EventLog m_log;
};

class OmbrixDeviceTest : public ombrixtest::OmbrixFixture {
protected:
    // make() builds a fresh receiver and bus per test, so no slot state carries over between
    // tests.
    void SetUp() override {
        make();
        sim = receiver->place(kSlot, kPid, 2, "Mouse M9");
        // A failed ASSERT here ends SetUp before `slot` is set, and gtest then skips the test
        // body.
        ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
        // at(0) throws if enumeration found no paired device, so the test fails instead of using a
        // null slot.
        slot = bus->internal_paired_devices().at(0);
        // Each Subscriber base is subscribed separately, because the listener inherits one base
        // per event kind and each base keeps its own subscription.
        listener.devio::Subscriber<devio::IIHardwareDevice::Read>::subscribe(slot, inlineExecutor());
        listener.devio::Subscriber<devio::IIHardwareDevice::Connect>::subscribe(slot, inlineExecutor());
        listener.devio::Subscriber<devio::IIHardwareDevice::FastDisconnect>::subscribe(slot, inlineExecutor());
    }
    // Returns the code that get_and_catch leaves in devio::errcode, so tests can compare an
    // outcome without catching an exception.
    static ErrorCode outcome(devio::future<void> written) {
        devio::get_and_catch(std::move(written));
        return devio::errcode;
    }
    // The receiver unplugged: once the last job holding it ends, the slot cannot reach it.
    void dropReceiver() {
        // The slot only loses its bus once every other holder lets go, so after uninitDevice and
        // dropping the test's own pointer the check polls with eventually.
        bus->uninitDevice();
        bus.reset();
        ASSERT_TRUE(testsupport::eventually([&] { return slot->bus() == nullptr; }));
    }

    std::shared_ptr<SimulatedHidppDevice> sim;
    std::shared_ptr<OmbrixDevice> slot;
    SlotListener listener;
};

// The path is the receiver path plus ":" and the slot index; the bus port counts from one, so slot
// 2 gives 3.
TEST_F(OmbrixDeviceTest, IdentifiesItsSlot) {
    EXPECT_EQ(slot->path(), "sim://receiver/0:2");
    EXPECT_EQ(slot->bus_port(), kSlot + 1);
    EXPECT_EQ(slot->pid(), kPid);
    EXPECT_EQ(slot->bus_type(), devio::BusType::Ombrix);
    EXPECT_EQ(slot->bus(), std::static_pointer_cast<devio::IHardwareBus>(bus));
}

// On the way out the device index 0xFF is replaced by the slot's index 0x03; on the way back the
// reply carries 0xFF again. Only the first 20 characters are checked: "read " and five bytes.
TEST_F(OmbrixDeviceTest, TranslatesTheDeviceIndexBothWays) {
    const Report ping{0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5A};
    ASSERT_EQ(outcome(slot->write(ping, true)), ErrorCode::Success);
    ASSERT_TRUE(sim->waitForRequests(1));
    EXPECT_EQ(sim->requests().at(0), (Report{0x10, 0x03, 0x00, 0x1A, 0x00, 0x00, 0x5A}));
    ASSERT_TRUE(testsupport::eventually([&] { return !listener.events().empty(); }));
    const auto heard = listener.events().at(0);
    EXPECT_EQ(heard.substr(0, 20), "read 11.ff.00.1a.04.");
    // A one-byte report has no index to translate.
    slot->processRead({0x42}, 0, 0);
    EXPECT_EQ(listener.events().back(), "read 42");
}

// The rows run in order and their `before` steps accumulate: the link stays down when the receiver
// is dropped in the last row.
TEST_F(OmbrixDeviceTest, RefusesWritesItCannotPassOn) {
    struct Row {
        const char* name;
        std::function<void()> before;
        Report report;
        ErrorCode code;
    };
    const std::vector<Row> rows = {
        {"shorter than a device index", [] {}, {0x10}, ErrorCode::WriteTooShort},
        {"link down", [&] { receiver->link(kSlot, false); }, {0x10, 0xFF, 0x00, 0x1A, 0, 0, 0},
         ErrorCode::NotConnected},
        {"receiver gone", [&] { dropReceiver(); }, {0x10, 0xFF, 0x00, 0x1A, 0, 0, 0},
         ErrorCode::DeviceRemoved},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        // Waits until the simulator's traffic has been decoded, so the link change has reached the
        // slot before the write is tried.
        settle();
        EXPECT_EQ(outcome(slot->write(row.report, true)), row.code);
        EXPECT_EQ(devio::errcode, row.code);
    }
    // None of the refused writes reached the simulated device.
    EXPECT_TRUE(sim->requests().empty());
    // With the receiver gone, the slot has no handle left to give.
    EXPECT_EQ(slot->handle(), nullptr);
}

// The check is true while no disconnection has been seen since the last successful write. A
// disconnect followed by a connect makes it false. A refused write leaves it false, and only a
// successful write sets it true again.
TEST_F(OmbrixDeviceTest, VerifyingAfterATimeOutLooksForADisconnectionSinceTheLastWrite) {
    EXPECT_TRUE(slot->verify_connection_following_timeout());
    slot->processDisconnect();
    slot->processConnect();
    EXPECT_FALSE(slot->verify_connection_following_timeout());
    slot->processDisconnect();
    EXPECT_EQ(outcome(slot->write({0x10, 0xFF, 0x00, 0x1A, 0, 0, 0}, true)), ErrorCode::NotConnected);
    slot->processConnect();
    EXPECT_FALSE(slot->verify_connection_following_timeout()); // a refused write clears nothing
    ASSERT_EQ(outcome(slot->write({0x10, 0xFF, 0x00, 0x1A, 0, 0, 0}, true)), ErrorCode::Success);
    EXPECT_TRUE(slot->verify_connection_following_timeout());
}

// Nothing is deduplicated: each disconnect logs a fast disconnect and then a disconnect, and each
// connect logs a connect, even when repeated.
TEST_F(OmbrixDeviceTest, DisconnectionGivesFastDisconnectFirstEveryTime) {
    listener.clear();
    for (int round = 0; round < 2; ++round) {
        slot->processDisconnect();
    }
    slot->processConnect();
    slot->processConnect();
    EXPECT_EQ(listener.events(), (std::vector<std::string>{"fast disconnect", "disconnect", "fast disconnect",
                                                           "disconnect", "connect", "connect"}));
}

TEST_F(OmbrixDeviceTest, HandleFromAJobOnTheInternalQueueReturnsAtOnce) {
    // handle() is called from inside a job on the manager's internal queue, the queue the bus runs
    // on, and must still return there.
    auto asked = devio::executor(manager->internal_job_queue())
                     .run_impl([this] { return slot->handle(); }, "handle from the queue");
    // The receiver's own handle, read without a job of its own.
    EXPECT_EQ(devio::get_and_catch(std::move(asked)), static_cast<void*>(&receiver->wire()));
    EXPECT_EQ(devio::errcode, ErrorCode::Success);
}

// After the receiver is dropped, name() answers with an empty string and leaves DeviceRemoved in
// devio::errcode.
TEST_F(OmbrixDeviceTest, NameIsReadFromTheReceiverEveryTime) {
    EXPECT_EQ(slot->name(), "Mouse M9");
    dropReceiver();
    EXPECT_EQ(slot->name(), "");
    EXPECT_EQ(devio::errcode, ErrorCode::DeviceRemoved);
}

// Every write to the slot reaches each of its Write subscribers once: the receiver follows its own
// hardware device's writes for all of them with one subscription.
TEST_F(OmbrixDeviceTest, EachWriteSubscriberHearsEachWriteOnce) {
    // Records each write seen through the slot as "write" and its dotted hex bytes.
    class WriteRecorder : public devio::Subscriber<devio::IIHardwareDevice::Write> {
    public:
        void onWrite(std::vector<Byte> report, ErrorCode, unsigned int) override {
            log.add(testsupport::joined("write", report));
        }
        testsupport::EventLog log;
    } first, second;
    // The receiver's own hardware device is the producer of writes; its subscription count shows
    // how many subscriptions the slot holds on it.
    std::shared_ptr<devio::Producer<devio::IIHardwareDevice::Write>> writes = receiver->usbDevice();
    first.subscribe(slot, inlineExecutor());
    second.subscribe(slot, inlineExecutor());
    // Subscribing the same subscriber a second time adds nothing, so two distinct subscribers
    // still give one subscription on the receiver's device.
    first.subscribe(slot, inlineExecutor()); // already there: nothing more
    EXPECT_EQ(writes->subscriptions_total(), 1);

    ASSERT_EQ(outcome(slot->write({0x10, 0xFF, 0x00, 0x1A, 0x00, 0x00, 0x5A}, true)), ErrorCode::Success);
    settle();
    // The write is heard with the index already translated: 0xFF became 0x03.
    const std::vector<std::string> once{"write 10.03.00.1a.00.00.5a"};
    ASSERT_TRUE(testsupport::eventually([&] { return first.log.events() == once && second.log.events() == once; }));
    first.unsubscribe(slot);
    second.unsubscribe(slot);
}

// get() blocks until the read ends and rethrows a failed read, so tests see the pid or the
// exception.
std::uint32_t wirelessPid(devio::future<devio::PairingInfo> read) {
    return static_cast<std::uint32_t>(read.get().pid);
}

TEST_F(OmbrixDeviceTest, ConcurrentPairingReadsBothDeliverTheFirstRecordStored) {
    auto& wire = receiver->wire();
    const auto pages = SimulatedHidppDevice::registerAccess(0x83, 0xB5);
    // Each answer carries another record: its number as the wireless product id.
    std::atomic<std::uint32_t> answered{0};
    // Every answer echoes byte 4 of the request and carries the running answer number in its last
    // byte, so each answer is a different record.
    wire.onRegister(0x83, 0xB5, [&](const Report& request) {
        const std::uint32_t number = ++answered;
        return testsupport::SimReply::ok({request[4], 0, 0, 0, static_cast<Byte>(number)});
    });
    // The second read starts while the first waits for its answer.
    wire.injectNext(testsupport::SimFault::hold(), 1, pages);
    auto first = slot->pairing_info();
    ASSERT_TRUE(wire.waitForRequests(1, pages));
    auto second = slot->pairing_info();
    wire.releaseHeld();
    const auto stored = wirelessPid(std::move(first));
    EXPECT_EQ(wirelessPid(std::move(second)), stored);
    // At least two answers means the second read went to the receiver instead of waiting on the
    // first read's result.
    EXPECT_GE(answered.load(), 2u);
    EXPECT_LT(stored, answered.load()); // the later read was answered, and not kept
    // Stored: answered without the receiver, even once it is gone.
    dropReceiver();
    // After the receiver is gone, the read is still answered from the stored record.
    EXPECT_EQ(wirelessPid(slot->pairing_info()), stored);
}

TEST_F(OmbrixDeviceTest, FailedPairingReadStoresNothing) {
    auto& wire = receiver->wire();
    const auto pages = SimulatedHidppDevice::registerAccess(0x83, 0xB5);
    // The first page request gets an error report, so the first read fails with an exception.
    wire.injectNext(testsupport::SimFault::errorReport(0x02), 1, pages);
    EXPECT_THROW(slot->pairing_info().get(), devio::DevioException);
    receiver->setPairingRecords(kSlot, {{0, 0, 0x1234}, {}});
    // The second read asks the receiver again (two requests in total), so the failed read left
    // nothing stored.
    EXPECT_EQ(wirelessPid(slot->pairing_info()), 0x1234u);
    EXPECT_EQ(wire.requestCount(pages), 2u);
}

// ---- Names as the receiver keeps them ----

struct NameRow {
    const char* name;
    bool ble_pro;
    std::string first;
    std::string renamed;
    // Page requests counted across both reads of a row, the first name and the renamed one
    // together.
    std::size_t page_reads; // for both names
};

// Makes gtest print a row by its label only.
void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.name;
}

// Calls no make() in SetUp, because each row decides whether the receiver is plain or BLE Pro.
class OmbrixDeviceName : public ombrixtest::OmbrixFixture, public ::testing::WithParamInterface<NameRow> {};

// Each read asks the receiver, so a name changed between two reads comes back changed; a BLE Pro
// receiver's name comes whole from as many parts as its length needs.
TEST_P(OmbrixDeviceName, ComesFromTheReceiverAtEachRead) {
    const auto& row = GetParam();
    if (row.ble_pro) {
        makeBlePro();
    } else {
        make();
    }
    receiver->place(kSlot, kPid, 2, row.first);
    ASSERT_TRUE(devio::get_and_catch(bus->enumerate_devices()));
    auto slot = bus->internal_paired_devices().at(0);
    const auto pages = SimulatedHidppDevice::registerAccess(0x83, 0xB5);
    // The name is read asynchronously; get_and_catch waits for it.
    EXPECT_EQ(devio::get_and_catch(slot->name_async()), row.first);
    receiver->rename(kSlot, row.renamed);
    EXPECT_EQ(devio::get_and_catch(slot->name_async()), row.renamed);
    EXPECT_EQ(wire().requestCount(pages), row.page_reads);
}

// rowName turns each label into a test name by replacing every non-alphanumeric character with
// '_', so "one page" becomes "one_page".
INSTANTIATE_TEST_SUITE_P(Receiver, OmbrixDeviceName,
                         ::testing::Values(NameRow{"one page", false, "Mouse M9", "Mouse M9 Pro", 2},
                                           NameRow{"parts", true, "Keyboard K940 for work, wireless", "Keys", 4}),
                         [](const auto& info) { return ombrixtest::rowName(info); });

} // namespace ombrix_device_test
