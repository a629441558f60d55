// The pairing device: a stable identity over an inner hardware device and a Bluetooth link that
// come and go; what it answers and produces in each state, and how link and radio changes reach it.

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devio/Source/DevioException.h"
#include "support/DevioTraceCapture.h"
#include "support/HardwareDeviceContract.h"
#include "tests/devio/Source/PairingFixture.h"

namespace pairingtest {
namespace pairing_device_test {

using devio::ErrorCode;
using devio::PairingDevice;
using testsupport::SimulatedBluetoothDevice;
using testsupport::SimulatedHardwareDevice;

// Blocks on the write's future and turns its end into a code: a normal return gives Success, and a
// DevioException gives the code of its status. Any other exception is not caught and leaves the
// test.
ErrorCode write_outcome(devio::future<void> written) {
    try {
        written.get();
        return ErrorCode::Success;
    } catch (const devio::DevioException& failure) {
        return failure.status().code();
    }
}

// Each test gets the fixture's bus through makeBus() before its body runs. Helpers such as
// hardware(), onQueue(), settle() and the bus recorder `events` come from PairingFixture.
class PairingDeviceTest : public PairingFixture {
protected:
    PairingDeviceTest() { makeBus(); }

    std::shared_ptr<PairingDevice> make(std::shared_ptr<SimulatedHardwareDevice> hw,
                                        std::shared_ptr<SimulatedBluetoothDevice> bt,
                                        const std::string& radio, BusType type = BusType::Bluetooth) {
        return PairingDevice::create(bus, hw, "bt://path", 0xB01, "Given", bt, radio, type);
    }

