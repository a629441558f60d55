#include "devio/Source/ReceiverTable.h"

namespace devio {

namespace {

// Placeholders: no real receiver is listed yet. They lie in the product-id range kept for tests,
// outside the maker's receiver range, so no device on a user's desk is taken for a receiver.
const std::vector<ReceiverTable::Row> kRows = {
    {BusType::Usb, 0xFF00, 1}, {BusType::Usb, 0xFF01, 2}, {BusType::Usb, 0xFF02, 6}, {BusType::Usb, 0xFF03, 7},
    {BusType::Usb, 0xFF04, 1}, {BusType::Usb, 0xFF05, 2}, {BusType::Usb, 0xFF06, 6}, {BusType::Usb, 0xFF07, 7},
    {BusType::Usb, 0xFF08, 1}, {BusType::Usb, 0xFF09, 2}, {BusType::Usb, 0xFF0A, 6}, {BusType::Usb, 0xFF0B, 7},
    {BusType::Usb, 0xFF0C, 1}, {BusType::Usb, 0xFF0D, 2}, {BusType::Usb, 0xFF0E, 6}, {BusType::Usb, 0xFF0F, 7},
};

} // namespace

const std::vector<ReceiverTable::Row>& ReceiverTable::rows() {
    return kRows;
}

std::optional<int> ReceiverTable::slots(BusType bus_type, int pid) {
    for (const auto& row : kRows) {
        if (row.bus_type == bus_type && row.pid == pid) {
            return row.slots;
        }
    }
    return std::nullopt;
}

} // namespace devio
