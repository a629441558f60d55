#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devio/Source/BleProPairing.h"
#include "devio/Source/Future.h"
#include "devio/Source/PairingInfo.h"
#include "devio/Source/Types.h"

namespace devio {

class IDevice;

// The HID++ 1.0 register commands to a receiver (device index 0xFF unless said otherwise). Static
// operations only: each builds one request, sends it through the receiver's own Device and turns
// the reply into a plain result. Synchronous forms block the caller and leave a failure in the
// thread's last-error record; asynchronous forms fail their future with the send's exception.
class HPP10Command {
public:
    HPP10Command() = delete;

    using Receiver = std::shared_ptr<IDevice>;

    // Register 0x02 read: reply bytes 5 and 6.
    struct ReceiverConnectionStateResponse {
        int connectedDevices = 0;
        int remainingSlots = 0;
    };
    // One name page of register 0xB5, or a whole BLE Pro name.
    struct ReceiverPairedDeviceNameResponse {
        std::string name;           // may hold zero bytes
        int device_name_length = 0; // a BLE Pro first part's (or whole name's) total length, else 0
    };
    // Register 0xF5 read.
    struct DfuControlInfo {
        bool enabled = false;
        int byte_6 = 30;
        int byte_7 = 1;
    };
    // Register 0xF4 read of one firmware entity.
    struct ReceiverFirmwareInfo {
        int type = 0;
        int major = 0;
        int minor = 0;
        int build = 0;
        std::vector<Byte> extra; // five bytes
    };

    // Registers 0x00, 0x02, 0x03, 0xB2, 0xB3.
    static future<void> set_receiver_connection_state(Receiver device, bool enumerate);
    static future<ReceiverConnectionStateResponse> read_receiver_connection_state(Receiver device);
    static future<void> short_register_bit_operation_async(Receiver device, Byte reg, Byte set0, Byte set1,
                                                           Byte set2, Byte clear0, Byte clear1, Byte clear2);
    static bool short_register_bit_operation(Receiver device, Byte reg, Byte set0, Byte set1, Byte set2,
                                             Byte clear0, Byte clear1, Byte clear2);
    static bool set_config_pending(Receiver device, unsigned bit);
    static bool open_lock(Receiver device);
    static bool open_lock_TV2(Receiver device);
    static bool close_lock(Receiver device);
    static bool unpair(Receiver device, unsigned slot);
    static std::vector<Byte> get_activity(Receiver device);

    // Register 0xB5 name pages. Part 0 on a BLE Pro receiver assembles the whole name on a thread
    // of the thread pool; any other part reads one page.
    static future<ReceiverPairedDeviceNameResponse> read_receiver_paired_device_name(Receiver device, int index,
                                                                                      int part);
    // Register 0xB5 serial pages 1 to 6: bytes 5 to 8 big-endian, 0 on failure.
    static std::uint32_t get_serial_number(Receiver device, unsigned n);

    // Pairing records (register 0xB5) and BLE Pro discovery and pairing (0xC0, 0xC1).
    static bool ble_pro_read_discovery_status(Receiver device, int* status);
    static bool ble_pro_perform_discovery(Receiver device, int value, int status);
    static bool ble_pro_pair(Receiver device, const std::string& address, int method, int value);
    static bool ble_pro_cancel_pairing(Receiver device);
    static bool ble_pro_unpair(Receiver device, unsigned slot);
    static future<PairingInfo> read_pairing_info(Receiver device, int slot);
    static future<BleProPairing::Info> ble_pro_read_pairing_info(Receiver device, int slot);

    // DFU, session, password, mdf and identity registers (0xF0, 0xF4, 0xF5, 0xF7 to 0xFB).
    static bool enter_dfu(Receiver device, int index, char c1, char c2, char c3);
    static future<DfuControlInfo> read_dfu_control(Receiver device);
    static future<void> set_dfu_control(Receiver device, bool enable, std::vector<Byte> bytes);
    static bool start_session(Receiver device, std::vector<Byte> bytes, Byte* out);
    static bool set_passwd0(Receiver device, std::vector<Byte> bytes, Byte* out);
    static bool mdf_get_info(Receiver device, Byte* a, Byte* b, Byte* c);
    static bool mdf_disable_features(Receiver device, Byte value);
    static bool mdf_enable_features(Receiver device, Byte value);
    static future<std::vector<Byte>> read_unique_identifier_async(Receiver device);
    static future<ReceiverFirmwareInfo> read_receiver_firmware_info_async(Receiver device, int entity);
};

} // namespace devio