    // Built with the same path and id that make() passes, so it can be attached as the inner
    // device of any device make() returns.
    std::shared_ptr<SimulatedHardwareDevice> hw = hardware("bt://path", BusType::Bluetooth, 0xB01);
    std::shared_ptr<SimulatedBluetoothDevice> bt =
        std::make_shared<SimulatedBluetoothDevice>("aa:01", BusType::Bluetooth);
};

// One row of the state table. The first three flags choose the setup: whether a Bluetooth side is
// passed, whether an inner device is passed, and whether that side's link is up. The last three
// are the expected answers.
struct StateCase {
    const char* label;
    bool bluetooth;
    bool inner;
    bool link_up;
    bool connected;
    bool writes_through;
    bool opens_inner;
};

// Every row passes BusType::Usb as the given type, so only the presence of the two sides and the
// link decide the answers. Without a Bluetooth side the device reports connected even with no
// inner device (row two), yet its write is still refused.
TEST_F(PairingDeviceTest, EachStateAnswersConnectedWriteOpenProtocolAndPaths) {
    const StateCase cases[] = {
        {"not Bluetooth, inner attached", false, true, true, true, true, true},
        {"not Bluetooth, no inner", false, false, true, true, false, false},
        {"cached Bluetooth", true, false, false, false, false, false},
        {"Bluetooth, inner, link up", true, true, true, true, true, true},
        {"Bluetooth, inner, link down", true, true, false, false, false, false},
        {"Bluetooth, no inner, link up", true, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto inner_hw = hardware("bt://path", BusType::Bluetooth, 0xB01);
        auto link = std::make_shared<SimulatedBluetoothDevice>("aa:02", BusType::Bluetooth);
        link->pair(kRadio);
        link->setLink(c.link_up, kRadio);
        auto pd = PairingDevice::create(bus, c.inner ? inner_hw : nullptr, "bt://path", 0xB01, "Given",
                                        c.bluetooth ? link : nullptr, kRadio, BusType::Usb);
        EXPECT_EQ(pd->connected(), c.connected);
        // inner_hw is created in every row, even when it is not passed, so a row without an inner
        // device must show no growth in its open and write counts.
        const auto opens = inner_hw->sim().counts().opens;
        // open() returns true in every row, so the row's effect shows only in whether the inner
        // device's open count grew.
        EXPECT_TRUE(pd->open());
        EXPECT_EQ(inner_hw->sim().counts().opens > opens, c.opens_inner);
        const auto writes = inner_hw->sim().counts().writes;
        const auto written = write_outcome(pd->write({0x10, 0xFF, 0x00, 0x10, 0, 0, 0}, true));
        EXPECT_EQ(written, c.writes_through ? ErrorCode::Success : ErrorCode::NotConnected);
        EXPECT_EQ(inner_hw->sim().counts().writes > writes, c.writes_through);
        if (!c.writes_through) {
            // A refused write also leaves NotConnected in devio::errcode, besides failing the
            // future.
            EXPECT_EQ(devio::errcode, ErrorCode::NotConnected);
        }
        // The feature protocol, paths, bus port, denied pair and bus stay the same in every state,
        // so they do not depend on either side being present.
        EXPECT_EQ(pd->feature_protocol(), devio::FeatureProtocol::Hpp20);
        std::vector<std::string> paths;
        pd->paths(&paths);
        EXPECT_EQ(paths, std::vector<std::string>{"bt://path"});
        EXPECT_EQ(pd->bus_port(), 0);
        EXPECT_EQ(pd->denied(), (std::pair<int, int>{0, 0}));
        EXPECT_EQ(pd->bus(), bus);
    }
}

// The reported bus type comes from the Bluetooth side when there is one. The port and the blepp
// flag depend on how that side's type compares with the given type: Ble given as Ble gives port 1,
// Ble given as Unknown gives port 2 with blepp set, and Bluetooth gives port 0.
TEST_F(PairingDeviceTest, BusTypeAndPortFollowTheBluetoothSide) {
    struct Case {
        BusType bluetooth;
        BusType given;
        BusType reported;
        int port;
        bool blepp;
    };
    const Case cases[] = {{BusType::Ble, BusType::Ble, BusType::Ble, 1, false},
                          {BusType::Ble, BusType::Unknown, BusType::Ble, 2, true},
                          {BusType::Bluetooth, BusType::Unknown, BusType::Bluetooth, 0, false}};
    for (const auto& c : cases) {
        auto side = std::make_shared<SimulatedBluetoothDevice>("aa:03", c.bluetooth);
        auto pd = make(nullptr, side, kRadio, c.given);
        EXPECT_EQ(pd->bus_type(), c.reported);
        EXPECT_EQ(pd->bus_port(), c.port);
        EXPECT_EQ(pd->blepp(), c.blepp);
    }
    // With no Bluetooth side the given type is reported as it stands, here Unknown.
    EXPECT_EQ(make(nullptr, nullptr, kRadio, BusType::Unknown)->bus_type(), BusType::Unknown);
}

// answer is what verify_connection_following_timeout() must return, and keeps_inner says whether
// the inner device survives the check. Only "both up" answers true. The non-Bluetooth row answers
// false yet keeps its inner device, so only a device with a Bluetooth side drops its inner device
// when the inner device says it is gone.
TEST_F(PairingDeviceTest, VerificationAfterATimeOut) {
    struct Case {
        const char* label;
        bool bluetooth;
        bool inner;
        bool realtime;
        bool inner_answer;
        bool bt_answer;
        bool answer;
        bool keeps_inner;
    };
    const Case cases[] = {
        {"no inner", true, false, true, true, true, false, false},
        {"link down", true, true, false, true, true, false, true},
        {"inner says gone", true, true, true, false, true, false, false},
        {"inner says gone, not Bluetooth", false, true, true, false, true, false, true},
        {"Bluetooth says gone", true, true, true, true, false, false, false},
        {"both up", true, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto inner_hw = hardware("bt://path", BusType::Bluetooth, 0xB01);
        inner_hw->sim().setVerifyConnectionAnswer(c.inner_answer);
        auto side = std::make_shared<SimulatedBluetoothDevice>("aa:04", BusType::Bluetooth);
        side->pair(kRadio);
        side->setLink(c.realtime, kRadio);
        side->setTimeoutVerdict(c.bt_answer);
        auto pd = make(c.inner ? inner_hw : nullptr, c.bluetooth ? side : nullptr, kRadio);
        // Queries the state once before the check, so the check starts from a device that has
        // already looked at its link.
        pd->connected();
        EXPECT_EQ(pd->verify_connection_following_timeout(), c.answer);
        std::vector<std::string> paths;
        pd->paths(&paths);
        // A device can report connected after the check only if it kept its inner device and its
        // link was up.
        EXPECT_EQ(pd->connected(), c.keeps_inner && c.realtime);
    }
}

// The name given at creation wins over add_name(). The Bluetooth side's non-empty name replaces
// it, and a later empty name from that side does not clear the name taken.
TEST_F(PairingDeviceTest, NamesFromTheBluetoothSideWinOnce) {
    auto pd = make(nullptr, bt, kRadio);
    EXPECT_EQ(pd->name(), "Given");
    pd->add_name("Other");
    EXPECT_EQ(pd->name(), "Given");
    bt->setName("Keyboard K");
    EXPECT_EQ(pd->name(), "Keyboard K");
    bt->setName("");
    EXPECT_EQ(pd->name(), "Keyboard K");
    EXPECT_EQ(pd->name_async().get(), "Keyboard K");

    // A device created with an empty name ignores an empty add_name() and takes the first
    // non-empty one.
    auto unnamed = PairingDevice::create(bus, nullptr, "p", 1, "", nullptr, kRadio, BusType::Usb);
    unnamed->add_name("");
    unnamed->add_name("Filled");
    EXPECT_EQ(unnamed->name(), "Filled");
}

// A fast disconnect refuses writes at once, before the inner device sees them and before any event
// is sent. The next connected() call closes the inner device and sends onFastDisconnect and then
// onDisconnect, and a second call sends nothing more.
TEST_F(PairingDeviceTest, FastDisconnectRefusesWritesAtOnceAndTheNextCheckDropsTheLink) {
    bt->pair(kRadio);
    bt->setLink(true, kRadio);
    auto pd = make(hw, bt, kRadio);
    testsupport::HidEventRecorder seen;
    seen.listen(pd);
    ASSERT_TRUE(pd->connected());
    ASSERT_TRUE(pd->open());
    seen.clear();

    bt->fastDisconnect();
    EXPECT_EQ(write_outcome(pd->write({0x10, 0xFF, 0, 0x10, 0, 0, 0}, true)), ErrorCode::NotConnected);
    EXPECT_EQ(hw->sim().counts().writes, 0u);
    EXPECT_TRUE(seen.events().empty());

    const auto closes = hw->sim().counts().closes;
    EXPECT_FALSE(pd->connected());
    EXPECT_GT(hw->sim().counts().closes, closes);
    EXPECT_EQ(seen.events(), (std::vector<std::string>{"onFastDisconnect", "onDisconnect"}));
    EXPECT_FALSE(pd->connected());
    EXPECT_EQ(seen.events().size(), 2u);
}

// Subscribing with no inner device only leaves these trace lines, one for each of the four hooks.
// The subscriptions are made on the inner device when it is attached.
TEST_F(PairingDeviceTest, SubscribersBeforeAnyInnerDeviceAreServedOnceItIsAttached) {
    testsupport::DevioTraceCapture traces;
    bt->pair(kRadio);
    bt->setLink(true, kRadio);
    auto pd = make(nullptr, bt, kRadio);
    testsupport::HidEventRecorder seen;
    seen.listen(pd, true);
    testsupport::HidEventRecorder second;
    second.listen(pd, true);
    const auto text = traces.text();
    EXPECT_NE(text.find("on_subscribe (read) m_hwdev is nullptr"), std::string::npos);
    EXPECT_NE(text.find("on_subscribe (Connect) hwdev is nullptr"), std::string::npos);
    EXPECT_NE(text.find("on_subscribe (write) m_hwdev is nullptr"), std::string::npos);
    EXPECT_NE(text.find("on_subscribe (FastDisconnnect) hwdev is nullptr"), std::string::npos);

    // Attaching runs through onQueue, as the bus does it. The link is already up, so attaching is
    // what completes the connection.
    onQueue([&] { pd->data_connect(hw); });
    // The Connect hook already handled the link: attaching produces onConnect.
    EXPECT_EQ(seen.count("onConnect"), 1u);
    // A second device offered while one is attached is not taken.
    auto other = hardware("bt://other", BusType::Bluetooth, 0xB02);
    onQueue([&] { pd->data_connect(other); });
    EXPECT_EQ(seen.count("onConnect"), 1u);

    // The inner device's events now reach both subscribers, as the pairing device's.
    hw->sim().sendInput({0x11, 0xFF, 0x02, 0x00, 0x42});
    // Waits until the simulated device has delivered the input before the read counts are checked.
    ASSERT_TRUE(hw->sim().waitUntilIdle());
    EXPECT_EQ(seen.count("onRead"), 1u);
    EXPECT_EQ(second.count("onRead"), 1u);
    ASSERT_EQ(write_outcome(pd->write({0x10, 0xFF, 0x00, 0x10, 0, 0, 0}, true)), ErrorCode::Success);
    EXPECT_EQ(seen.count("onWrite"), 1u);
    hw->sim().disconnect(true);
    // The disconnect events arrive from the device's own thread, so the test polls for them
    // instead of checking at once.
    EXPECT_TRUE(testsupport::eventually(
        [&] { return seen.count("onFastDisconnect") == 1 && seen.count("onDisconnect") == 1; }));
}

// A subscriber to Read alone subscribes only the inner device's Read producer, so the other three
// producers stay at zero. Access events produced straight on the inner device's Connect producer
// do not reach a recorder listening on the pairing device.
TEST_F(PairingDeviceTest, AReadSubscriberOnlyFollowsReadsAndAccessEventsStayBehind) {
    bt->pair(kRadio);
    bt->setLink(true, kRadio);
    auto pd = make(hw, bt, kRadio);
    struct ReadOnly : devio::Subscriber<devio::IIHardwareDevice::Read> {
        testsupport::EventLog log;
        void onRead(std::vector<devio::Byte>, unsigned int, unsigned int) override { log.add("read"); }
    } reader;
    reader.subscribe(pd, testsupport::HidEventRecorder::inline_executor());
    EXPECT_EQ(hw->devio::Producer<devio::IIHardwareDevice::Read>::subscriptions_total(), 1);
    EXPECT_EQ(hw->devio::Producer<devio::IIHardwareDevice::Connect>::subscriptions_total(), 0);
    EXPECT_EQ(hw->devio::Producer<devio::IIHardwareDevice::Write>::subscriptions_total(), 0);
    EXPECT_EQ(hw->devio::Producer<devio::IIHardwareDevice::FastDisconnect>::subscriptions_total(), 0);

    testsupport::HidEventRecorder seen;
    seen.listen(pd);
    hw->devio::Producer<devio::IIHardwareDevice::Connect>::produce(
        [](devio::IIHardwareDevice::Connect* target) {
            target->onAccessDenied();
            target->onAccessRestored();
        },
        "access");
    EXPECT_EQ(seen.count("onAccess"), 0u);
}

// The device starts with the unknown radio while the Bluetooth side is paired with two radios.
// settle() after each event lets the queued handling finish before the check.
TEST_F(PairingDeviceTest, LinkAndRadioEventsFromTheBluetoothSide) {
    bt->pair(kRadio);
    bt->pair("radio-2");
    auto pd = make(hw, bt, devio::IIBluetoothBus::unknown_radio);
    testsupport::HidEventRecorder seen;
    seen.listen(pd);

    // A resolution replaces only "unknown".
    bt->btPairingResolve(kRadio);
    settle();
    // The first resolution fixes the radio, and a later resolution to radio-2 is ignored because
    // the radio is no longer unknown.
    EXPECT_EQ(pd->pairing(), kRadio);
    bt->btPairingResolve("radio-2");
    settle();
    EXPECT_EQ(pd->pairing(), kRadio);

    // Link up with an empty radio keeps the radio and still brings the link up.
    bt->btConnect("");
    settle();
    EXPECT_EQ(pd->pairing(), kRadio);
    EXPECT_EQ(seen.count("onConnect"), 1u);
    // Up again: only the radio changes.
    bt->btConnect("radio-2");
    settle();
    EXPECT_EQ(pd->pairing(), "radio-2");
    EXPECT_EQ(seen.count("onConnect"), 1u);

    bt->btDisconnect();
    settle();
    // The disconnect sends onFastDisconnect before onDisconnect, after the single onConnect.
    EXPECT_EQ(seen.events(), (std::vector<std::string>{"onConnect", "onFastDisconnect", "onDisconnect"}));

    // Another radio's unpairing keeps the radio; the device's own empties it.
    bt->btUnpair(kRadio);
    settle();
    // The radio held is radio-2, so unpairing from kRadio changes nothing. Unpairing from radio-2
    // empties the radio, makes detect_device_unpaired() true and makes the device invisible.
    EXPECT_EQ(pd->pairing(), "radio-2");
    EXPECT_FALSE(pd->detect_device_unpaired());
    bt->btUnpair("radio-2");
    settle();
    EXPECT_EQ(pd->pairing(), "");
    EXPECT_TRUE(pd->detect_device_unpaired());
    EXPECT_FALSE(pd->visible());
}

TEST_F(PairingDeviceTest, RadioRules) {
    // Made while the link is up: the radio is resolved at once, without telling the bus.
    bt->pair(kRadio);
    bt->setLink(true, kRadio);
    auto pd = make(nullptr, bt, devio::IIBluetoothBus::unknown_radio);
    EXPECT_EQ(pd->pairing(), kRadio);
    settle();
    // The fixture's bus recorder saw no onPlug, so resolving at creation does not announce the
    // device.
    EXPECT_EQ(events.count("onPlug"), 0u);

    // The same radio does not call the bus; a new one does (visible there: announced).
    onQueue([&] { pd->update_pairing(kRadio); });
    EXPECT_EQ(events.count("onPlug"), 0u);
    bt->pair("radio-2");
    onQueue([&] { pd->update_pairing("radio-2"); });
    // Changing to radio-2 makes exactly one onPlug reach the bus. Repeating kRadio before that
    // made none.
    EXPECT_EQ(events.count("onPlug"), 1u);
    // An empty radio is ignored, so radio-2 stays.
    onQueue([&] { pd->update_pairing(""); });
    EXPECT_EQ(pd->pairing(), "radio-2");

    // Unpaired from the radio it holds, or from every radio ("unknown" asks for any).
    auto lost = make(nullptr, bt, "radio-9");
    // The Bluetooth side is not paired with radio-9, so a device holding that radio counts as
    // unpaired.
    EXPECT_TRUE(lost->detect_device_unpaired());
    auto unknown = make(nullptr, bt, devio::IIBluetoothBus::unknown_radio);
    bt->setLink(false);
    // With the unknown radio the question is whether any pairing remains. After the link goes down
    // the side is still paired, so the answer is false, and only after unpairAll() does it become
    // true.
    EXPECT_FALSE(unknown->detect_device_unpaired());
    bt->unpairAll();
    EXPECT_TRUE(unknown->detect_device_unpaired());
    // Without a Bluetooth side the device is never unpaired and stays visible.
    EXPECT_FALSE(make(nullptr, nullptr, "")->detect_device_unpaired());
    EXPECT_TRUE(make(nullptr, nullptr, "")->visible());
}

// The pairing device is opened first, so the monitor added afterwards is opened at once, and its
// input reaches the device's subscribers as onRead.
TEST_F(PairingDeviceTest, MonitorsAreOpenedAndReadWithTheDeviceAndRemovedByPath) {
    bt->pair(kRadio);
    bt->setLink(true, kRadio);
    auto pd = make(hw, bt, kRadio);
    testsupport::HidEventRecorder seen;
    seen.listen(pd, true);
    ASSERT_TRUE(pd->open());
    auto monitor = hardware("gatt://monitor", BusType::Unknown, 0xB01);
    onQueue([&] { pd->add_monitor(monitor); });
    EXPECT_TRUE(monitor->sim().isOpen());
    monitor->sim().sendInput({0x11, 0xFF, 0x03, 0x00, 0x01});
    ASSERT_TRUE(monitor->sim().waitUntilIdle());
    EXPECT_EQ(seen.count("onRead"), 1u);

    auto elsewhere = hardware("gatt://elsewhere", BusType::Unknown, 0xB01);
    // remove_monitor() with a device whose path differs removes nothing and returns null.
    EXPECT_EQ(onQueue([&] { return pd->remove_monitor(elsewhere); }), nullptr);
    // With a null argument the held monitor is removed, returned and closed. A second call finds
    // none and returns null.
    EXPECT_EQ(onQueue([&] { return pd->remove_monitor(nullptr); }), monitor);
    EXPECT_FALSE(monitor->sim().isOpen());
    EXPECT_EQ(onQueue([&] { return pd->remove_monitor(nullptr); }), nullptr);
}

// --- threads ---------------------------------------------------------------------------------

// Connect and disconnect, as one subscriber sees them, strictly alternate, starting with connect.
bool alternates(const std::vector<std::string>& events) {
    // Other events are ignored, and the sequence need not end down. For example, connect,
    // disconnect, connect passes, while a leading disconnect or two connects in a row fail.
    bool up = false;
    for (const auto& event : events) {
        if (event == "onConnect") {
            if (up) {
                return false;
            }
            up = true;
        } else if (event == "onDisconnect") {
            if (!up) {
                return false;
            }
            up = false;
        }
    }
    return true;
}

// Three kinds of threads race: the Bluetooth side's events, two callers querying and writing, and
// the bus attaching and detaching. Each subscriber must still see connect and disconnect
// alternate, and both must see the same number of connects.
TEST_F(PairingDeviceTest, LinkChangesFromEveryThreadReachEachSubscriberInOrder) {
    // kRounds is even, so both the link thread and the attach thread end on their odd branch,
    // leaving the link down and no inner device. The final section therefore rebuilds the state.
    constexpr int kRounds = 200;
    bt->pair(kRadio);
    auto pd = make(nullptr, bt, kRadio);
    testsupport::HidEventRecorder first;
    testsupport::HidEventRecorder second;
    first.listen(pd, true);
    second.listen(pd, true);
    std::vector<std::thread> threads;
    // The Bluetooth side's fast events on its own thread, the link events on the job queue.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (i % 2 == 0) {
                bt->fastConnect(kRadio);
                bt->btConnect(kRadio);
            } else {
                bt->fastDisconnect();
                bt->btDisconnect();
            }
        }
    });
    // Two callers checking the link.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                pd->connected();
                // The outcome is discarded, because any write may be refused while the state is
                // changing.
                pd->write({0x10, 0xFF, 0x00, 0x10, 0, 0, 0}, true).ignore();
            }
        });
    }
    // The bus attaching and dropping the inner device.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            onQueue([&] {
                if (i % 2 == 0) {
                    pd->data_connect(hw);
                } else {
                    pd->data_disconnect();
                }
            });
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }
    // Lets queued link handling finish before the recorded events are compared.
    settle();
    EXPECT_TRUE(alternates(first.events()));
    EXPECT_TRUE(alternates(second.events()));
    EXPECT_EQ(first.count("onConnect"), second.count("onConnect"));

    // Whatever came last, the device settles on the state it is given.
    bt->fastConnect(kRadio);
    bt->btConnect(kRadio);
    // As the bus does, the device is opened before it is attached.
    ASSERT_TRUE(hw->open());
    onQueue([&] { pd->data_connect(hw); });
    // With the link up and an opened inner device attached, the device must report connected and
    // accept writes, whatever order the threads left things in.
    EXPECT_TRUE(pd->connected());
    EXPECT_EQ(write_outcome(pd->write({0x10, 0xFF, 0x00, 0x10, 0, 0, 0}, true)), ErrorCode::Success);
    // The answer's copy still reaches the recorders on the device's thread; they outlive it.
    EXPECT_TRUE(hw->sim().waitUntilIdle());
}

