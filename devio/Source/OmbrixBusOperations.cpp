// The receiver bus's receiver operations, its software-present bit and its shutdown.
#include <utility>

#include "devio/Source/HPP10Command.h"
#include "devio/Source/Logging/xLog.h"
#include "devio/Source/OmbrixBus.h"
#include "devio/Source/OmbrixBusTrace.h"
#include "devio/Source/OmbrixDevice.h"
#include "devio/Source/ReceiverTable.h"

namespace devio {

using namespace ombrix;

int OmbrixBus::pairing_method() {
    return ReceiverTable::pairing_method(bus_type(), pid()).value_or(ReceiverTable::kOmbrix);
}

int OmbrixBus::get_max_pairable_device_count() {
    return m_max_device_count;
}

bool OmbrixBus::is_lock_open() const {
    return m_lock_open;
}

bool OmbrixBus::unpair(int slot) {
    if (pairing_method() == ReceiverTable::kBlePro) {
        return HPP10Command::ble_pro_unpair(self(), static_cast<unsigned>(slot));
    }
    return HPP10Command::unpair(self(), static_cast<unsigned>(slot));
}

future<void> OmbrixBus::set_software_present() {
    if (m_software_present) {
        return make_ready_future();
    }
    enable_register_zero_monitoring();
    // Stays set when the write fails: a shutdown still clears what may have been written.
    m_software_present = true;
    return HPP10Command::short_register_bit_operation_async(self(), kRegisterZero, 0x00, kSoftwarePresentBit, 0x00,
                                                            0x00, 0x00, 0x00);
}

// The base device's own shutdown is not run for a receiver.
future<void> OmbrixBus::shutdown_async() {
    if (!m_software_present) {
        return make_ready_future();
    }
    m_software_present = false;
    return HPP10Command::short_register_bit_operation_async(self(), kRegisterZero, 0x00, 0x00, 0x00, 0x00,
                                                            kSoftwarePresentBit, 0x00);
}

void OmbrixBus::onRegisterZeroOverwritten() {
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
    HPP10Command::short_register_bit_operation_async(self(), kRegisterZero, 0x00, restored, 0x00, 0x00, 0x00, 0x00)
        .ignore();
}

void OmbrixBus::setConnectedState(bool connected) {
    DEVIO_TRACE(kTag, kInfo, "OmbrixBus::setConnectedState(%d)", connected ? 1 : 0);
    for (int slot = 0; slot < m_max_device_count; ++slot) {
        if (connected) {
            perform_connect(slot);
        } else {
            perform_disconnect(slot);
        }
    }
}

} // namespace devio
