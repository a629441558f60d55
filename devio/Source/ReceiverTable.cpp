#include "devio/Source/ReceiverTable.h"

#include <mutex>

#include "devio/Source/IReceiver.h"

namespace devio {

namespace receiver_table_detail {

using Row = ReceiverTable::Row;
using DfuRow = ReceiverTable::DfuRow;

// The maker's USB receivers (vendor 0x046D) that the library drives as receiver buses. The slot
// count is the highest device index the receiver uses: 0xC53A keeps a fixed on-board device at
// index 7, and 0xC534 has a slot for one keyboard and one mouse although its own register reports
// six. 0xC548 is the BLE Pro receiver; 0xC52F and 0xC534 are Ombrix-ready; the others pair the
// Ombrix way. The older families below keep product ids from the range kept for tests: their real
// ids and bootloader entry codes are not known here, so the older engine drives no real receiver.
constexpr std::uint32_t kVendor = 0x046D;
constexpr std::uint16_t kShortLong = 3;
constexpr int kBlePro = IIReceiver::kPairingBlePro;
constexpr int kOmbrix = IIReceiver::kPairingOmbrix;
constexpr int kOmbrixReady = IIReceiver::kPairingOmbrixReady;

const std::vector<Row> kRows = {
    {BusType::Usb, 0xC52B, 6, kOmbrix},
    {BusType::Usb, 0xC548, 6, kBlePro},
    {BusType::Usb, 0xC532, 6, kOmbrix},
    {BusType::Usb, 0xC53A, 7, kOmbrix},
    {BusType::Usb, 0xC52F, 1, kOmbrixReady},
    {BusType::Usb, 0xC534, 2, kOmbrixReady},
    {BusType::Usb, 0xC539, 1, kOmbrix},
    {BusType::Usb, 0xC53D, 1, kOmbrix},
    {BusType::Usb, 0xC53F, 1, kOmbrix},
    {BusType::Usb, 0xC541, 1, kOmbrix},
    {BusType::Usb, 0xC545, 2, kOmbrix},
    {BusType::Usb, 0xC547, 2, kOmbrix},
    {BusType::Usb, 0xC543, 1, kOmbrix},
    {BusType::Usb, 0xC537, 2, kOmbrix},
    {BusType::Usb, 0xC531, 1, kOmbrix},
    {BusType::Usb, 0xC535, 1, kOmbrix},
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

// The rows of the test-rows objects alive, the newest first, each with the object that added it.
struct AddedRow {
    const ReceiverTable::TestRows* owner;
    Row row;
};
std::mutex g_test_mutex;
std::vector<AddedRow> g_test_rows; // g_test_mutex

} // namespace receiver_table_detail

ReceiverTable::TestRows::TestRows(std::vector<Row> rows) {
    std::vector<receiver_table_detail::AddedRow> added;
    for (auto& row : rows) {
        added.push_back({this, std::move(row)});
    }
    std::lock_guard lock(receiver_table_detail::g_test_mutex);
    auto& listed = receiver_table_detail::g_test_rows;
    listed.insert(listed.begin(), added.begin(), added.end());
}

ReceiverTable::TestRows::~TestRows() {
    std::lock_guard lock(receiver_table_detail::g_test_mutex);
    std::erase_if(receiver_table_detail::g_test_rows,
                  [this](const auto& added) { return added.owner == this; });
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
        for (const auto& added : receiver_table_detail::g_test_rows) {
            if (matches(added.row)) {
                return added.row;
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
