#pragma once

#include "devio/Source/IReceiver.h"

namespace devio {

// The receiver side of a bus that has no receiver: every operation answers at once with a neutral
// value, sends nothing, produces no event and leaves its out arguments alone. A class deriving
// from it supplies `device()`.
class ReceiverStub : public IReceiver {
public:
    // The DFU-control register of a receiver that has none: off, with the default parameters.
    static constexpr int kNeutralDfuByte6 = 30;
    static constexpr int kNeutralDfuByte7 = 1;

    std::vector<std::shared_ptr<IDevice>> paired_devices() override;
    bool get_activity() override;
    int get_max_pairable_device_count() override;
    std::uint32_t get_serial_number(unsigned int index) override;
    int pairing_method() override;
    bool is_lock_open() const override;
    bool open_lock() override;
    bool open_lock_TV2() override;
    bool close_lock() override;
    bool unpair(int slot) override;
    bool ble_pro_read_discovery_status(BleProDiscovery::Status* status) override;
    bool ble_pro_perform_discovery(BleProDiscovery::Status status, int value) override;
    bool ble_pro_pair(std::string address, ::devio::BleProPairing::AuthenticationMethod method,
                      int value) override;
    bool ble_pro_cancel_pairing() override;
    bool ble_pro_unpair(int slot) override;
    bool enter_dfu(int index, char c1, char c2, char c3) override;
    future<DfuControlInfo> read_dfu_control() override;
    future<void> set_dfu_control(bool enable, std::vector<Byte> parameters) override;
    bool start_session(std::vector<Byte> parameters, Byte* result) override;
    bool set_passwd0(std::vector<Byte> parameters, Byte* result) override;
    bool mdf_get_info(Byte* b1, Byte* b2, Byte* b3) override;
    bool mdf_disable_features(Byte features) override;
    bool mdf_enable_features(Byte features) override;
    future<std::vector<Byte>> read_unique_identifier_async() override;
    bool read_unique_identifier(std::vector<Byte>* identifier) override;
    future<FirmwareInfo> read_fw_info(int entity) override;
};

} // namespace devio
