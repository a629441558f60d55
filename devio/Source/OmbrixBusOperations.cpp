// The receiver bus's receiver operations, its software-present bit and its shutdown.
#include <algorithm>
#include <utility>

#include "devio/Source/SyncWait.h"

#include "devio/Source/HPP10Command.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/OmbrixBusTrace.h"
#include "devio/Source/OmbrixDevice.h"
#include "devio/Source/ReceiverTable.h"

namespace devio {

using namespace ombrix;

std::vector<std::shared_ptr<IDevice>> OmbrixBus::paired_devices() {
    auto owner = manager().lock();
    // Without a manager the list is empty; otherwise the manager picks the devices recorded on
    // this bus.
    return owner ? owner->devices_on_bus(self()) : std::vector<std::shared_ptr<IDevice>>{};
}

std::shared_ptr<IDevice> OmbrixBus::device() {
    return self();
}

// The receiver's activity counters, one byte per slot, go to the slots' devices.
bool OmbrixBus::get_activity() {
    const auto counters = HPP10Command::get_activity(self());
    // An empty result is treated as a failed read, and no device is touched.
    if (counters.empty()) {
        return false;
    }
    DEVIO_TRACE(kTag, kDebug, "Ombrix receiver activity report");
    // Only slots that both the receiver and the reply cover are used: a maximum of 6 and 16
    // counters give slots 0 to 5.
    const int slots = std::min(m_max_device_count, static_cast<int>(counters.size()));
    for (int slot = 0; slot < slots; ++slot) {
        // An empty slot's counter is skipped.
        if (auto paired = slot_device(slot)) {
            const Byte counter = counters[static_cast<std::size_t>(slot)];
            DEVIO_TRACE(kTag, kDebug, "-- device %s has activity counter: %u", paired->name().c_str(),
                        static_cast<unsigned>(counter));
            paired->set_activity(counter);
        }
    }
    return true;
}

std::uint32_t OmbrixBus::get_serial_number(unsigned int n) {
    return HPP10Command::get_serial_number(self(), n);
}

bool OmbrixBus::open_lock() {
    return HPP10Command::open_lock(self());
}

bool OmbrixBus::open_lock_TV2() {
    return HPP10Command::open_lock_TV2(self());
}

bool OmbrixBus::close_lock() {
    return HPP10Command::close_lock(self());
}

// The status read lands in a plain int first: a failure leaves 0 behind, and no status is needed.
bool OmbrixBus::ble_pro_read_discovery_status(BleProDiscovery::Status* status) {
    int value = 0;
    const bool read = HPP10Command::ble_pro_read_discovery_status(self(), &value);
    // A null status is allowed; only the return value then reports the outcome.
    if (status) {
        *status = static_cast<BleProDiscovery::Status>(read ? value : 0);
    }
    return read;
}

// The command takes the value first and the status second.
bool OmbrixBus::ble_pro_perform_discovery(BleProDiscovery::Status status, int value) {
    return HPP10Command::ble_pro_perform_discovery(self(), value, static_cast<int>(status));
}

bool OmbrixBus::ble_pro_pair(std::string address, ::devio::BleProPairing::AuthenticationMethod method, int value) {
    // The method is narrowed to one byte for the command.
    return HPP10Command::ble_pro_pair(self(), address, static_cast<std::uint8_t>(method), value);
}

bool OmbrixBus::ble_pro_cancel_pairing() {
    return HPP10Command::ble_pro_cancel_pairing(self());
}

bool OmbrixBus::ble_pro_unpair(int slot) {
    return HPP10Command::ble_pro_unpair(self(), static_cast<unsigned>(slot));
}

bool OmbrixBus::enter_dfu(int index, char c1, char c2, char c3) {
    return HPP10Command::enter_dfu(self(), index, c1, c2, c3);
}

// Runs where the reply completes.
future<IIReceiver::DfuControlInfo> OmbrixBus::read_dfu_control() {
    auto read = HPP10Command::read_dfu_control(self());
    read.on(immediate());
    return read.then(
        [](future<HPP10Command::DfuControlInfo> answer) {
            const auto info = answer.get();
            // Only the enabled flag and bytes 6 and 7 are carried over.
            return DfuControlInfo{info.enabled, info.byte_6, info.byte_7};
        },
        "read_dfu_control");
}

future<IIReceiver::FirmwareInfo> OmbrixBus::read_fw_info(int entity) {
    auto read = HPP10Command::read_receiver_firmware_info_async(self(), entity);
    // Unlike read_dfu_control, this conversion runs on the bus executor.
    read.on(m_executor);
    return read.then(
        [](future<HPP10Command::ReceiverFirmwareInfo> answer) {
            auto info = answer.get();
            return FirmwareInfo{info.type, info.major, info.minor, info.build, std::move(info.extra)};
        },
        "");
}

future<void> OmbrixBus::set_dfu_control(bool enable, std::vector<Byte> bytes) {
    return HPP10Command::set_dfu_control(self(), enable, std::move(bytes));
}

bool OmbrixBus::start_session(std::vector<Byte> bytes, Byte* out) {
    return HPP10Command::start_session(self(), std::move(bytes), out);
}

bool OmbrixBus::set_passwd0(std::vector<Byte> bytes, Byte* out) {
    return HPP10Command::set_passwd0(self(), std::move(bytes), out);
}

bool OmbrixBus::mdf_get_info(Byte* a, Byte* b, Byte* c) {
    return HPP10Command::mdf_get_info(self(), a, b, c);
}

bool OmbrixBus::mdf_disable_features(Byte mask) {
    return HPP10Command::mdf_disable_features(self(), mask);
}

bool OmbrixBus::mdf_enable_features(Byte mask) {
    return HPP10Command::mdf_enable_features(self(), mask);
}

future<std::vector<Byte>> OmbrixBus::read_unique_identifier_async() {
    return HPP10Command::read_unique_identifier_async(self());
}

bool OmbrixBus::read_unique_identifier(std::vector<Byte>* out) {
    auto bytes = wait_synchronously(read_unique_identifier_async(), internal_job_queue());
    // Success is judged by errcode after the blocking wait, not by whether any bytes came back.
    if (errcode != ErrorCode::Success) {
        return false;
    }
    // A null out pointer still returns true on success.
    if (out) {
        *out = std::move(bytes);
    }
    return true;
}

int OmbrixBus::pairing_method() {
    // Receivers not listed in the table are treated as using Ombrix pairing.
    return ReceiverTable::pairing_method(bus_type(), pid()).value_or(IIReceiver::kPairingOmbrix);
}

int OmbrixBus::get_max_pairable_device_count() {
    return m_max_device_count;
}

bool OmbrixBus::is_lock_open() const {
    return m_lock_open;
}

bool OmbrixBus::unpair(int slot) {
    // A BLE Pro receiver needs its own unpair command; every other receiver takes the plain one.
    if (pairing_method() == IIReceiver::kPairingBlePro) {
        return HPP10Command::ble_pro_unpair(self(), static_cast<unsigned>(slot));
    }
    return HPP10Command::unpair(self(), static_cast<unsigned>(slot));
}

future<void> OmbrixBus::set_software_present() {
    // While the flag is set, repeated calls send nothing.
    if (m_software_present) {
        return make_ready_future();
    }
    enable_register_zero_monitoring();
    // Stays set when the write fails: a shutdown still clears what may have been written.
    m_software_present = true;
    // The bit goes in the set position here and in the clear position in shutdown_async.
    return HPP10Command::short_register_bit_operation_async(self(), kRegisterZero, 0x00, kSoftwarePresentBit, 0x00,
                                                            0x00, 0x00, 0x00);
}

// The base device's own shutdown is not run for a receiver.
future<void> OmbrixBus::shutdown_async() {
    // Only a bus that set the bit clears it, and clearing the flag first means a second shutdown
    // sends nothing.
    if (!m_software_present) {
        return make_ready_future();
    }
    m_software_present = false;
    return HPP10Command::short_register_bit_operation_async(self(), kRegisterZero, 0x00, 0x00, 0x00, 0x00,
                                                            kSoftwarePresentBit, 0x00);
}

void OmbrixBus::onRegisterZeroOverwritten() {
    // The wireless bit is always restored, and the software-present bit only if this bus set it:
    // 0x01 | 0x08 gives 0x09.
    Byte restored = kWirelessBit;
    if (m_software_present) {
        DEVIO_TRACE(kTag, kInfo,
                    "OmbrixBus::onRegisterZeroOverwritten() restoring software present and wireless notifications bits");
        restored |= kSoftwarePresentBit;
    } else {
        DEVIO_TRACE(kTag, kInfo,
                    "OmbrixBus::onRegisterZeroOverwritten() no devices configured, so restoring only wireless "
                    "notifications bit");
    }
    // The outcome is dropped, so a failed restore is neither traced nor retried.
    HPP10Command::short_register_bit_operation_async(self(), kRegisterZero, 0x00, restored, 0x00, 0x00, 0x00, 0x00)
        .ignore();
}

void OmbrixBus::setConnectedState(bool connected) {
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::setConnectedState(%d)", connected ? 1 : 0);
    // Every slot up to the maximum is visited; an empty slot only leaves a trace.
    for (int slot = 0; slot < m_max_device_count; ++slot) {
        if (connected) {
            perform_connect(slot);
        } else {
            perform_disconnect(slot);
        }
    }
}

} // namespace devio
