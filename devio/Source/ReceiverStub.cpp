/*
 * Each override answers at once with a fixed value: empty lists, a zero slot count and serial,
 * kPairingNone, a lock that reads as closed, and true from every other bool operation. The futures
 * are returned already ready, so a caller's continuation runs without waiting on any device.
 */
#include "devio/Source/ReceiverStub.h"

namespace devio {

std::vector<std::shared_ptr<IDevice>> ReceiverStub::paired_devices() { return {}; }
bool ReceiverStub::get_activity() { return true; }
int ReceiverStub::get_max_pairable_device_count() { return 0; }
std::uint32_t ReceiverStub::get_serial_number(unsigned int) { return 0; }
int ReceiverStub::pairing_method() { return kPairingNone; }
// The lock always reads as closed, even though open_lock() and open_lock_TV2() report success.
bool ReceiverStub::is_lock_open() const { return false; }
bool ReceiverStub::open_lock() { return true; }
bool ReceiverStub::open_lock_TV2() { return true; }
bool ReceiverStub::close_lock() { return true; }
bool ReceiverStub::unpair(int) { return true; }
bool ReceiverStub::ble_pro_read_discovery_status(BleProDiscovery::Status*) { return true; }
bool ReceiverStub::ble_pro_perform_discovery(BleProDiscovery::Status, int) { return true; }
bool ReceiverStub::ble_pro_pair(std::string, ::devio::BleProPairing::AuthenticationMethod, int) { return true; }
bool ReceiverStub::ble_pro_cancel_pairing() { return true; }
bool ReceiverStub::ble_pro_unpair(int) { return true; }
bool ReceiverStub::enter_dfu(int, char, char, char) { return true; }

future<IIReceiver::DfuControlInfo> ReceiverStub::read_dfu_control() {
    // The register reads as disabled, with the class's two neutral parameter bytes in the
    // remaining fields.
    return make_ready_future(DfuControlInfo{false, kNeutralDfuByte6, kNeutralDfuByte7});
}

future<void> ReceiverStub::set_dfu_control(bool, std::vector<Byte>) { return make_ready_future(); }
bool ReceiverStub::start_session(std::vector<Byte>, Byte*) { return true; }
bool ReceiverStub::set_passwd0(std::vector<Byte>, Byte*) { return true; }
bool ReceiverStub::mdf_get_info(Byte*, Byte*, Byte*) { return true; }
bool ReceiverStub::mdf_disable_features(Byte) { return true; }
bool ReceiverStub::mdf_enable_features(Byte) { return true; }

future<std::vector<Byte>> ReceiverStub::read_unique_identifier_async() {
    // The asynchronous read yields an empty identifier, while the synchronous form below leaves
    // the caller's vector as it was passed.
    return make_ready_future(std::vector<Byte>{});
}

bool ReceiverStub::read_unique_identifier(std::vector<Byte>*) { return true; }

future<IIReceiver::FirmwareInfo> ReceiverStub::read_fw_info(int) { return make_ready_future(FirmwareInfo{}); }

} // namespace devio