// The attach on another thread races the read subscription, and in each of 20 rounds the inner
// device must end up with exactly one Read subscription, neither zero nor two. The input sent
// afterwards is then read exactly once.
TEST_F(PairingDeviceTest, AReadSubscriptionRacingAnAttachSubscribesTheInnerDeviceOnce) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto inner_hw = hardware("bt://path", BusType::Bluetooth, 0xB01);
        auto pd = make(nullptr, nullptr, kRadio);
        testsupport::HidEventRecorder reader;
        std::thread attach([&] { onQueue([&] { pd->data_connect(inner_hw); }); });
        reader.listen(pd, true);
        attach.join();
        EXPECT_EQ(inner_hw->devio::Producer<devio::IIHardwareDevice::Read>::subscriptions_total(), 1);
        inner_hw->sim().sendInput({0x11, 0xFF, 0x02, 0x00, 0x42});
        ASSERT_TRUE(testsupport::eventually([&] { return reader.count("onRead") == 1; }));
    }
}

} // namespace pairing_device_test

// The contract cases carry the factory's full name in theirs, so the factory keeps the unnamed
// namespace it has always had; the other files of its batch keep their names out of it.
namespace {

// The pairing device of a wired device over the simulated device, held to every transport's rules.
class PairingDeviceFactory {
public:
    // Each call replaces the inner device and the bus, and builds a pairing device with no
    // Bluetooth side and the Usb type. The state table shows such a device is connected and writes
    // through. Null is returned if open() fails.
    std::shared_ptr<devio::IHardwareDevice> make() {
        m_inner = testsupport::SimulatedHardwareDevice::create(
            std::make_shared<testsupport::SimulatedHidppDevice>());
        m_bus = std::make_shared<devio::PairingBus>(m_manager, std::make_shared<testsupport::ScriptedBus>());
        auto device = devio::PairingDevice::create(m_bus, m_inner, "sim://hidpp/0", 1, "", nullptr, kRadio,
                                                   BusType::Usb);
        return device->open() ? device : nullptr;
    }
    // Only the next write to the inner device fails. The pairing device passes that failure on to
    // the contract cases.
    void fail_next_write() { m_inner->sim().injectNext(testsupport::SimFault::writeError()); }

private:
    // The manager is created once per factory and shared by every bus that make() builds.
    std::shared_ptr<testsupport::FakeDeviceManager> m_manager =
        std::make_shared<testsupport::FakeDeviceManager>();
    std::shared_ptr<devio::PairingBus> m_bus;
    std::shared_ptr<testsupport::SimulatedHardwareDevice> m_inner;
};

} // namespace
} // namespace pairingtest

namespace testsupport {
// Runs every HardwareDeviceContract case against the devices that PairingDeviceFactory makes.
INSTANTIATE_TYPED_TEST_SUITE_P(Pairing, HardwareDeviceContract, pairingtest::PairingDeviceFactory);
} // namespace testsupport
