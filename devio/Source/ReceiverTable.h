#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devio/Source/Types.h"

namespace devio {

// The receivers the library drives as receiver buses, keyed by (bus type, product id), and the
// receivers of the older families that the older update engine drives. Every list of receivers
// reads this one table; a later use adds a column here rather than a list of its own.
class ReceiverTable {
public:
    static constexpr std::uint32_t kNoLegacyKind = 0xFFFFFFFF;

    struct Row {
        BusType bus_type;
        int pid;
        int slots; // pairing slots of a receiver bus; 0: the library does not drive it
        int pairing_method; // IIReceiver::kPairingBlePro, kPairingOmbrix or kPairingOmbrixReady
        // The older engine's receiver kind (its wireless type), or kNoLegacyKind.
        std::uint32_t legacy_kind = kNoLegacyKind;
        // The HID++ collections the older engine waits for: bit 0 short, bit 1 long, bit 2 very long.
        std::uint16_t legacy_collections = 0;
        bool catalogue = false; // the update catalogue offers firmware for it
    };

    // The older engine's bootloader protocols, keyed by a firmware family or a bootloader's USB ids.
    struct DfuRow {
        std::uint32_t kind; // 1 and 2: a firmware family (major << 16); 3: (vendor << 16) | bootloader pid
        std::uint32_t key;
        std::uint32_t host;          // 1: the family can update devices through the receiver
        std::uint32_t protocolFlags; // 0x01, 0x02 none, 0x04, 0x08, 0x10
        bool catalogue = false;
    };

    // Rows a test adds in front of the table for its own life, in front of those of any test-rows
    // object made before it; each object takes away only its own rows.
    class TestRows {
    public:
        explicit TestRows(std::vector<Row> rows);
        ~TestRows();
        TestRows(const TestRows&) = delete;
        TestRows& operator=(const TestRows&) = delete;
    };

    static const std::vector<Row>& rows();
    static const std::vector<DfuRow>& dfu_rows();
    // The slot count of a listed receiver bus; none for any other device, receivers only the older
    // engine drives included.
    static std::optional<int> slots(BusType bus_type, int pid);
    // The pairing method of a listed receiver; none for any other device.
    static std::optional<int> pairing_method(BusType bus_type, int pid);

private:
    static std::optional<Row> find(BusType bus_type, int pid);
};

} // namespace devio
