/*
 * Checks that devio::ReceiverStub answers each receiver operation with a fixed neutral result and
 * writes none of its out-arguments. NoReceiver only supplies device() returning null, so every
 * other result comes from the stub itself: empty collections, zero counts and serials,
 * kPairingNone, true from each command, a disabled DFU control, and empty firmware info and
 * identifier.
 */
#include "devio/Source/ReceiverStub.h"

#include <gtest/gtest.h>

#include "devio/Source/IDevice.h"

namespace receiver_stub_test {

using devio::Byte;
using devio::IIReceiver;

// Its device() returns null; all other calls in these tests reach ReceiverStub's own definitions.
class NoReceiver : public devio::ReceiverStub {
public:
    std::shared_ptr<devio::IDevice> device() override { return nullptr; }
};

TEST(ReceiverStub, AnswersEveryOperationWithItsNeutralValue) {
    NoReceiver stub;
    EXPECT_TRUE(stub.paired_devices().empty());
    EXPECT_TRUE(stub.get_activity());
    EXPECT_EQ(stub.get_max_pairable_device_count(), 0);
    EXPECT_EQ(stub.get_serial_number(1), 0u);
    EXPECT_EQ(stub.pairing_method(), IIReceiver::kPairingNone);
    EXPECT_FALSE(stub.is_lock_open());
    // Chained with &&, so the check fails if any call returns false, and a false result skips the
    // calls after it.
    EXPECT_TRUE(stub.open_lock() && stub.open_lock_TV2() && stub.close_lock() && stub.unpair(2));
    EXPECT_TRUE(stub.ble_pro_perform_discovery(IIReceiver::BleProDiscovery::Status{1}, 0));
    EXPECT_TRUE(stub.ble_pro_pair("00:11", devio::BleProPairing::AuthenticationMethod{1}, 0));
    EXPECT_TRUE(stub.ble_pro_cancel_pairing() && stub.ble_pro_unpair(1) && stub.enter_dfu(0, 'D', 'F', 'U'));
    EXPECT_TRUE(stub.mdf_disable_features(1) && stub.mdf_enable_features(1));

    const auto dfu = stub.read_dfu_control().get();
    EXPECT_FALSE(dfu.enabled);
    // byte_6 and byte_7 are expected to hold these fixed values even though DFU is reported
    // disabled.
    EXPECT_EQ(dfu.byte_6, 30);
    EXPECT_EQ(dfu.byte_7, 1);
    EXPECT_NO_THROW(stub.set_dfu_control(true, {1, 2}).get());

    const auto firmware = stub.read_fw_info(0).get();
    EXPECT_EQ(firmware.type + firmware.major + firmware.minor + firmware.build, 0);
    EXPECT_TRUE(firmware.extra.empty());
    EXPECT_TRUE(stub.read_unique_identifier_async().get().empty());
}

// Each out-argument is preset to a distinct value before the call, so any write by the stub would
// show as a changed value.
TEST(ReceiverStub, LeavesOutArgumentsAsTheyWere) {
    NoReceiver stub;
    auto status = IIReceiver::BleProDiscovery::Status{0x5A};
    EXPECT_TRUE(stub.ble_pro_read_discovery_status(&status));
    EXPECT_EQ(status, IIReceiver::BleProDiscovery::Status{0x5A});

    Byte session = 0x11;
    Byte password = 0x22;
    EXPECT_TRUE(stub.start_session({1, 2, 3}, &session));
    EXPECT_TRUE(stub.set_passwd0({4, 5, 6}, &password));
    EXPECT_EQ(session, 0x11);
    EXPECT_EQ(password, 0x22);

    Byte a = 1, b = 2, c = 3;
    EXPECT_TRUE(stub.mdf_get_info(&a, &b, &c));
    EXPECT_EQ(std::vector<Byte>({a, b, c}), std::vector<Byte>({1, 2, 3}));

    std::vector<Byte> identifier{9, 8};
    EXPECT_TRUE(stub.read_unique_identifier(&identifier));
    EXPECT_EQ(identifier, std::vector<Byte>({9, 8}));
}

} // namespace receiver_stub_test
