#include "devio/Source/ReceiverTable.h"

#include <mutex>

#include "devio/Source/IReceiver.h"

namespace devio {

namespace receiver_table_detail {

using Row = ReceiverTable::Row;
using DfuRow = ReceiverTable::DfuRow;

// Placeholders: no real receiver is listed yet. They lie in the product-id range kept for tests,
// outside the maker's receiver range, so no device on a user's desk is taken for a receiver. Each
// pairs the Ombrix way until real ids are supplied: a made-up BLE Pro row would send some
// receiver the BLE Pro unpair.
constexpr std::uint32_t kVendor = 0x046D;
constexpr std::uint16_t kShortLong = 3;
constexpr int kOmbrix = IIReceiver::kPairingOmbrix;

const std::vector<Row> kRows = {
    {BusType::Usb, 0xFF00, 1, kOmbrix}, {BusType::Usb, 0xFF01, 2, kOmbrix}, {BusType::Usb, 0xFF02, 6, kOmbrix},
    {BusType::Usb, 0xFF03, 7, kOmbrix}, {BusType::Usb, 0xFF04, 1, kOmbrix}, {BusType::Usb, 0xFF05, 2, kOmbrix},
    {BusType::Usb, 0xFF06, 6, kOmbrix}, {BusType::Usb, 0xFF07, 7, kOmbrix}, {BusType::Usb, 0xFF08, 1, kOmbrix},
    {BusType::Usb, 0xFF09, 2, kOmbrix}, {BusType::Usb, 0xFF0A, 6, kOmbrix}, {BusType::Usb, 0xFF0B, 7, kOmbrix},
    {BusType::Usb, 0xFF0C, 1, kOmbrix}, {BusType::Usb, 0xFF0D, 2, kOmbrix}, {BusType::Usb, 0xFF0E, 6, kOmbrix},
    {BusType::Usb, 0xFF0F, 7, kOmbrix},
    // The older families, driven only by the older engine.
    {BusType::Usb, 0xFF40, 0, kOmbrix, 0, 1},
    {BusType::Usb, 0xFF41, 0, kOmbrix, 2, kShortLong},
    {BusType::Usb, 0xFF42, 0, kOmbrix, 2, kShortLong},
    {BusType::Usb, 0xFF43, 0, kOmbrix, 2, kShortLong},
    {BusType::Usb, 0xFF44, 0, kOmbrix, 2, kShortLong},
    {BusType::Usb, 0xFF45, 0, kOmbrix, 3, kShortLong},
    {BusType::Usb, 0xFF46, 0, kOmbrix, 3, kShortLong},
    {BusType::Usb, 0xFF47, 0, kOmbrix, 3, kShortLong},
    {BusType::Usb, 0xFF48, 0, kOmbrix, 3, 11}, // names a collection it never shows
    {BusType::Usb, 0xFF49, 0, kOmbrix, 4, kShortLong, true},
    {BusType::Usb, 0xFF4A, 0, kOmbrix, 4, kShortLong, true},
    {BusType::Usb, 0xFF4B, 0, kOmbrix, 9, kShortLong, true},
    {BusType::Usb, 0xFF4C, 0, kOmbrix, 9, kShortLong, true},
    {BusType::Usb, 0xFF4D, 0, kOmbrix, 9, kShortLong, true},
    {BusType::Usb, 0xFF4E, 0, kOmbrix, 9, kShortLong, true},
    {BusType::Usb, 0xFF4F, 0, kOmbrix, 9, kShortLong, true},
    {BusType::Usb, 0xFF50, 0, kOmbrix, 9, kShortLong},
    {BusType::Usb, 0xFF51, 0, kOmbrix, 9, kShortLong},
    {BusType::Usb, 0xFF52, 0, kOmbrix, 9, kShortLong},
    {BusType::Usb, 0xFF53, 0, kOmbrix, 9, kShortLong},
    {BusType::Usb, 0xFF54, 0, kOmbrix, 10, kShortLong},
};

constexpr std::uint32_t family(std::uint32_t major) {
    return major << 16;
}
constexpr std::uint32_t bootloader(std::uint32_t pid) {
    return (kVendor << 16) | pid;
}

const std::vector<DfuRow> kDfuRows = {
    {1, family(0x30), 0, 0x01},        {1, family(0x31), 0, 0x01},        {1, family(0x32), 0, 0x01},
    {2, family(0x12), 1, 0x04},        {2, family(0x13), 1, 0x04},        {2, family(0x20), 1, 0x08},
    {2, family(0x21), 1, 0x08},        {2, family(0x22), 1, 0x08},        {2, family(0x24), 1, 0x10},
    {2, family(0x25), 1, 0x10},        {2, family(0x26), 1, 0x10},        {2, family(0x27), 1, 0x10},
    {2, family(0x28), 1, 0x10},        {2, family(0x29), 1, 0x10},        {2, family(0x2A), 1, 0x10},
    {3, bootloader(0xFFB0), 0, 0x04, true}, {3, bootloader(0xFFB1), 0, 0x04, true},
    {3, bootloader(0xFFB2), 0, 0x08, true}, {3, bootloader(0xFFB3), 0, 0x08, true},
    {3, bootloader(0xFFB4), 0, 0x08, true}, {3, bootloader(0xFFB5), 0, 0x08, true},
    {3, bootloader(0xFFB6), 0, 0x08, true}, {3, bootloader(0xFFB7), 0, 0x08},
    {3, bootloader(0xFFB8), 0, 0x10},  {3, bootloader(0xFFB9), 0, 0x10},  {3, bootloader(0xFFBA), 0, 0x10},
    {3, bootloader(0xFFBB), 0, 0x10},  {3, bootloader(0xFFBC), 0, 0x10},  {3, bootloader(0xFFBD), 0, 0x10},
    {3, bootloader(0xFFBE), 0, 0x10},  {3, bootloader(0xFFB8), 0, 0x10}, // listed twice, alike
};

std::mutex g_test_mutex;
std::vector<ReceiverTable::Row> g_test_rows; // g_test_mutex

} // namespace receiver_table_detail

ReceiverTable::TestRows::TestRows(std::vector<Row> rows) {
    std::lock_guard lock(receiver_table_detail::g_test_mutex);
    receiver_table_detail::g_test_rows = std::move(rows);
}

ReceiverTable::TestRows::~TestRows() {
    std::lock_guard lock(receiver_table_detail::g_test_mutex);
    receiver_table_detail::g_test_rows.clear();
}

const std::vector<ReceiverTable::Row>& ReceiverTable::rows() {
    return receiver_table_detail::kRows;
}

const std::vector<ReceiverTable::DfuRow>& ReceiverTable::dfu_rows() {
    return receiver_table_detail::kDfuRows;
}

// A row the library drives as a receiver bus (slots above 0); a test's rows come first.
std::optional<ReceiverTable::Row> ReceiverTable::find(BusType bus_type, int pid) {
    auto matches = [&](const Row& row) { return row.bus_type == bus_type && row.pid == pid && row.slots > 0; };
    {
        std::lock_guard lock(receiver_table_detail::g_test_mutex);
        for (const auto& row : receiver_table_detail::g_test_rows) {
            if (matches(row)) {
                return row;
            }
        }
    }
    for (const auto& row : receiver_table_detail::kRows) {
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
