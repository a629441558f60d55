#include "devio/Source/ReceiverTable.h"

#include <mutex>

#include "devio/Source/IReceiver.h"

namespace devio {

namespace {

// Placeholders: no real receiver is listed yet. They lie in the product-id range kept for tests,
// outside the maker's receiver range, so no device on a user's desk is taken for a receiver. Each
// pairs the Ombrix way until real ids are supplied: a made-up BLE Pro row would send some
// receiver the BLE Pro unpair.
constexpr int kOmbrix = IIReceiver::kPairingOmbrix;
const std::vector<ReceiverTable::Row> kRows = {
    {BusType::Usb, 0xFF00, 1, kOmbrix}, {BusType::Usb, 0xFF01, 2, kOmbrix}, {BusType::Usb, 0xFF02, 6, kOmbrix},
    {BusType::Usb, 0xFF03, 7, kOmbrix}, {BusType::Usb, 0xFF04, 1, kOmbrix}, {BusType::Usb, 0xFF05, 2, kOmbrix},
    {BusType::Usb, 0xFF06, 6, kOmbrix}, {BusType::Usb, 0xFF07, 7, kOmbrix}, {BusType::Usb, 0xFF08, 1, kOmbrix},
    {BusType::Usb, 0xFF09, 2, kOmbrix}, {BusType::Usb, 0xFF0A, 6, kOmbrix}, {BusType::Usb, 0xFF0B, 7, kOmbrix},
    {BusType::Usb, 0xFF0C, 1, kOmbrix}, {BusType::Usb, 0xFF0D, 2, kOmbrix}, {BusType::Usb, 0xFF0E, 6, kOmbrix},
    {BusType::Usb, 0xFF0F, 7, kOmbrix},
};

std::mutex g_test_mutex;
std::vector<ReceiverTable::Row> g_test_rows; // g_test_mutex

} // namespace

ReceiverTable::TestRows::TestRows(std::vector<Row> rows) {
    std::lock_guard lock(g_test_mutex);
    g_test_rows = std::move(rows);
}

ReceiverTable::TestRows::~TestRows() {
    std::lock_guard lock(g_test_mutex);
    g_test_rows.clear();
}

const std::vector<ReceiverTable::Row>& ReceiverTable::rows() {
    return kRows;
}

std::optional<ReceiverTable::Row> ReceiverTable::find(BusType bus_type, int pid) {
    auto matches = [&](const Row& row) { return row.bus_type == bus_type && row.pid == pid; };
    {
        std::lock_guard lock(g_test_mutex);
        for (const auto& row : g_test_rows) {
            if (matches(row)) {
                return row;
            }
        }
    }
    for (const auto& row : kRows) {
        if (matches(row)) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<int> ReceiverTable::slots(BusType bus_type, int pid) {
    if (auto row = find(bus_type, pid)) {
        return row->slots;
    }
    return std::nullopt;
}

std::optional<int> ReceiverTable::pairing_method(BusType bus_type, int pid) {
    if (auto row = find(bus_type, pid)) {
        return row->pairing_method;
    }
    return std::nullopt;
}

} // namespace devio
