#pragma once

#include <optional>
#include <vector>

#include "devio/Source/Types.h"

namespace devio {

// The receivers the library drives as receiver buses, keyed by (bus type, product id). Every list of
// receivers in the library reads this one table; a later use adds a column here rather than a list
// of its own.
class ReceiverTable {
public:
    struct Row {
        BusType bus_type;
        int pid;
        int slots;          // pairing slots of the receiver
        int pairing_method; // IIReceiver::kPairingBlePro, kPairingOmbrix or kPairingOmbrixReady
    };

    // Rows a test adds in front of the table for its own life.
    class TestRows {
    public:
        explicit TestRows(std::vector<Row> rows);
        ~TestRows();
        TestRows(const TestRows&) = delete;
        TestRows& operator=(const TestRows&) = delete;
    };

    static const std::vector<Row>& rows();
    // The slot count of a listed receiver; none for any other device.
    static std::optional<int> slots(BusType bus_type, int pid);
    // The pairing method of a listed receiver; none for any other device.
    static std::optional<int> pairing_method(BusType bus_type, int pid);

private:
    static std::optional<Row> find(BusType bus_type, int pid);
};

} // namespace devio
