#pragma once

#include <vector>

#include "devio/Source/IReceiver.h"
#include "devio/Source/ReceiverTable.h"

namespace testsupport {

// Receivers of the range kept for tests that a test lists in the library's receiver table itself
// (ReceiverTable::TestRows), with no simulated receiver behind them: one, two, six and seven slots,
// each pairing the Ombrix way.
inline const std::vector<devio::ReceiverTable::Row>& receiverTestRows() {
    static const std::vector<devio::ReceiverTable::Row> rows = {
        {devio::BusType::Usb, 0xFF00, 1, devio::IIReceiver::kPairingOmbrix},
        {devio::BusType::Usb, 0xFF01, 2, devio::IIReceiver::kPairingOmbrix},
        {devio::BusType::Usb, 0xFF02, 6, devio::IIReceiver::kPairingOmbrix},
        {devio::BusType::Usb, 0xFF03, 7, devio::IIReceiver::kPairingOmbrix},
    };
    return rows;
}

} // namespace testsupport
