// The adapter: forwarding, subscribing to the inner device on demand, handing events on.

#include "devio/Source/AdapterDevice.h"

#include "tests/devio/Source/FramingFixture.h"

namespace devio::test {
namespace adapter_device_test {

using AdapterDeviceTest = FramingFixture;

// Remembers which device the connection events carried.
class ConnectWitness : public Subscriber<IIHardwareDevice::Connect> {
public:
    // Connect and disconnect are noted alike, so carried() shows which device each event named, in
    // arrival order.
    void onConnect(std::shared_ptr<IHardwareDevice> device) override { note(std::move(device)); }
    void onDisconnect(std::shared_ptr<IHardwareDevice> device) override { note(std::move(device)); }
    // Returns a copy taken under the lock, since events may be noted on another thread while the
    // test reads.
    std::vector<IHardwareDevice*> carried() const {
        std::lock_guard lock(m_mutex);
        return m_carried;
    }

private:
    void note(std::shared_ptr<IHardwareDevice> device) {
        std::lock_guard lock(m_mutex);
        m_carried.push_back(device.get());
    }
    mutable std::mutex m_mutex;
    std::vector<IHardwareDevice*> m_carried; // guarded by m_mutex
};

// Counts the subscriptions that the device's producer of event kind E holds.
template <typename E>
std::int32_t followers(IHardwareDevice& device) {
    return device.Producer<E>::subscriptions_total();
}

TEST_F(AdapterDeviceTest, SubscribesToTheInnerDeviceOnlyForTheKindsItsSubscribersFollow) {
    auto adapter = std::make_shared<AdapterDevice>(hardware);
    testsupport::HidEventRecorder first;
    testsupport::HidEventRecorder second;
    for (auto* reader : {&first, &second}) {
        reader->Subscriber<IIHardwareDevice::Read>::subscribe(adapter, testsupport::HidEventRecorder::inline_executor());
    }
    // Two Read subscribers on the adapter give the inner device a single Read subscription, and
    // none for kinds nobody follows.
    EXPECT_EQ(followers<IIHardwareDevice::Read>(*hardware), 1);
    EXPECT_EQ(followers<IIHardwareDevice::Connect>(*hardware), 0);
    EXPECT_EQ(followers<IIHardwareDevice::Write>(*hardware), 0);
    EXPECT_EQ(followers<IIHardwareDevice::FastDisconnect>(*hardware), 0);
    // Each 3-byte input reaches both readers as "onRead" with its bytes and its length, 3.
    sim->sendInput({0x11, 0xFF, 0x01});
    sim->sendInput({0x11, 0xFF, 0x02});
    for (auto* reader : {&first, &second}) {
        // Input arrives from the simulated device asynchronously, so the test waits until both
        // reports are in.
        ASSERT_TRUE(testsupport::eventually([&] { return reader->events().size() == 2; }));
        EXPECT_EQ(reader->events(), (std::vector<std::string>{"onRead 11 ff 01 3", "onRead 11 ff 02 3"}));
    }
}

TEST_F(AdapterDeviceTest, ConnectionEventsCarryTheAdapter) {
    auto adapter = std::make_shared<AdapterDevice>(hardware);
    ConnectWitness witness;
    witness.subscribe(adapter, testsupport::HidEventRecorder::inline_executor());
    sim->disconnect(false);
    sim->reconnect(true);
    ASSERT_TRUE(testsupport::eventually([&] { return witness.carried().size() == 2; }));
    // Both events carry the adapter, not the inner hardware device, while path and pid come from
    // the inner device.
    EXPECT_EQ(witness.carried(), (std::vector<IHardwareDevice*>{adapter.get(), adapter.get()}));
    EXPECT_EQ(adapter->path(), hardware->path());
    EXPECT_EQ(adapter->pid(), hardware->pid());
    EXPECT_EQ(adapter->feature_protocol(), FeatureProtocol::Verpp);
}

TEST_F(AdapterDeviceTest, AWriteReachesTheInnerDeviceAndCarriesItsOutcome) {
    auto adapter = std::make_shared<AdapterDevice>(hardware);
    EXPECT_EQ(outcome(adapter->write({0x10, 0xFF, 0x00, 0x1A}, true)), ErrorCode::Success);
    EXPECT_EQ(written(), (std::vector<std::string>{"10 ff 00 1a"}));
    // The injected write error on the inner device comes back as the adapter's write outcome.
    sim->injectNext(testsupport::SimFault::writeError());
    EXPECT_EQ(outcome(adapter->write({0x10, 0xFF, 0x00, 0x1B}, true)), ErrorCode::WriteError);
}

} // namespace adapter_device_test
} // namespace devio::test
